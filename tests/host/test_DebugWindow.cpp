/*
 * Tests the parameter debug log window and the programs editor against a small in-process
 * processor with two float parameters and a program list that each test can replace. The log tests
 * change parameters and gestures directly and call flushPendingReports to move queued reports into
 * the log before comparing lines. One test changes a parameter from another thread and pumps the
 * message loop until its reports arrive. The programs tests build ProgramAudioProcessorEditor for
 * three, zero and twenty programs and check its size and row labels.
 */
#include "HostTestSupport.h"
#include "PluginDebugWindow.h"
#include "PluginWindow.h"
#include <thread>

namespace
{
// Only the two parameters and the program names matter here; every other override does nothing or
// returns a fixed value.
struct TwoParameterProcessor : juce::AudioProcessor
{
    TwoParameterProcessor()
    {
        addParameter (cutoff = new juce::AudioParameterFloat ("cutoff", "Cutoff", 0.0f, 1.0f, 0.5f));
        addParameter (longName = new juce::AudioParameterFloat ("long", "A parameter name much longer than thirty characters", 0.0f, 1.0f, 0.0f));
    }
    const juce::String getName() const override { return "Two"; }
    void prepareToPlay (double, int) override {}
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return programs.size(); }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    // Returns the entry from a juce::StringArray, which gives an empty string for an index out of
    // range.
    const juce::String getProgramName (int i) override { return programs[i]; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

    // Holds one blank program by default, so getNumPrograms returns 1 until a test replaces the
    // list.
    juce::StringArray programs { "" };
    juce::AudioParameterFloat* cutoff = nullptr;
    juce::AudioParameterFloat* longName = nullptr;
};
} // namespace

TEST (PluginDebugWindow, LogsValueChangesAndGesturesInOrder)
{
    TwoParameterProcessor processor;
    {
        PluginDebugWindow log (processor);
        EXPECT_EQ (log.getLogLines(), juce::StringArray ("Parameter debug log started"));
        EXPECT_EQ (log.getWidth(), 500);
        EXPECT_EQ (log.getHeight(), 200);

        processor.cutoff->beginChangeGesture();
        processor.cutoff->setValueNotifyingHost (0.25f);
        processor.cutoff->setValueNotifyingHost (0.75f);
        processor.cutoff->endChangeGesture();
        processor.longName->setValueNotifyingHost (1.0f);
        // Reports are queued and the flush writes them in arrival order. Here that is gesture
        // start, two changes, gesture end and the other parameter's change: five lines after the
        // header, six in all.
        log.flushPendingReports();

        const auto& lines = log.getLogLines();
        ASSERT_EQ (lines.size(), 6);
        EXPECT_EQ (lines[1], "gesture \"Cutoff\" [0]: start");
        // Both changes were queued before the flush; each line shows its own value's text.
        EXPECT_EQ (lines[2], "parameter change \"Cutoff\" [0]: \"0.25\" (0.2500)");
        EXPECT_EQ (lines[3], "parameter change \"Cutoff\" [0]: \"0.75\" (0.7500)");
        EXPECT_EQ (lines[4], "gesture \"Cutoff\" [0]: end");
        // Names are cut to 30 characters: "A parameter name much longer t" is exactly the first
        // 30.
        EXPECT_TRUE (lines[5].startsWith ("parameter change \"A parameter name much longer t\" [1]: ")) << lines[5];

        // More than 400 lines: the oldest go, 300 remain plus what arrived since.
        for (int i = 0; i < 420; ++i)
            processor.cutoff->setValueNotifyingHost ((float) (i % 100) / 100.0f);
        log.flushPendingReports();
        processor.cutoff->setValueNotifyingHost (0.5f);
        log.flushPendingReports();
        // The first flush brings the log to 6 + 420 = 426 lines, which is over 400, so it is cut
        // back to 300. One more change then gives 301, and the header is among the lines dropped.
        EXPECT_EQ (log.getLogLines().size(), 301);
        EXPECT_NE (log.getLogLines()[0], "Parameter debug log started");
    }

    // The window is gone: changes reach nobody and nothing fails.
    processor.cutoff->setValueNotifyingHost (0.1f);
    // Pumping after the window is destroyed shows that a parameter change made later delivers
    // nothing to it and fails nowhere.
    testsupport::pumpPosted (50);
}

TEST (PluginDebugWindow, ReportsFromAnotherThreadArriveOnTheMessageThread)
{
    TwoParameterProcessor processor;
    PluginDebugWindow log (processor);
    std::thread automation ([&] { for (int i = 0; i < 100; ++i) processor.cutoff->setValueNotifyingHost ((float) i / 100.0f); });
    automation.join();
    // 100 changes plus the header make 101 lines. No flush is called, so they appear only as the
    // message loop runs.
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return log.getLogLines().size() == 101; }));
}

TEST (PluginWindowContent, ProgramsListOneRowPerProgram)
{
    TwoParameterProcessor processor;
    // Names are trimmed, and a name that is blank after trimming is listed as "Unnamed".
    processor.programs = { "  Bright ", "   ", "Dark" };
    PluginWindow::ProgramAudioProcessorEditor three (processor);
    EXPECT_EQ (three.getWidth(), 400);
    EXPECT_EQ (three.getHeight(), 75);
    // Three rows of 25 pixels make 75.
    EXPECT_EQ (three.programPanel.getTotalContentHeight(), 75);

    juce::StringArray labels;
    // Walks the whole child tree and collects the name of every PropertyComponent, which is one
    // row per program.
    std::function<void (juce::Component&)> collect = [&] (juce::Component& c)
    {
        if (auto* row = dynamic_cast<juce::PropertyComponent*> (&c))
            labels.add (row->getName());
        for (auto* child : c.getChildren())
            collect (*child);
    };
    collect (three);
    EXPECT_EQ (labels, juce::StringArray ({ "Bright", "Unnamed", "Dark" }));

    processor.programs.clear();
    PluginWindow::ProgramAudioProcessorEditor none (processor);
    // Zero programs give 25 × 0 = 0, which is raised to the 25-pixel minimum.
    EXPECT_EQ (none.getHeight(), 25);

    for (int i = 0; i < 20; ++i)
        processor.programs.add ("P" + juce::String (i));
    PluginWindow::ProgramAudioProcessorEditor many (processor);
    // Twenty programs give 500, which is clamped to 400.
    EXPECT_EQ (many.getHeight(), 400);
}
