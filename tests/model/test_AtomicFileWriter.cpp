/*
 * Checks that the text, data and XML writers of korvel::AtomicFileWriter each fail cleanly when
 * the disk cannot take the whole file. Under a lowered file-size limit each must return a failed
 * result, keep the previous content and leave no extra file beside the target, then succeed once
 * the limit is lifted. It also checks the line-ending conversion and the refusal of a missing
 * folder or a folder as target.
 */
#include "AtomicFileWriter.h"
#include "MessagePump.h"
#include <gtest/gtest.h>

#include <csignal>
#include <sys/resource.h>

namespace
{
/** Makes every write past the given file size fail (EFBIG), as a full disk would, for this process. */
struct ScopedFileSizeLimit
{
    explicit ScopedFileSizeLimit (rlim_t bytes)
    {
        // By default SIGXFSZ ends the process when a write passes RLIMIT_FSIZE; ignoring it makes
        // the write fail with EFBIG instead.
        oldHandler = std::signal (SIGXFSZ, SIG_IGN);
        getrlimit (RLIMIT_FSIZE, &old);
        rlimit limited = old;
        // Only the soft limit is lowered, so the destructor can raise it back up to the unchanged
        // hard limit.
        limited.rlim_cur = bytes;
        setrlimit (RLIMIT_FSIZE, &limited);
    }
    ~ScopedFileSizeLimit()
    {
        // The limit is restored before the old handler, so no later write can still meet the limit
        // while SIGXFSZ would end the process.
        setrlimit (RLIMIT_FSIZE, &old);
        std::signal (SIGXFSZ, oldHandler);
    }
    rlimit old {};
    void (*oldHandler) (int) = nullptr;
};

int siblings (const juce::File& file)
{
    // Counts only files, not folders, in the target's folder, so a leftover temporary file raises
    // it above one.
    return file.getParentDirectory().getNumberOfChildFiles (juce::File::findFiles, "*");
}
} // namespace

TEST (AtomicFileWriter, AFailedWriteLeavesTheOldFileAndSaysSo)
{
    testsupport::ScopedTempHome home;
    const auto file = home.root.getChildFile ("target");
    // 11 characters times 1000 gives 11000 bytes, past the 4096-byte limit and above the 10000
    // checked after the successful write.
    const juce::String big = juce::String::repeatedString ("0123456789\n", 1000);
    juce::XmlElement xml ("BIG");
    xml.setAttribute ("text", big);

    const std::vector<std::pair<const char*, std::function<juce::Result()>>> writers {
        { "text", [&] { return korvel::AtomicFileWriter::writeText (file, big, "\r\n"); } },
        { "data", [&] { return korvel::AtomicFileWriter::writeData (file, big.toRawUTF8(), big.getNumBytesAsUTF8()); } },
        { "xml",  [&] { return korvel::AtomicFileWriter::writeXml (file, xml); } },
    };

    for (auto& [name, write] : writers)
    {
        SCOPED_TRACE (name);
        ASSERT_TRUE (file.replaceWithText ("old"));

        {
            // The limit lives only in this block, so the check and the rewrite below run without
            // it.
            const ScopedFileSizeLimit limit (4096);
            EXPECT_TRUE (write().failed());
        }
        EXPECT_EQ (file.loadFileAsString(), "old");
        EXPECT_EQ (siblings (file), 1) << "no temporary file left";

        EXPECT_TRUE (write().wasOk());
        EXPECT_GT (file.getSize(), 10000);
        EXPECT_EQ (siblings (file), 1);
    }

    // Passing "\r\n" as the line ending turns "a\nb" into "a\r\nb".
    EXPECT_EQ (korvel::AtomicFileWriter::writeText (file, "a\nb", "\r\n").wasOk(), true);
    EXPECT_EQ (file.loadFileAsString(), "a\r\nb");
    EXPECT_TRUE (korvel::AtomicFileWriter::writeText (home.root.getChildFile ("no/such/folder/file"), "x").failed());
    EXPECT_TRUE (korvel::AtomicFileWriter::writeText (home.root, "x").failed()) << "a folder is not replaced";
}
