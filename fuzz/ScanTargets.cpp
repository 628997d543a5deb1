// What the client of out-of-process scanning reads: the scanner's frames and answers (a scanner runs plug-ins
// nobody checked), and the crash list the class library's directory scanner leaves behind.

#include "FuzzSupport.h"

#include "CustomPluginScanner.h"
#include "InputGate.h"
#include "InternalPluginFormat.h"
#include "KorvelPluginListComponent.h"
#include "Superprocess.h"

#include <cstring>

namespace
{
void initialiseNothing() {}

/** One answer as the scan hands it on: parsed by the connection, turned into descriptions, added to the list. */
void takeAnswer (Superprocess& connection, const juce::MemoryBlock& payload)
{
    connection.handleMessageFromWorker (payload);
    const auto response = connection.waitForResponse (0);
    qgfuzz::require (response.state == Superprocess::Response::answered, "an answer was not taken");

    juce::OwnedArray<juce::PluginDescription> found;
    CustomPluginScanner::readAnswer (response.answer.get(), found);

    juce::KnownPluginList list;
    for (auto* description : found)
        list.addType (*description);

    // The list is written to "PluginList" after a scan; what it writes must read back.
    const auto written = list.createXml()->toString();
    qgfuzz::require (korvel::InputGate::parseXml (written.toRawUTF8(), written.getNumBytesAsUTF8()) != nullptr,
                     "a list made from an answer does not read back");
}

void runAnswer (const uint8_t* data, size_t size)
{
    Superprocess connection;
    takeAnswer (connection, juce::MemoryBlock (data, size));
}

void runFrames (const uint8_t* data, size_t size)
{
    Superprocess connection;
    size_t offset = 0;
    bool receiving = false;

    Superprocess::readFrames (
        [&] (void* destination, size_t wanted)
        {
            if (size - offset < wanted)
                return false;
            std::memcpy (destination, data + offset, wanted);
            offset += wanted;
            return true;
        },
        [&] { receiving = true; },
        [&] (const juce::MemoryBlock& payload)
        {
            qgfuzz::require (receiving, "a frame arrived that never started");
            receiving = false;

            if (! Superprocess::isPing (payload))
                takeAnswer (connection, payload);
        });
}

void runCrashList (const uint8_t* data, size_t size)
{
    const auto file = qgfuzz::writeInput ("RecentlyCrashedPluginsList", data, size);

    // The editor's reading at start-up: every entry blacklisted, then the file goes.
    juce::KnownPluginList list;
    const auto entries = KorvelPluginListComponent::applyCrashList (list, file);
    qgfuzz::require (! file.exists(), "the crash list was not removed");

    for (auto& entry : entries)
        qgfuzz::require (list.getBlacklistedFiles().contains (entry), "a crash-list entry was not blacklisted");

    // A scan starts only with a crash list the input gate can read, and the class library's directory scanner then
    // reads it with its own reader, which must cope with whatever the gate let through.
    const auto again = qgfuzz::writeInput ("RecentlyCrashedPluginsList", data, size);
    juce::StringArray lines;
    if (! korvel::InputGate::readLines (again, lines))
        return;

    InternalPluginFormat format;
    juce::KnownPluginList scanList;
    const juce::PluginDirectoryScanner scanner (scanList, format, {}, true, again, false);

    // Both read the same entries, except that the class library's reader takes each half of a UTF-16 surrogate pair
    // as a character of its own: a name with a character beyond U+FFFF comes out garbled there. (The editor reads the
    // list with the gate, blacklists its entries and deletes it at every start, before any scan can.)
    for (auto& line : lines)
    {
        bool beyondBasicPlane = false;
        for (auto c = line.getCharPointer(); ! c.isEmpty(); ++c)
            beyondBasicPlane = beyondBasicPlane || *c > 0xffff;
        if (line.trim().isNotEmpty() && ! beyondBasicPlane)
            qgfuzz::require (scanList.getBlacklistedFiles().contains (line),
                             "the directory scanner read the crash list differently from the input gate");
    }
}
} // namespace

QG_FUZZ_TARGET (scanner_answer, initialiseNothing, runAnswer);
QG_FUZZ_TARGET (scanner_frames, initialiseNothing, runFrames);
QG_FUZZ_TARGET (crash_list, initialiseNothing, runCrashList);
