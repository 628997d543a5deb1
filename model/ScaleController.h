#pragma once

#include "Scale.h"

#include <functional>

namespace korvel
{
class CommonObjects;

/** The scales the user can choose from: the built-in scales of the embedded scale text, then the user's own
    scales from "UserScales.json". Used on the message thread only. */
class ScaleController
{
public:
    explicit ScaleController (CommonObjects* commonObjects);
    ~ScaleController();

    /** Rebuilds the list from the parsed built-in text and the user-scale file, read under the file's lock.
        Calls onScalesChanged when the user file exists (whether or not it could be read). Values of either list
        that are not scale objects are left out. */
    void loadAvailableScales (juce::var builtInScales, juce::File userScalesFile);

    /** The embedded built-in scale text, parsed. */
    static juce::var parseBuiltInScales();

    /** A copy of the list. */
    juce::Array<Scale> getAvailableScales();

    /** Appends a scale to the user-scale file (creating the file and its folders when needed). Does not change
        the list; reload afterwards.

        The saved scale sounds as it did: a degree outside the scale is written as null, a disabled degree as 0.
        A file whose content cannot be read as a scale list is first copied beside it as "UserScales.json.bak"
        (or a numbered sibling when that exists) so that no user scale is lost. A file that holds one scale object
        rather than a list keeps that object as the list's first entry.

        Returns a failure, and leaves the file as it was, when the file cannot be read, the unreadable content
        cannot be kept aside, or the new content cannot be written. */
    juce::Result saveToFile (juce::File userScalesFile, Scale& scale);

    /** Saves a scale under a new name: as saveToFile, but first, within the same lock, the name is checked against
        the built-in scales and the user scales in the file as it is on disk now, not as this list last read it
        (the app and every plug-in instance write the file). A name already there, exactly as written, sets
        nameTaken and writes nothing. */
    juce::Result saveNewScale (juce::File userScalesFile, Scale& scale, bool& nameTaken);

    /** Rewrites the user-scale file whole with the given list, in the text form every writer of it uses
        (multi-line JSON, UTF-8 without a byte-order mark, CR LF line ends), through a temporary file, so a failed
        write leaves the file as it was. The caller holds the lock below. */
    static juce::Result writeUserScales (juce::File userScalesFile, const juce::Array<juce::var>& list);

    /** Every read-modify-write of a user-scale file holds the inter-process lock of this name. The name depends
        on the file, so the writers of one file wait for each other and writers of another file (another user's,
        or a test's in its own temporary home) never wait for them. */
    static juce::String userScalesLockNameFor (const juce::File& userScalesFile);
    static constexpr const char* userScalesLockName = "Korv.el.Quellgrade.UserScales";
    static constexpr int userScalesLockTimeoutMs = 3000;

    /** Called at the end of every load that found the user file. */
    std::function<void()> onScalesChanged;

    CommonObjects* commonObjects = nullptr;

private:
    juce::Result append (juce::File userScalesFile, Scale& scale, bool refuseTakenName, bool& nameTaken);

    juce::Array<Scale> scales;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScaleController)
};
} // namespace korvel
