#pragma once

#include <KorvelPluginListComponent.h>
#include <korvel_juce_gui/korvel_juce_gui.h>

/** The prompt a first start shows in the overlay: scan the plug-in formats now, one after the other, or later.
    It scans through a plug-in list page of its own that is never shown, and closes itself once the last
    format's scan has ended. */
class ScanWarning : public korvel::BaseComponent,
                    private juce::Timer
{
public:
    static constexpr int pollMs = 1000;

    explicit ScanWarning (korvel::CommonObjects* registry);
    ~ScanWarning() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Queues a prompt in the registry's overlay when the known-plug-in list holds no more than the two
        internal node types. True when it was queued. */
    static bool showIfNothingScanned (korvel::CommonObjects* registry);

    /** The formats the prompt scans, in the format manager's order. */
    juce::Array<juce::AudioPluginFormat*> getFormatsToScan() const;

    korvel::Label messageLabel;
    korvel::TextButton scanNowButton;
    korvel::TextButton laterButton;
    std::unique_ptr<KorvelPluginListComponent> pluginListPage;
    int nextFormatIndex = 0;

private:
    void timerCallback() override;

    /** Leaves the overlay on the next message-loop turn, so nothing of the prompt runs once it is gone. */
    void dismissLater();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ScanWarning)
};
