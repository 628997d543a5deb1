#pragma once

#include "HeaderComponent.h"
#include "PagesComponent.h"

#include <GraphDocumentComponent.h>
#include <HostControlsComponent.h>
#include <MidiHostPluginAudioProcessor.h>

/** The whole window content of the application: tab header, the four pages, the host controls, and above them
    the page overlay and the message layer. Fixed at 950 x 550. */
class MidiHostPluginAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 950, editorHeight = 550;

    explicit MidiHostPluginAudioProcessorEditor (MidiHostPluginAudioProcessor& processor);
    ~MidiHostPluginAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows page n (1 Scale, 2 Explorer, 3 Settings, 4 Help); any other number hides them all. */
    void showPage (int n);

    /** Blacklists what the crash list names (plug-ins whose scan the application did not survive) and offers to
        open "Manage Plugins" to scan on, unless the scan prompt is already shown. */
    void checkToContinueScan();

    GraphDocumentComponent graphDocument;
    MidiHostPluginAudioProcessor& processorRef;
    HeaderComponent header;
    PagesComponent pages;
    HostControlsComponent hostControls;
    korvel::PageOverlayComponent pageOverlay;
    korvel::FlashComponent flash;

private:
    // A click made while the window repaints must not wait for the next mouse move.
    korvel::XEventQueueWaker xEventQueueWaker { *this };


    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MidiHostPluginAudioProcessorEditor)
};
