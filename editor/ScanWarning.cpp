/*
 * Offers a plug-in scan when no more than the two internal node types are known. "Scan now" starts
 * a timer that scans each scannable format in turn through a plug-in list page this warning owns.
 * It waits while any scan runs and dismisses the warning after the last format. The other button
 * dismisses at once. Dismissal is posted and skipped if the warning is already gone.
 */
#include "ScanWarning.h"

#include "PluginManagerPage.h"

#include <MidiHostPluginAudioProcessor.h>

ScanWarning::ScanWarning (korvel::CommonObjects* registry)
    : korvel::BaseComponent (registry),
      scanNowButton (registry, false),
      laterButton (registry, false)
{
    addAndMakeVisible (messageLabel);
    messageLabel.setText ("Quellgrade will need to scan the plugins in your directory before they can be loaded, this scan can "
                          "be performed now, or you can do it later via the Plugin Management page",
                          juce::dontSendNotification);

    scanNowButton.setButtonText ("Scan now for VST3 and LV2");
    addAndMakeVisible (scanNowButton);
    scanNowButton.setClickingTogglesState (false);
    // A second click restarts the timer; nextFormatIndex keeps its place.
    scanNowButton.onClick = [this] { startTimer (pollMs); };

    laterButton.setButtonText ("I'll do It later");
    addAndMakeVisible (laterButton);
    laterButton.setClickingTogglesState (false);
    laterButton.onClick = [this] { dismissLater(); };

    // Built without async. It is null when there is no processor, and then the first tick stops
    // the timer.
    pluginListPage = PluginManagerPage::create (registry, false);
}

ScanWarning::~ScanWarning()
{
    stopTimer();
    pluginListPage.reset();
}

bool ScanWarning::showIfNothingScanned (korvel::CommonObjects* registry)
{
    auto* processor = registry != nullptr ? registry->getObjectOfType<MidiHostPluginAudioProcessor>() : nullptr;
    auto* overlay = registry != nullptr ? registry->getObject<korvel::PageOverlayComponent> ("PageOverlay") : nullptr;

    // The two internal node types are always known; anything more was found by a scan.
    if (processor == nullptr || overlay == nullptr || processor->knownPluginList.getNumTypes() > 2)
        return false;

    overlay->showOverlay (std::make_shared<ScanWarning> (registry), "Warning", [] {}, true, true,
                          korvel::PageOverlayComponent::queued, {});
    return true;
}

juce::Array<juce::AudioPluginFormat*> ScanWarning::getFormatsToScan() const
{
    juce::Array<juce::AudioPluginFormat*> formats;

    if (pluginListPage != nullptr)
        for (auto* format : pluginListPage->formatManager.getFormats())
            if (format->canScanForPlugins())
                formats.add (format);

    return formats;
}

void ScanWarning::timerCallback()
{
    if (pluginListPage == nullptr)
    {
        stopTimer();
        return;
    }

    // One format after the other, each once the scan before it has ended; another page's scan is waited for too.
    if (pluginListPage->hasActiveScan() || KorvelPluginListComponent::isAnyScanRunning())
        return;

    const auto formats = getFormatsToScan();

    // Reaching the end of the list, an empty list included, dismisses the warning: with two
    // formats, ticks start index 0, then 1, then find 2 and finish.
    if (nextFormatIndex >= formats.size())
    {
        stopTimer();
        dismissLater();
        return;
    }

    // Advances only when scanFor reports a start, so a refused start is retried on the next tick.
    if (pluginListPage->scanFor (*formats[nextFormatIndex], {}))
        ++nextFormatIndex;
}

void ScanWarning::dismissLater()
{
    juce::Component::SafePointer<ScanWarning> self (this);
    // Posted so the overlay changes outside the click or timer callback that asked for it; the
    // SafePointer skips a warning already deleted.
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr)
            return;

        if (auto* overlay = self->commonObjects->getObject<korvel::PageOverlayComponent> ("PageOverlay"))
            overlay->dismissSelf (self.getComponent());
    });
}

void ScanWarning::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void ScanWarning::resized()
{
    const int W = getWidth(), H = getHeight();
    // The bottom quarter holds the two buttons side by side, inset by 15: 400 by 200 gives a
    // 150-high label and two 170 by 20 buttons.
    const int q = juce::jmin (H, H / 4);
    messageLabel.setBounds (0, 0, W, H - q);

    const int a = juce::jmin (W, W / 2);
    scanNowButton.setBounds (15, H - q + 15, juce::jmax (a - 30, 0), juce::jmax (q - 30, 0));
    laterButton.setBounds (a + 15, H - q + 15, juce::jmax (W - a - 30, 0), juce::jmax (q - 30, 0));
}
