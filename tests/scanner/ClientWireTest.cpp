// The client against a stand-in scanner (a shell script) that records what the client writes and plays
// back a prepared answer frame: the client's side of the wire byte for byte, and how it reads answers.
#include "ScannerTestSupport.h"
#include "CustomPluginScanner.h"

#include <gtest/gtest.h>

using namespace scannertest;

namespace
{
juce::MemoryBlock frame (const juce::MemoryBlock& payload)
{
    juce::MemoryOutputStream out;
    out.writeInt ((int) 0x712baf04);
    out.writeInt ((int) payload.getSize());
    out.write (payload.getData(), payload.getSize());
    return out.getMemoryBlock();
}

juce::MemoryBlock text (const juce::String& s)
{
    return { s.toRawUTF8(), s.getNumBytesAsUTF8() };
}

/** Splits recorded bytes into frames (exact bytes of each), dropping pings. */
juce::Array<juce::MemoryBlock> framesWithoutPings (const juce::MemoryBlock& recorded)
{
    juce::Array<juce::MemoryBlock> frames;
    const auto* p = static_cast<const char*> (recorded.getData());
    size_t offset = 0;

    while (offset + 8 <= recorded.getSize())
    {
        const auto length = (size_t) juce::ByteOrder::littleEndianInt (p + offset + 4);
        juce::MemoryBlock whole (p + offset, juce::jmin (8 + length, recorded.getSize() - offset));
        offset += 8 + length;

        if (! (length == 8 && juce::MemoryBlock (p + offset - 8, 8).matches ("__ipc_p_", 8)))
            frames.add (whole);
    }

    return frames;
}

juce::String pluginXml (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = "abcdefg";
    return d.createXml()->toString (juce::XmlElement::TextFormat().withoutHeader().singleLine());
}

/** A stand-in scanner: records the client's bytes, answers once with the prepared bytes (if any), and
    then never ends by itself, like a scanner stuck in a plug-in; or, with endAfterAnswer, ends the moment it
    has answered, so the answer and the lost connection reach the client together. */
struct FakeScanner
{
    FakeScanner (const juce::MemoryBlock* answer, bool endAfterAnswer = false)
    {
        script = temp.folder.getChildFile ("QuellgradePluginScanner");
        capture = temp.folder.getChildFile ("capture.bin");
        const auto answerFile = temp.folder.getChildFile ("answer.bin");

        juce::String replay;
        if (answer != nullptr)
        {
            answerFile.replaceWithData (answer->getData(), answer->getSize());
            replay = "( sleep 0.3; cat '" + answerFile.getFullPathName() + "' > \"${base}_in\" ) &\n";
        }

        const juce::String lastWords = endAfterAnswer
            ? "exec 3<>\"${base}_out\"\nsleep 0.3\ncat '" + answerFile.getFullPathName() + "' > \"${base}_in\"\nexit 0\n"
            : replay + "exec cat <>\"${base}_out\" > '" + capture.getFullPathName() + "'\n";

        script.replaceWithText ("#!/bin/sh\n"
                                "base=\"${1#--quellgradeHost:}\"\n"
                                + lastWords,
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    juce::MemoryBlock recorded() const
    {
        juce::MemoryBlock data;
        capture.loadFileAsData (data);
        return data;
    }

    TempFolder temp;
    juce::File script, capture;
};
} // namespace

TEST (ClientWire, RequestsAnswersAndTheKillMessage)
{
    const auto twoPluginsAndAStranger = text ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<LIST>"
                                              + pluginXml ("First") + "<OTHER name=\"x\"/>" + pluginXml ("Second")
                                              + "</LIST>");
    const auto notXml = text ("this is <not xml");

    struct Case { const char* what; juce::MemoryBlock answer; int expectedFound; };
    const Case cases[] {
        { "two descriptions and another element", frame (twoPluginsAndAStranger), 2 },
        { "answer that is not XML", frame (notXml), 0 },
        // A frame without payload is skipped; the answer after it still counts.
        { "empty frame, then an empty list", [] { auto b = frame ({}); b.append (frame (text ("<LIST/>")).getData(), 15); return b; }(), 0 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeScanner fake (&c.answer);
        CustomPluginScanner scanner (fake.script);
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;

        EXPECT_TRUE (scanner.findPluginTypesFor (vst3, found, "abcdefg"));
        ASSERT_EQ (found.size(), c.expectedFound);
        if (c.expectedFound == 2)
        {
            EXPECT_EQ (found[0]->name, "First");
            EXPECT_EQ (found[1]->name, "Second");
        }

        const auto pid = scanner.getScannerProcessId();
        ASSERT_GT (pid, 0);
        scanner.scanFinished();
        EXPECT_TRUE (processIsGone (pid));

        const auto frames = framesWithoutPings (fake.recorded());
        ASSERT_EQ (frames.size(), 3);
        EXPECT_EQ (frames[0], frame ({ "__ipc_st", 8 }));
        // "VST3" and a 7-character file, each with its 0 byte: 13 bytes of payload in a 21-byte frame.
        const char expectedRequest[] = "\x04\xaf\x2b\x71\x0d\x00\x00\x00VST3\0abcdefg";
        EXPECT_EQ (frames[1], juce::MemoryBlock (expectedRequest, sizeof (expectedRequest)));
        EXPECT_EQ (frames[1].getSize(), 21u);
        EXPECT_EQ (frames[2], frame ({ "__ipc_k_", 8 }));
    }
}

TEST (ClientWire, ScannerThatNeverAnswersIsEndedAtTheLimit)
{
    FakeScanner fake (nullptr);
    CustomPluginScanner scanner (fake.script);
    scanner.setTimeLimitPerFile (1000);
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (scanner.findPluginTypesFor (vst3, found, "abcdefg"));
    EXPECT_GE (juce::Time::getMillisecondCounter() - start, 1000u);
    EXPECT_EQ (scanner.getScannerProcessId(), 0);
}

// A plug-in inside the scanner decides what the answer holds: none of these may harm the app. Each was once a
// stack overflow, a read past the buffer or a hang in the class library's parser.
TEST (ClientWire, HostileAnswersHarmNothing)
{
    const auto deep = juce::String::repeatedString ("<LIST>", 40000) + juce::String::repeatedString ("</LIST>", 40000);

    struct Case { const char* what; juce::MemoryBlock answer; int expectedFound; };
    const Case cases[] {
        { "nested 40000 levels deep", frame (text (deep)), 0 },
        { "not UTF-8", frame ({ "<LIST>\xff</LIST>", 15 }), 0 },
        { "a character reference cut off at the end", frame (text ("<LIST>&#x")), 0 },
        { "a processing instruction followed by text", frame (text ("<LIST><?x?>y" + pluginXml ("First") + "</LIST>")), 1 },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        FakeScanner fake (&c.answer, true);
        CustomPluginScanner scanner (fake.script);
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;

        EXPECT_TRUE (scanner.findPluginTypesFor (vst3, found, "abcdefg"));
        ASSERT_EQ (found.size(), c.expectedFound);
        if (c.expectedFound > 0)
            EXPECT_EQ (found[0]->name, "First");
        scanner.scanFinished();
    }
}

// The scanner answers and ends at once: its answer and the lost connection arrive together. The answer counts,
// so the file is listed and nothing is blacklisted.
TEST (ClientWire, AnAnswerArrivingWithTheLostConnectionCounts)
{
    Superprocess direct;
    direct.handleMessageFromWorker (text ("<LIST>" + pluginXml ("First") + "</LIST>"));
    direct.handleConnectionLost();
    const auto response = direct.waitForResponse (0);
    EXPECT_EQ (response.state, Superprocess::Response::answered);
    ASSERT_NE (response.answer, nullptr);
    EXPECT_EQ (response.answer->getNumChildElements(), 1);
    EXPECT_TRUE (direct.hasLostConnection());
    EXPECT_EQ (direct.waitForResponse (0).state, Superprocess::Response::dropped);

    const auto answer = frame (text ("<LIST>" + pluginXml ("First") + "</LIST>"));
    FakeScanner fake (&answer, true);
    juce::KnownPluginList list;
    list.setCustomScanner (std::make_unique<CustomPluginScanner> (fake.script));
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;

    EXPECT_TRUE (list.scanAndAddFile ("abcdefg", false, found, vst3));
    EXPECT_TRUE (list.getBlacklistedFiles().isEmpty());
    ASSERT_EQ (list.getNumTypes(), 1);
    EXPECT_EQ (list.getTypes()[0].name, "First");
    list.scanFinished();
}

// A frame declares its own length, and the scanner runs plug-ins we know nothing about: a frame longer than the
// bound ends the connection at once, before anything is allocated for it, and the file counts as failed.
TEST (ClientWire, AFrameLongerThanTheBoundEndsTheConnection)
{
    juce::MemoryOutputStream header;
    header.writeInt ((int) 0x712baf04);
    header.writeInt ((int) (Superprocess::largestFrame + 1));
    const auto oversized = header.getMemoryBlock();

    FakeScanner fake (&oversized);
    CustomPluginScanner scanner (fake.script);
    juce::VST3PluginFormat vst3;
    juce::OwnedArray<juce::PluginDescription> found;

    const auto start = juce::Time::getMillisecondCounter();
    EXPECT_FALSE (scanner.findPluginTypesFor (vst3, found, "abcdefg"));
    EXPECT_LT (juce::Time::getMillisecondCounter() - start, 6000u) << "refused at the header, not after waiting for the payload";
    EXPECT_TRUE (found.isEmpty());
    EXPECT_EQ (scanner.getScannerProcessId(), 0);
}
