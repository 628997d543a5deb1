#pragma once

#include "MessagePump.h"
#include "TempFolder.h"

#include <juce_core/juce_core.h>

#include <optional>
#include <string>
#include <vector>

namespace scannertest
{
juce::File scannerExecutable();
juce::File testSynthBundle();
juce::File fixtureBundle (const juce::String& name);

/** True when no process (not even a zombie) has that id any more. */
bool processIsGone (int pid);

using testsupport::TempFolder;

/** A process started directly (no pipes on its streams), always reaped. */
struct RawChild
{
    explicit RawChild (const std::vector<std::string>& arguments);
    ~RawChild();

    /** The waitpid() status once the process has ended within timeoutMs. */
    std::optional<int> waitForExit (int timeoutMs);

    int pid = 0;
    bool reaped = false;
    int status = 0;
};

/** The coordinator's side of the connection written by hand: makes the FIFO pair and frames messages itself. */
struct RawPeer
{
    explicit RawPeer (const juce::File& folder, const juce::String& name = "p1f0");
    ~RawPeer();

    juce::String pipePath() const { return base; }

    /** Waits until the scanner has opened its reading end, then opens ours for writing. */
    bool waitForScanner (int timeoutMs);

    bool writeBytes (const void* data, size_t size);
    bool sendFrame (const juce::MemoryBlock& payload);

    /** Reads one frame: header bytes (8) and payload; nothing when timeoutMs passes first. */
    struct Frame { juce::MemoryBlock header, payload; };
    std::optional<Frame> readFrame (int timeoutMs);

    /** Reads frames, skipping pings, until one that is not a ping. */
    std::optional<Frame> readAnswer (int timeoutMs);

    void closeAll();

    juce::String base;
    int readFd = -1, writeFd = -1;

private:
    bool readExactly (void* dest, size_t size, juce::uint32 deadline);
};

juce::MemoryBlock request (const juce::String& format, const juce::String& fileOrIdentifier);
} // namespace scannertest
