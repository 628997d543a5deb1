// The scanner executable against a peer that makes the FIFOs and frames every message by hand.
#include "ScannerTestSupport.h"

#include <NamesNotUtf8.h>

#include <gtest/gtest.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <sys/wait.h>

using namespace scannertest;

namespace
{
std::string connectionArgument (const RawPeer& peer)
{
    return ("--quellgradeHost:" + peer.pipePath()).toStdString();
}

juce::String answerText (const RawPeer::Frame& frame)
{
    return juce::String::fromUTF8 (static_cast<const char*> (frame.payload.getData()), (int) frame.payload.getSize());
}

int exitCodeOf (std::optional<int> status)
{
    return status.has_value() && WIFEXITED (*status) ? WEXITSTATUS (*status) : -1;
}
} // namespace

TEST (ScannerProtocol, AnswersFramedRequestsAndEndsOnTheKillMessage)
{
    TempFolder temp;
    RawPeer peer (temp.folder);
    RawChild scanner ({ scannerExecutable().getFullPathName().toStdString(), connectionArgument (peer) });
    ASSERT_GT (scanner.pid, 0);
    ASSERT_TRUE (peer.waitForScanner (testsupport::patienceMs));

    ASSERT_TRUE (peer.sendFrame ({ "__ipc_st", 8 }));
    // A frame without payload is skipped and gets no answer.
    ASSERT_TRUE (peer.sendFrame ({}));

    const auto synth = testSynthBundle().getFullPathName();
    ASSERT_TRUE (peer.sendFrame (request ("VST3", synth)));

    auto frame = peer.readAnswer (testsupport::patienceMs);
    ASSERT_TRUE (frame.has_value());

    const auto* header = static_cast<const juce::uint8*> (frame->header.getData());
    EXPECT_EQ (header[0], 0x04);
    EXPECT_EQ (header[1], 0xaf);
    EXPECT_EQ (header[2], 0x2b);
    EXPECT_EQ (header[3], 0x71);
    EXPECT_EQ ((size_t) juce::ByteOrder::littleEndianInt (header + 4), frame->payload.getSize());

    const auto text = answerText (*frame);
    EXPECT_TRUE (text.startsWith ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n")) << text;
    EXPECT_NE (static_cast<const char*> (frame->payload.getData())[frame->payload.getSize() - 1], 0);
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n'));

    auto xml = juce::parseXML (text);
    ASSERT_NE (xml, nullptr);
    EXPECT_EQ (xml->getTagName(), "LIST");
    ASSERT_EQ (xml->getNumChildElements(), 1);

    juce::PluginDescription description;
    ASSERT_TRUE (description.loadFromXml (*xml->getChildElement (0)));
    EXPECT_EQ (description.name, "QuellgradeTestSynth");
    EXPECT_EQ (description.pluginFormatName, "VST3");
    EXPECT_TRUE (description.isInstrument);

    // Formats the scanner does not serve (its names are case-sensitive) get an empty list at once.
    for (auto* format : { "Internal", "vst3", "AudioUnit" })
    {
        SCOPED_TRACE (format);
        ASSERT_TRUE (peer.sendFrame (request (format, synth)));
        auto empty = peer.readAnswer (testsupport::patienceMs);
        ASSERT_TRUE (empty.has_value());
        auto list = juce::parseXML (answerText (*empty));
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->getTagName(), "LIST");
        EXPECT_EQ (list->getNumChildElements(), 0);
    }

    ASSERT_TRUE (peer.sendFrame ({ "__ipc_k_", 8 }));
    EXPECT_EQ (exitCodeOf (scanner.waitForExit (testsupport::patienceMs)), 0);
}

// A request is bytes on a pipe: one whose path is not UTF-8 names nothing the scanner could hold, and is answered
// with an empty list at once, although a plug-in lies there; the next request is served as ever.
TEST (ScannerProtocol, ARequestThatIsNotUtf8IsAnsweredWithAnEmptyList)
{
    TempFolder temp;
    const auto bundle = testsupport::rawPath (temp.folder, "\x80 Windows/" + testSynthBundle().getFileName().toStdString());
    ASSERT_TRUE (testsupport::copyRaw (testSynthBundle(), bundle));

    RawPeer peer (temp.folder);
    RawChild scanner ({ scannerExecutable().getFullPathName().toStdString(), connectionArgument (peer) });
    ASSERT_TRUE (peer.waitForScanner (testsupport::patienceMs));
    ASSERT_TRUE (peer.sendFrame ({ "__ipc_st", 8 }));

    const auto path = bundle.string();
    juce::MemoryBlock raw;
    raw.append ("VST3", 5);
    raw.append (path.c_str(), path.size() + 1);

    struct Case { juce::MemoryBlock message; int plugins; };
    for (auto& c : { Case { raw, 0 }, Case { request ("VST3", testSynthBundle().getFullPathName()), 1 } })
    {
        ASSERT_TRUE (peer.sendFrame (c.message));
        auto frame = peer.readAnswer (testsupport::patienceMs);
        ASSERT_TRUE (frame.has_value());
        auto list = juce::parseXML (answerText (*frame));
        ASSERT_NE (list, nullptr);
        EXPECT_EQ (list->getNumChildElements(), c.plugins);
    }

    ASSERT_TRUE (peer.sendFrame ({ "__ipc_k_", 8 }));
    EXPECT_EQ (exitCodeOf (scanner.waitForExit (testsupport::patienceMs)), 0);
}

TEST (ScannerProtocol, ExitsWhenItsPeerDisappears)
{
    TempFolder temp;
    RawPeer peer (temp.folder);
    RawChild scanner ({ scannerExecutable().getFullPathName().toStdString(), connectionArgument (peer) });
    ASSERT_TRUE (peer.waitForScanner (testsupport::patienceMs));
    ASSERT_TRUE (peer.sendFrame ({ "__ipc_st", 8 }));

    // Once its pings flow, a vanished reader makes the next ping fail within about a second.
    auto ping = peer.readFrame (testsupport::patienceMs);
    ASSERT_TRUE (ping.has_value());
    EXPECT_TRUE (ping->payload.matches ("__ipc_p_", 8));

    peer.closeAll();
    EXPECT_EQ (exitCodeOf (scanner.waitForExit (testsupport::patienceMs)), 0);
}

TEST (ScannerProtocol, ExitsWhenItsPeerDisappearsDuringAHangingScan)
{
    TempFolder temp;
    RawPeer peer (temp.folder);
    RawChild scanner ({ scannerExecutable().getFullPathName().toStdString(), connectionArgument (peer) });
    ASSERT_TRUE (peer.waitForScanner (testsupport::patienceMs));
    ASSERT_TRUE (peer.sendFrame ({ "__ipc_st", 8 }));
    ASSERT_TRUE (peer.sendFrame (request ("VST3", fixtureBundle ("Sleeper").getFullPathName())));
    ASSERT_TRUE (peer.readFrame (testsupport::patienceMs).has_value());

    // Its main thread sleeps inside the plug-in for minutes; it still must not outlive its client by long.
    peer.closeAll();
    EXPECT_TRUE (scanner.waitForExit (testsupport::patienceMs).has_value());
}

TEST (ScannerProtocol, CommandLineAcceptance)
{
    TempFolder temp;
    const auto exe = scannerExecutable().getFullPathName().toStdString();

    // Accepted: the scanner opens the named pair (two of them side by side).
    {
        RawPeer first (temp.folder, "p1f0");
        RawPeer second (temp.folder, "p2e0");
        RawChild a ({ exe, connectionArgument (first) });
        // Everything after the first blank behind the name is ignored, a second argument too, and an argument
        // that is not UTF-8 (a byte that starts no character, then more than a name's worth) is left out.
        RawChild b ({ exe, connectionArgument (second), "--other", testsupport::namesNotUtf8()[0] });

        EXPECT_TRUE (first.waitForScanner (testsupport::patienceMs));
        EXPECT_TRUE (second.waitForScanner (testsupport::patienceMs));

        for (auto* peer : { &first, &second })
            ASSERT_TRUE (peer->sendFrame ({ "__ipc_k_", 8 }));

        EXPECT_EQ (exitCodeOf (a.waitForExit (testsupport::patienceMs)), 0);
        EXPECT_EQ (exitCodeOf (b.waitForExit (testsupport::patienceMs)), 0);
    }

    // Rejected: nothing connects and the process does not linger.
    RawPeer unused (temp.folder, "p3d0");
    const std::vector<std::vector<std::string>> rejected {
        { exe },
        { exe, "--quellgradeHost:" },
        { exe, "--QuellgradeHost:" + unused.pipePath().toStdString() },
        { exe, "x--quellgradeHost:" + unused.pipePath().toStdString() },
        { exe, "--quellgradeHost:" + temp.folder.getChildFile ("missing").getFullPathName().toStdString() },
        { exe, "--quellgradeHost:" + unused.pipePath().toStdString() + testsupport::namesNotUtf8()[0] },
    };

    for (auto& arguments : rejected)
    {
        SCOPED_TRACE (arguments.back());
        RawChild child (arguments);
        EXPECT_EQ (exitCodeOf (child.waitForExit (testsupport::patienceMs)), 1);
        EXPECT_FALSE (unused.waitForScanner (0));
    }
}
