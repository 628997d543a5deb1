// Kills a process (SIGKILL, by its id) while it rewrites one of the system's files in a loop, each time at the first
// write it announces after a random pause, and checks that what is left always parses and holds the content of the
// last write that returned or of the one under way. Some kill of each file must land inside a write.
// QG_KILL_ROUNDS sets the number of kills per file (default 8).
#include "MessagePump.h"
#include "WrittenFiles.h"
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
/** The child process with its standard output on a pipe; killed and reaped when it goes out of scope. */
class Writer
{
public:
    explicit Writer (const char* kind)
    {
        int fds[2];
        if (pipe (fds) != 0)
            return;

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init (&actions);
        posix_spawn_file_actions_adddup2 (&actions, fds[1], STDOUT_FILENO);
        posix_spawn_file_actions_addclose (&actions, fds[0]);
        posix_spawn_file_actions_addclose (&actions, fds[1]);

        const char* argv[] = { QG_FILE_WRITER_CHILD, kind, nullptr };
        if (posix_spawn (&pid, QG_FILE_WRITER_CHILD, &actions, nullptr, const_cast<char**> (argv), environ) != 0)
            pid = 0;
        posix_spawn_file_actions_destroy (&actions);
        close (fds[1]);
        readEnd = fds[0];
    }

    ~Writer()
    {
        kill();
        if (readEnd >= 0)
            close (readEnd);
    }

    /** Reads what the child writes until it says it is inside a write; false when the deadline passes first, the
        child ended or the pipe closed. */
    bool readUntilWriting (juce::uint32 deadline)
    {
        while (underWay < 0)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return false;

            pollfd p { readEnd, POLLIN, 0 };
            if (poll (&p, 1, (int) (deadline - now)) > 0 && ! readAvailable())
                return false;
        }
        return true;
    }

    /** Reads what the child wrote until the deadline; false when the child ended or the pipe closed. */
    bool readUntil (juce::uint32 deadline)
    {
        for (;;)
        {
            const auto now = juce::Time::getMillisecondCounter();
            if (now >= deadline)
                return true;

            pollfd p { readEnd, POLLIN, 0 };
            if (poll (&p, 1, (int) (deadline - now)) <= 0)
                continue;
            if (! readAvailable())
                return false;
        }
    }

    void kill()
    {
        if (pid <= 0)
            return;
        ::kill (pid, SIGKILL);
        int status = 0;
        waitpid (pid, &status, 0);
        pid = 0;
        // Whatever the child printed before it died was printed after a write returned.
        while (readAvailable()) {}
    }

    bool started() const { return pid > 0; }
    int ready = -1;          // the counter the child found at its start
    int lastReturned = -1;   // the counter of the last write that returned
    int underWay = -1;       // the counter of the write started and not yet returned, -1 between writes

private:
    bool readAvailable()
    {
        char buffer[4096];
        const auto got = read (readEnd, buffer, sizeof (buffer));
        if (got <= 0)
            return false;
        pending += juce::String::fromUTF8 (buffer, (int) got);

        for (auto end = pending.indexOfChar ('\n'); end >= 0; end = pending.indexOfChar ('\n'))
        {
            const auto line = pending.substring (0, end);
            pending = pending.substring (end + 1);
            if (line.startsWith ("ready "))
            {
                ready = lastReturned = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            }
            else if (line.startsWith ("writing "))
            {
                underWay = line.fromFirstOccurrenceOf (" ", false, false).getIntValue();
            }
            else
            {
                lastReturned = line.getIntValue();
                underWay = -1;
            }
        }
        return true;
    }

    pid_t pid = 0;
    int readEnd = -1;
    juce::String pending;
};

int rounds()
{
    const auto* text = getenv ("QG_KILL_ROUNDS");
    return text != nullptr && juce::String (text).getIntValue() > 0 ? juce::String (text).getIntValue() : 8;
}

/** Temporary files a killed writer left beside the file (ours are hidden, the class library's are not). */
int leftTemporaryFiles (const juce::File& file)
{
    return file.getParentDirectory().findChildFiles (juce::File::findFiles, false,
                                                     "*" + file.getFileNameWithoutExtension() + "_temp*").size();
}
} // namespace

namespace
{
// Each kind of file a test of its own: they run side by side.
class KillDuringWrite : public ::testing::TestWithParam<int> {};
} // namespace

TEST_P (KillDuringWrite, WhatIsLeftIsTheOldOrTheNewFile)
{
    const auto seed = juce::Time::currentTimeMillis();
    juce::Random random (seed);
    RecordProperty ("seed", juce::String (seed).toStdString());
    int leftTemporary = 0;

    {
        auto& described = writtenfiles::allKinds[GetParam()];
        SCOPED_TRACE (described.name);
        testsupport::ScopedTempHome home;
        const auto file = writtenfiles::fileOf (described.kind);
        int onDisk = 0, killedInsideWrite = 0;

        // A loaded machine may let a kill miss every write for a while: more rounds until one lands inside.
        for (int round = 0; round < rounds() || (killedInsideWrite == 0 && round < 4 * rounds()); ++round)
        {
            SCOPED_TRACE ("round " + juce::String (round) + ", seed " + juce::String (seed));
            Writer writer (described.name);
            ASSERT_TRUE (writer.started());

            // Set-up (a whole processor) may take a while under the sanitizers.
            const auto startDeadline = juce::Time::getMillisecondCounter() + 60000;
            while (writer.ready < 0 && writer.readUntil (juce::jmin (startDeadline, juce::Time::getMillisecondCounter() + 50))
                   && juce::Time::getMillisecondCounter() < startDeadline) {}
            ASSERT_EQ (writer.ready, onDisk) << "the child read the file it was left";

            const auto tempsBefore = leftTemporaryFiles (file);
            writer.readUntil (juce::Time::getMillisecondCounter() + (juce::uint32) random.nextInt (120));
            writer.underWay = -1; // a write announced during the pause may be over: wait for the next one
            ASSERT_TRUE (writer.readUntilWriting (juce::Time::getMillisecondCounter() + 30000)) << "the child writes on";
            writer.kill();

            // What the child said last, read to the end after its death, tells whether it died inside a write.
            const bool inside = writer.underWay >= 0;
            killedInsideWrite += inside ? 1 : 0;
            leftTemporary += leftTemporaryFiles (file) > tempsBefore ? 1 : 0;

            onDisk = writtenfiles::readCounter (described.kind);
            ASSERT_GE (onDisk, 0) << file.loadFileAsString().substring (0, 2000);
            if (inside)
                EXPECT_TRUE (onDisk == writer.underWay - 1 || onDisk == writer.underWay)
                    << "holds " << onDisk << ", killed while writing " << writer.underWay;
            else
                EXPECT_EQ (onDisk, writer.lastReturned) << "killed between two writes";
        }

        EXPECT_GT (killedInsideWrite, 0) << "no kill landed inside a write";
    }

    RecordProperty ("leftTemporary", leftTemporary);
    std::cout << leftTemporary << " of the kills left a temporary file, so came before the rename" << std::endl;
}

INSTANTIATE_TEST_SUITE_P (Kinds, KillDuringWrite, ::testing::Range (0, (int) std::size (writtenfiles::allKinds)));
