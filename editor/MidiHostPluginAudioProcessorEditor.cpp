/*
 * Builds the fixed-size main window from the processor's plug-in graph, plug-in list and shared
 * registry, and passes the registry to every child. The header's button group switches between the
 * four pages through showPage, and the Scale page is selected first. When the window is built it
 * shows the scan warning if nothing has been scanned, and it reads the crash list to offer to
 * carry on with a scan the application did not survive.
 */
#include "MidiHostPluginAudioProcessorEditor.h"

#include "PluginManagerPage.h"
#include "ScanWarning.h"

MidiHostPluginAudioProcessorEditor::MidiHostPluginAudioProcessorEditor (MidiHostPluginAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      graphDocument (*p.pluginGraph, p.knownPluginList),
      processorRef (p),
      header (&p.commonObjects),
      pages (&p.commonObjects),
      hostControls (&p.commonObjects),
      pageOverlay (&p.commonObjects),
      flash (&p.commonObjects)
{
    setSize (editorWidth, editorHeight);
    // The size is fixed because resized places children at absolute offsets.
    setResizable (false, false);

    addAndMakeVisible (graphDocument);
    addAndMakeVisible (pages);
    addAndMakeVisible (header);

    // The handler is in place before the first selection below.
    header.buttonGroup.onChange = [this] (int n) { showPage (n); };
    header.buttonGroup.selectItem (1);

    addAndMakeVisible (hostControls);
    // The overlay starts hidden; the overlay and the flash layer stay on top, so children added
    // later never cover them.
    addChildComponent (pageOverlay);
    pageOverlay.setAlwaysOnTop (true);
    flash.setAlwaysOnTop (true);
    addAndMakeVisible (flash);

    ScanWarning::showIfNothingScanned (&p.commonObjects);
    checkToContinueScan();
}

MidiHostPluginAudioProcessorEditor::~MidiHostPluginAudioProcessorEditor()
{
    // Plug-in windows refer to nodes of the graph and may be on screen; they go before anything else.
    auto& windows = graphDocument.graph.openWindows;
    // Windows are removed from the back, so each remaining index stays valid.
    for (int i = windows.size(); --i >= 0;)
        windows.remove (i);
}

void MidiHostPluginAudioProcessorEditor::showPage (int n)
{
    pages.scalePage.setVisible (n == 1);
    pages.explorerPage.setVisible (n == 2);
    pages.settingsPage.setVisible (n == 3);
    pages.helpPage.setVisible (n == 4);
}

void MidiHostPluginAudioProcessorEditor::checkToContinueScan()
{
    // While a scan runs, the crash list's last line is the plug-in being scanned, not one that crashed.
    if (KorvelPluginListComponent::isAnyScanRunning())
        return;

    const auto crashed = KorvelPluginListComponent::applyCrashList (processorRef.knownPluginList,
                                                                    KorvelPluginListComponent::getCrashListFile());
    if (crashed.isEmpty())
        return;

    for (auto& queued : pageOverlay.queue)
        if (dynamic_cast<ScanWarning*> (queued.component.get()) != nullptr)
            return;

    flash.showOkCancelBox ("It seems a plugin crashed during the scanning process, would you like to continue scanning available plugins?",
                           [this] (bool ok)
                           {
                               if (ok)
                                   PluginManagerPage::open (&processorRef.commonObjects, getLookAndFeel());
                           });
}

void MidiHostPluginAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
    g.setColour (korvel::Colours::separator);
    // The separator is drawn at y 48, the bottom edge of the header strip that resized gives.
    g.drawLine (0.0f, 48.0f, (float) getWidth(), 48.0f, 2.0f);
}

void MidiHostPluginAudioProcessorEditor::resized()
{
    const int W = getWidth(), H = getHeight();
    pageOverlay.setBounds (0, 0, W, H);

    // The flash sits in a bottom strip of up to 80 pixels, inset by 20 on each side; with H 550 it
    // is at y 490 and 40 high.
    const int m = juce::jmin (H, 80);
    flash.setBounds (20, H - m + 20, juce::jmax (W - 40, 0), juce::jmax (m - 40, 0));

    const int h = juce::jmin (H, 48);
    header.setBounds (9, 9, juce::jmax (W - 18, 0), juce::jmax (h - 18, 0));

    // With 950 x 550: h 48, r0 502, gap 20, y 68, r 482, p 385, so the pages are at (110, 68) and
    // are 730 x 385.
    const int r0 = H - h;
    const int g = juce::jmin (r0, 20);
    const int y = h + g, r = r0 - g;
    const int p = juce::jmin (r, (int) ((double) r * 0.8));
    pages.setBounds (110, y, juce::jmax (W - 220, 0), p);

    const int b = juce::jmax (pages.getWidth() - 120, 0);
    // This centres the controls under the pages: b is 610 and x is 425 - 305 + 50 = 170, so both
    // are centred on x 475, and the height is 482 - 385 - 20 = 77.
    const int x = juce::jmax (W - 100, 0) / 2 - b / 2 + 50;
    hostControls.setBounds (x, y + p, b, juce::jmax (r - p - 20, 0));
}
