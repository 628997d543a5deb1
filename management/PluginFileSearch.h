#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>

/** Finds a format's plug-in files under folders, as the class library's VST3 search does (a .vst3 bundle is listed
    and not entered), but safely where the folders hold links, and telling a bundle by what it holds: each
    folder is entered once, known by its device and inode, and no link leads into the system's own trees. The class
    library's search follows a link to a parent again and again, and a link to / (Wine's dosdevices/z: is one)
    takes it through the whole file system, /proc and its links back to / included.

    It reads nothing but folder entries and blocks on nothing else, so it may run on any thread; it never runs
    on the message thread, since a large tree takes long. */
class PluginFileSearch
{
public:
    /** Asked before each folder is entered and before each of its entries is read and looked at, so that a huge
        folder on a slow disk or share stops soon too; false ends the search with what it found so far. */
    using KeepGoing = std::function<bool()>;

    /** The plug-in files under the folders and their sub-folders at any depth, each named once, in the folders'
        order, a folder's entries in name order. A folder that is itself a plug-in file (a bundle) is found as one;
        one that is only named like a bundle is searched. A plug-in is named by the first path that reached it,
        unless the class library cannot load it under that path and can under another: it loads a bundle's binary
        by the bundle's name, so a link named otherwise finds none. Such a bundle goes under a later path that can,
        or, when only links named otherwise reach it, under its own path.

        An entry whose name is not UTF-8 is passed over: no path through it can be held as text, so nothing in it
        could be loaded either. Those that lead to plug-ins of the format the search did not reach are put into
        passedOver, if given, as their paths shown with U+FFFD for each byte that is no character: an entry named as
        one of the format's plug-ins (.vst3 for VST3, in any case) that was not found under another name, and a
        folder that holds such plug-ins at any depth. A link into the folders searched is not said, nor a second
        name of a place said already. */
    static juce::StringArray find (juce::AudioPluginFormat& format, const juce::FileSearchPath& folders,
                                   const KeepGoing& keepGoing = {}, juce::StringArray* passedOver = nullptr);

    /** Whether the format takes the file for a plug-in file. A name that is only the format's extension (the
        folder ~/.vst3 itself) names no bundle, whatever the class library says: a bundle's binary inside it is
        named after the bundle. Nor is a folder a bundle by its name alone: a bundle holds the folder Contents,
        and a folder of plug-ins may be named "My Plugins.vst3". */
    static bool mightBePluginFile (juce::AudioPluginFormat& format, const juce::File& file);

    /** Folders a search must never enter: /, and /proc, /sys and /dev with everything in them, whether named so
        or reached through links. */
    static bool isRefusedFolder (const juce::File& folder);
};
