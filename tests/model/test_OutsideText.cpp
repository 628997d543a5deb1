#include <gtest/gtest.h>

#include "MessagePump.h"
#include "OutsideText.h"

#include <filesystem>
#include <string>
#include <sys/stat.h>

namespace
{
const auto noCharacter = juce::String::charToString (0xfffd);
}

TEST (OutsideText, OnlyUtf8IsTextAndTheRestIsShownWithStandIns)
{
    struct Case { std::string bytes; bool isText; juce::String shown; };
    const Case cases[] {
        { "", true, "" },
        { "plain.vst3", true, "plain.vst3" },
        { "caf\xc3\xa9", true, juce::String::fromUTF8 ("caf\xc3\xa9") },
        { "caf\xe9.txt", false, "caf" + noCharacter + ".txt" },                          // Latin-1
        { "Artist\x92s Preset.fxp", false, "Artist" + noCharacter + "s Preset.fxp" },      // Windows-1252
        { "\x80" + std::string (240, 'b'), false, noCharacter + juce::String::repeatedString ("b", 240) },
        { "cut\xc3", false, "cut" + noCharacter },                                          // cut off at the end
        { "\xc0\xaf", false, noCharacter + noCharacter },                                   // an overlong '/'
        { "\xed\xa0\x80", false, noCharacter + noCharacter + noCharacter },                 // a surrogate
        { "\xf4\x90\x80\x80", false, noCharacter + noCharacter + noCharacter + noCharacter }, // above U+10FFFF
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.shown);
        const auto text = korvel::OutsideText::read (c.bytes.data(), c.bytes.size());
        EXPECT_EQ (text.has_value(), c.isText);
        EXPECT_EQ (korvel::OutsideText::read (c.bytes.c_str()).has_value(), c.isText);
        if (text.has_value())
            EXPECT_EQ (*text, c.shown);
        EXPECT_EQ (korvel::OutsideText::shown (c.bytes.data(), c.bytes.size()), c.shown);
    }

    EXPECT_FALSE (korvel::OutsideText::read (nullptr).has_value());
}

TEST (OutsideText, ArgumentsThatAreNotUtf8AreLeftOut)
{
    const char* const argv[] { "/opt/Quellgrade\xff", "--quellgradeHost:/run/p1", "caf\xe9", "caf\xc3\xa9", nullptr };
    const auto taken = korvel::OutsideText::arguments (4, argv);

    ASSERT_EQ (taken.size(), 4u);
    EXPECT_STREQ (taken[0], ""); // the program keeps its place
    EXPECT_EQ (taken[1], argv[1]);
    EXPECT_EQ (taken[2], argv[3]);
    EXPECT_EQ (taken[3], nullptr);
}

// The program name is emptied in the vector itself, which the loader answers from, and only when it is not UTF-8.
TEST (OutsideText, AProgramNameThatIsNotUtf8IsEmptiedWhereTheLoaderReadsIt)
{
    char notText[] = "/opt/\x80" "bbb/app/Quellgrade", text[] = "/opt/caf\xc3\xa9/app/Quellgrade", argument[] = "caf\xe9";
    char* argv[] { notText, argument, nullptr };
    korvel::OutsideText::clearProgramNameIfNotText (2, argv);
    EXPECT_STREQ (argv[0], "");
    EXPECT_EQ (argv[1], argument);
    EXPECT_STREQ (notText, "/opt/\x80" "bbb/app/Quellgrade") << "the bytes themselves stay, as the process list shows them";

    argv[0] = text;
    korvel::OutsideText::clearProgramNameIfNotText (2, argv);
    EXPECT_EQ (argv[0], text);

    korvel::OutsideText::clearProgramNameIfNotText (0, nullptr);
}

// A working folder whose path is not UTF-8 is left for the root. A program name relative to it that leads through
// folders is named from the root, where that path is text, and is otherwise forgotten; so is a bare name, which was
// found on PATH, not in the folder. A folder whose path is text is kept, and so is every program name there.
TEST (OutsideText, AWorkingFolderThatIsNotUtf8IsLeftAndAProgramNamedFromItNamedFromTheRoot)
{
    testsupport::ScopedTempHome temp;
    const auto text = std::filesystem::canonical (temp.root.getFullPathName().toStdString()).string();
    const auto notText = text + "/\x80" + std::string (240, 'b');
    ASSERT_EQ (mkdir (notText.c_str(), 0700), 0);
    ASSERT_TRUE (temp.root.getChildFile ("app/Quellgrade").create().wasOk());
    for (auto* name : { "/Quellgrade", "/app" })
        ASSERT_TRUE (std::filesystem::create_directories (notText + name));
    const auto previous = std::filesystem::current_path();

    char relative[] = "./app/Quellgrade", absolute[] = "/opt/app/Quellgrade", outOfIt[] = "../app/Quellgrade",
         intoIt[] = "./Quellgrade", bare[] = "Quellgrade";
    const struct { std::string folder; char* program; std::string folderAfter, nameAfter; } cases[] {
        { text, relative, text, relative },
        { notText, absolute, "/", absolute },
        { notText, outOfIt, "/", text + "/app/Quellgrade" },
        { notText, relative, "/", "" },      // leads to no file
        { notText, intoIt, "/", "" },        // leads to a path that is not text
        { notText, bare, "/", "" },
    };
    for (auto& c : cases)
    {
        SCOPED_TRACE (c.program);
        std::filesystem::current_path (c.folder);
        char* argv[] { c.program, nullptr };
        korvel::OutsideText::leaveWorkingFolderIfNotText (1, argv);
        const auto after = std::filesystem::current_path().string();
        std::filesystem::current_path (previous);

        EXPECT_TRUE (after == c.folderAfter) << "the working folder after";
        EXPECT_EQ (std::string (argv[0]), c.nameAfter);
    }
}
