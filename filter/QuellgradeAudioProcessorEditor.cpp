#include "QuellgradeAudioProcessorEditor.h"
#include "QuellgradeAudioProcessor.h"

QuellgradeAudioProcessorEditor::QuellgradeAudioProcessorEditor (QuellgradeAudioProcessor& p)
    : juce::AudioProcessorEditor (p),
      processorRef (p),
      header (&p.commonObjects),
      scalePage (&p.commonObjects),
      explorerPage (&p.commonObjects),
      settingsPage (&p.commonObjects),
      helpPage (&p.commonObjects),
      flash (&p.commonObjects),
      pageOverlay (&p.commonObjects)
{
    setSize (editorWidth, editorHeight);
    setResizable (false, false);

    addAndMakeVisible (header);
    addAndMakeVisible (scalePage);
    addChildComponent (explorerPage);
    addChildComponent (settingsPage);
    addChildComponent (helpPage);

    // Selected through the group, as the application's editor does, so the group knows tab 1 is current.
    header.buttonGroup.onChange = [this] (int n) { showPage (n); };
    header.buttonGroup.selectItem (1);

    pageOverlay.setAlwaysOnTop (true);
    addChildComponent (pageOverlay);
    flash.setAlwaysOnTop (true);
    addAndMakeVisible (flash);

    // The members were built with whatever was the default then, which a host or another instance may have
    // changed. Set once every member is a child, so that each of them hears of it (dials, for one, rebuild their
    // text boxes).
    setLookAndFeel (&p.lookAndFeel.get());
}

QuellgradeAudioProcessorEditor::~QuellgradeAudioProcessorEditor()
{
    // The shared look-and-feel goes with the last instance in the process, which may outlive this view or not:
    // no component may still hold it by then.
    setLookAndFeel (nullptr);
}

void QuellgradeAudioProcessorEditor::showPage (int n)
{
    scalePage.setVisible (n == 1);
    explorerPage.setVisible (n == 2);
    settingsPage.setVisible (n == 3);
    helpPage.setVisible (n == 4);
}

void QuellgradeAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (korvel::Colours::windowBackground);
    g.setColour (korvel::Colours::separator);
    g.drawLine (0.0f, 48.0f, (float) getWidth(), 48.0f, 2.0f);
}

void QuellgradeAudioProcessorEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    const auto size = [] (int x, int y, int width, int height)
    {
        return juce::Rectangle<int> (x, y, juce::jmax (width, 0), juce::jmax (height, 0));
    };

    pageOverlay.setBounds (0, 0, w, h);

    const int m = juce::jmin (h, 80);
    flash.setBounds (size (20, h - m + 20, w - 40, m - 40));

    const int hh = juce::jmin (h, 48);
    header.setBounds (size (9, 9, w - 18, hh - 18));

    const auto pageBounds = size (5, hh + 5, w - 10, h - hh - 10);
    for (auto* page : { (juce::Component*) &scalePage, (juce::Component*) &explorerPage,
                        (juce::Component*) &settingsPage, (juce::Component*) &helpPage })
        page->setBounds (pageBounds);
}
