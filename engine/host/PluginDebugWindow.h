#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>
#include <array>

/**
    A scrolling log of a plug-in's parameter changes and gestures. Reports may arrive on the audio thread, so the
    listener only records the raw event in a fixed-size queue; the lines are built and shown on the message thread.
*/
class PluginDebugWindow : public juce::AudioProcessorEditor,
                          private juce::AudioProcessorParameter::Listener,
                          private juce::ListBoxModel,
                          private juce::Timer
{
public:
    explicit PluginDebugWindow (juce::AudioProcessor& processor);
    ~PluginDebugWindow() override;

    void resized() override;

    /** Moves the queued reports into the visible log (the timer does this every few milliseconds). */
    void flushPendingReports();

    const juce::StringArray& getLogLines() const noexcept { return logLines; }
    juce::ListBox& getLogList() noexcept { return logList; }

    static constexpr int maxLines = 400;
    static constexpr int linesAfterTrim = 300;

private:
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int parameterIndex, bool gestureIsStarting) override;

    int getNumRows() override { return logLines.size(); }
    void paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool rowIsSelected) override;
    void timerCallback() override { flushPendingReports(); }

    struct Report
    {
        enum class Kind : int { value, gestureStart, gestureEnd } kind = Kind::value;
        int index = 0;
        float value = 0.0f;
    };

    void push (const Report& report) noexcept;
    juce::String makeLine (const Report& report) const;

    juce::ListBox logList { "Log", this };
    juce::StringArray logLines;

    // Single consumer (the message thread). Producers may be several threads; they only ever try the lock and
    // drop the report when another producer holds it, so no reporting thread waits.
    juce::SpinLock producerLock;
    static constexpr int queueSize = 4096;
    juce::AbstractFifo pendingFifo { queueSize };
    std::array<Report, (size_t) queueSize> pendingReports {};

    juce::AudioProcessor& processor;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginDebugWindow)
};
