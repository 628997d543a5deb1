#pragma once

#include "ExplorerComponent.h"
#include "HeaderComponent.h"
#include "HelpComponent.h"
#include "ScaleComponent.h"
#include "SettingsComponent.h"

class QuellgradeAudioProcessor;

/** The plug-in's view inside a host: the tab header over one of the four pages, with the page overlay and the
    message layer above them. Fixed at 680 x 448; it never touches the host's window. */
class QuellgradeAudioProcessorEditor : public juce::AudioProcessorEditor
{
public:
    static constexpr int editorWidth = 680, editorHeight = 448;

    explicit QuellgradeAudioProcessorEditor (QuellgradeAudioProcessor& processor);
    ~QuellgradeAudioProcessorEditor() override;

    void paint (juce::Graphics& g) override;
    void resized() override;

    /** Shows page n (1 Scale, 2 Explorer, 3 Settings, 4 Help); any other number hides them all. */
    void showPage (int n);

    QuellgradeAudioProcessor& processorRef;
    HeaderComponent header;
    ScaleComponent scalePage;
    ExplorerComponent explorerPage;
    SettingsComponent settingsPage;
    HelpComponent helpPage;
    korvel::FlashComponent flash;
    korvel::PageOverlayComponent pageOverlay;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (QuellgradeAudioProcessorEditor)
};
