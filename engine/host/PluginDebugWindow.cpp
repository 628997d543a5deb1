/*
 * Shows a scrolling log of the processor's parameter changes and gestures. Listener callbacks,
 * which the audio thread may make, push small reports into a fixed-size FIFO instead of touching
 * the display. flushPendingReports later turns every queued report into a text line for the list
 * box. A spin lock keeps the FIFO to one writer at a time.
 */
#include "PluginDebugWindow.h"

PluginDebugWindow::PluginDebugWindow (juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p), processor (p)
{
    setResizable (true, false);
    setSize (500, 200);
    addAndMakeVisible (logList);

    // Every parameter reports to this window, and the destructor removes the same listeners.
    for (auto* parameter : processor.getParameters())
        parameter->addListener (this);

    logLines.add ("Parameter debug log started");
    startTimer (30);
}

PluginDebugWindow::~PluginDebugWindow()
{
    for (auto* parameter : processor.getParameters())
        parameter->removeListener (this);
    stopTimer();
}

void PluginDebugWindow::resized()
{
    logList.setBounds (getLocalBounds());
}

void PluginDebugWindow::push (const Report& report) noexcept
{
    // This is a try-lock: a thread that reports while another is writing drops its report instead
    // of waiting.
    const juce::SpinLock::ScopedTryLockType lock (producerLock);
    if (! lock.isLocked())
        return;

    // Only blockSize1 is checked, because a one-item write never wraps into a second block.
    const auto scope = pendingFifo.write (1);
    if (scope.blockSize1 > 0)
        pendingReports[(size_t) scope.startIndex1] = report;
    // A full queue drops the report: the audio thread must never wait for the display.
}

void PluginDebugWindow::parameterValueChanged (int parameterIndex, float newValue)
{
    // Indices outside the processor's parameter list are ignored, so the reports stay within the
    // list makeLine indexes.
    if (juce::isPositiveAndBelow (parameterIndex, processor.getParameters().size()))
        push ({ Report::Kind::value, parameterIndex, newValue });
}

void PluginDebugWindow::parameterGestureChanged (int parameterIndex, bool gestureIsStarting)
{
    if (juce::isPositiveAndBelow (parameterIndex, processor.getParameters().size()))
        push ({ gestureIsStarting ? Report::Kind::gestureStart : Report::Kind::gestureEnd, parameterIndex, 0.0f });
}

juce::String PluginDebugWindow::makeLine (const Report& report) const
{
    auto* parameter = processor.getParameters()[report.index];
    if (parameter == nullptr)
        return {};

    const auto action = report.kind == Report::Kind::value ? juce::String ("parameter change") : juce::String ("gesture");
    juce::String value;

    // The text of the reported value, not of the current one: by the time the queue is flushed the parameter
    // may already hold a later value, and the line must not pair one change's value with another's text.
    if (report.kind == Report::Kind::value)
        value = parameter->getText (report.value, 1024).quoted() + " (" + juce::String (report.value, 4) + ")";
    else
        value = report.kind == Report::Kind::gestureStart ? "start" : "end";

    return action + " " + parameter->getName (30).quoted() + " [" + juce::String (parameter->getParameterIndex())
           + "]: " + value;
}

void PluginDebugWindow::flushPendingReports()
{
    if (pendingFifo.getNumReady() == 0)
        return;

    // The trim comes before the adding: with more than maxLines held, the oldest are removed until
    // linesAfterTrim remain, and then this flush's lines are appended.
    if (logLines.size() > maxLines)
        logLines.removeRange (0, logLines.size() - linesAfterTrim);

    // Everything ready is read at once. The ring hands it back as two blocks when it wraps past
    // the end of pendingReports.
    const auto scope = pendingFifo.read (pendingFifo.getNumReady());
    for (int i = 0; i < scope.blockSize1; ++i)
        logLines.add (makeLine (pendingReports[(size_t) (scope.startIndex1 + i)]));
    for (int i = 0; i < scope.blockSize2; ++i)
        logLines.add (makeLine (pendingReports[(size_t) (scope.startIndex2 + i)]));

    // This removes the empty lines makeLine returns for a parameter it could not find.
    logLines.removeEmptyStrings();
    logList.updateContent();
    // Keeps the newest line in view.
    logList.scrollToEnsureRowIsOnscreen (logLines.size() - 1);
}

void PluginDebugWindow::paintListBoxItem (int rowNumber, juce::Graphics& g, int width, int height, bool)
{
    g.setColour (getLookAndFeel().findColour (juce::TextEditor::textColourId));
    // A row number outside the log is painted blank.
    if (juce::isPositiveAndBelow (rowNumber, logLines.size()))
        g.drawText (logLines[rowNumber], 0, 0, width, height, juce::Justification::centredLeft, true);
}
