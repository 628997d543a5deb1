/*
 * Builds the host's control bar. It holds buttons to pick and open the instrument plug-in, a gain
 * knob bound to the host's output-gain parameter, a label naming the loaded instrument, and
 * buttons to save and load presets. A one-second timer re-reads the graph's instrument node, so
 * the label and the open button follow changes made elsewhere. Saving and loading go through an
 * asynchronous file chooser and then Presets. Failures and notes go to the registry's flash
 * component, or to an alert window when there is none. Asynchronous callbacks reach the bar
 * through SafePointers and do nothing once it is gone.
 */
#include "HostControlsComponent.h"

#include "PluginSelectorComponent.h"
#include "Presets.h"

#include <ApplicationDefinitions.h>
#include <MidiHostPluginAudioProcessor.h>
#include <PluginGraph.h>

namespace
{
// setClickingTogglesState(false) keeps these as plain push buttons that run onClick and hold no
// toggled state.
void setUpButton (juce::Component& parent, korvel::TextButton& button, const juce::String& text, std::function<void()> onClick)
{
    parent.addAndMakeVisible (button);
    button.setButtonText (text);
    button.setClickingTogglesState (false);
    button.onClick = std::move (onClick);
}

// A null registry, a missing "PluginGraph" entry or an empty instrument slot each give null.
juce::AudioProcessorGraph::Node* findInstrumentNode (korvel::CommonObjects* registry)
{
    auto* pluginGraph = registry != nullptr ? registry->getObject<PluginGraph> ("PluginGraph") : nullptr;
    if (pluginGraph == nullptr)
        return nullptr;
    return pluginGraph->graph.getNodeForId (juce::AudioProcessorGraph::NodeID (PluginGraph::instrumentNodeId));
}
} // namespace

HostControlsComponent::HostControlsComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, true),
      gainKnob (registry)
{
    setUpButton (*this, selectPluginButton, "Select Plugin", [this] { showPluginSelector(); });
    setUpButton (*this, openPluginButton, "Open Plugin", [this] { openPluginWindow(); });

    addAndMakeVisible (gainKnob);
    gainKnob.setLabelText ("Gain");
    gainKnob.type = korvel::Knob::fromCentre;
    addSliderListener (&gainKnob, modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN, false);

    addAndMakeVisible (pluginLabel);
    pluginLabel.setJustificationType (juce::Justification::centred);

    // Runs once at construction, so the label and the open button are right before the first timer
    // tick.
    checkPluginState();
    startTimer (1000);

    // The dialogs answer after the click has returned, when the bar may be gone.
    juce::Component::SafePointer<HostControlsComponent> self (this);
    setUpButton (*this, saveStateButton, "Save State", [self] { if (self != nullptr) self->launchSaveDialog(); });
    setUpButton (*this, loadStateButton, "Load State", [self] { if (self != nullptr) self->launchOpenDialog(); });
}

HostControlsComponent::~HostControlsComponent()
{
    stopTimer();
    fileChooser.reset();
}

void HostControlsComponent::checkPluginState()
{
    auto* node = findInstrumentNode (commonObjects);
    // Only a processor that is a plug-in instance counts; any other processor on the instrument id
    // shows as no plug-in.
    auto* instrument = node != nullptr ? dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) : nullptr;

    if (instrument != nullptr)
    {
        juce::PluginDescription description;
        instrument->fillInPluginDescription (description);
        pluginLabel.setText ("Plug-In: " + description.name + " | " + description.manufacturerName + " | "
                                 + description.pluginFormatName,
                             juce::dontSendNotification);
        openPluginButton.setVisible (true);
    }
    else
    {
        pluginLabel.setText ("No Plugin Selected", juce::dontSendNotification);
        openPluginButton.setVisible (false);
    }

    // The layout depends on whether the open button is visible, so bounds are recomputed after
    // every check.
    resized();
}

void HostControlsComponent::timerCallback()
{
    checkPluginState();
}

void HostControlsComponent::paint (juce::Graphics& g)
{
    korvel::Panel::paint (g);
}

void HostControlsComponent::resized()
{
    using juce::jmax, juce::jmin;
    // Example: a 400 by 100 bar leaves W 380 and H 80 inside a 10-pixel margin. The save and load
    // buttons are 83 wide, the knob takes the rightmost 50, and the middle width M is 380 - 83 -
    // 50 = 247.
    const int W = jmax (0, getWidth() - 20), H = jmax (0, getHeight() - 20);

    const int L = jmin (W, 83);
    const int saveHeight = jmin (H, 29);
    // gap shrinks with H, so in a very short bar the load button can shrink to zero height.
    const int gap = jmin (5, H - saveHeight);
    saveStateButton.setBounds (10, 10, L, saveHeight);
    loadStateButton.setBounds (10, 10 + saveHeight + gap, L, jmin (H - saveHeight - gap, 29));

    const int K = jmin (W - L, 50);
    gainKnob.setBounds (10 + W - K, 10, K, 50);

    const int x = 10 + L, M = W - L - K, T = jmin (H, 27);
    // Two 109-wide buttons sit either side of the middle's centre with 10 pixels between them.
    // Alone, the select button is centred: with M 247, inset 69 gives a width of 109.
    if (openPluginButton.isVisible())
    {
        selectPluginButton.setBounds (x + M / 2 - 114, 10, 109, T);
        openPluginButton.setBounds (x + M / 2 + 5, 10, 109, T);
    }
    else
    {
        const int inset = M / 2 - 54;
        selectPluginButton.setBounds (x + inset, 10, jmax (0, M - 2 * inset), T);
    }

    // The label sits below the buttons, 50 pixels in from each side of the middle, and is at most
    // 55 high.
    pluginLabel.setBounds (x + 50, 10 + T, jmax (0, M - 100), jmin (H - T, 55));
}

//==============================================================================
void HostControlsComponent::showPluginSelector()
{
    // Without a page overlay in the registry, the button does nothing.
    if (auto* overlay = commonObjects->getObject<korvel::PageOverlayComponent> ("PageOverlay"))
        overlay->showOverlay (std::make_shared<PluginSelectorComponent> (commonObjects), "Select Plugin", {}, true, true,
                              korvel::PageOverlayComponent::queued, {});
}

void HostControlsComponent::openPluginWindow()
{
    // The application's editor is the one whose processor is the host; its graph holds the instrument.
    auto* editor = findParentComponentOfClass<juce::AudioProcessorEditor>();
    auto* host = editor != nullptr ? dynamic_cast<MidiHostPluginAudioProcessor*> (editor->getAudioProcessor()) : nullptr;
    if (host == nullptr || host->pluginGraph == nullptr)
        return;

    auto& pluginGraph = *host->pluginGraph;
    auto* node = pluginGraph.graph.getNodeForId (juce::AudioProcessorGraph::NodeID (PluginGraph::instrumentNodeId));
    if (node == nullptr)
        return;

    // The window for the instrument node is raised and focused; a null window is ignored.
    if (auto* window = pluginGraph.getOrCreateWindowFor (node, PluginWindow::Type::normal))
        window->toFront (true);
}

//==============================================================================
void HostControlsComponent::launchSaveDialog()
{
    // No overwrite question from the dialog: it would ask about the name as typed, before the extension is added;
    // savePreset asks about the file it will really replace.
    launchDialog ("Save Preset", juce::FileBrowserComponent::saveMode, &HostControlsComponent::savePreset);
}

void HostControlsComponent::launchOpenDialog()
{
    launchDialog ("Open Preset", juce::FileBrowserComponent::openMode, &HostControlsComponent::openPreset);
}

void HostControlsComponent::launchDialog (const juce::String& title, int mode, void (HostControlsComponent::*onChosen) (const juce::File&))
{
    Presets::prepareFolder();
    // The chooser is kept in a member because it has to stay alive until launchAsync's callback
    // has run; a new launch replaces the old one.
    fileChooser = std::make_unique<juce::FileChooser> (title, Presets::getInitialFile(), Presets::filePattern);

    juce::Component::SafePointer<HostControlsComponent> self (this);
    // A cancelled dialog gives an empty path, which is not passed on; onChosen is a
    // member-function pointer, so saving and opening share this launcher.
    fileChooser->launchAsync (mode | juce::FileBrowserComponent::canSelectFiles, [self, onChosen] (const juce::FileChooser& chooser)
    {
        const auto chosen = chooser.getResult();
        if (self != nullptr && chosen.getFullPathName().isNotEmpty())
            (self.getComponent()->*onChosen) (chosen);
    });
}

MidiHostPluginAudioProcessor* HostControlsComponent::findProcessor() const
{
    return commonObjects != nullptr ? commonObjects->getObject<MidiHostPluginAudioProcessor> ("BaseProcessor") : nullptr;
}

void HostControlsComponent::savePreset (const juce::File& chosen)
{
    // The existence check uses the name with the preset extension, which is the file that will
    // actually be written.
    const auto file = Presets::withPresetExtension (chosen);
    if (! file.existsAsFile())
    {
        writePreset (file);
        return;
    }

    juce::Component::SafePointer<HostControlsComponent> self (this);
    // The question answers later, so the bar is reached through a SafePointer and writes only if
    // it still exists.
    askToReplace (file, [self, file]
    {
        if (self != nullptr)
            self->writePreset (file);
    });
}

void HostControlsComponent::writePreset (const juce::File& file)
{
    if (auto* processor = findProcessor())
    {
        juce::String note;
        // A failure message is shown first, then any remark Presets::write left in note.
        const auto written = Presets::write (*processor, file, &note);
        showFailure (written);
        if (note.isNotEmpty())
            showMessage (note);
    }
}

void HostControlsComponent::openPreset (const juce::File& chosen)
{
    // With no processor registered, loading does nothing and shows nothing.
    if (auto* processor = findProcessor())
        showFailure (Presets::read (*processor, chosen));
}

void HostControlsComponent::showFailure (const juce::Result& result)
{
    if (result.failed())
        showMessage (result.getErrorMessage());
}

void HostControlsComponent::showMessage (const juce::String& text)
{
    // The flash component is preferred; the alert window is used only when the registry holds
    // none.
    if (auto* flash = commonObjects->getObject<korvel::FlashComponent> ("FlashComponent"))
        flash->flashMessageAfterCurrent (text, 3);
    else
        juce::AlertWindow::showMessageBoxAsync (juce::MessageBoxIconType::WarningIcon, "QuellGrade", text, {}, this);
}

void HostControlsComponent::askToReplace (const juce::File& file, std::function<void()> onYes)
{
    const auto question = file.getFileName() + " already exists. Replace it?";

    if (auto* flash = commonObjects->getObject<korvel::FlashComponent> ("FlashComponent"))
    {
        // The text names only the file: the path tells apart saves over files of the same name in other folders.
        flash->showOkCancelBox (question, [onYes] (bool ok) { if (ok) onYes(); }, file.getFullPathName());
        return;
    }

    // The callback gets a nonzero answer only for "Replace", so cancelling or dismissing the box
    // leaves the file as it was.
    juce::AlertWindow::showOkCancelBox (juce::MessageBoxIconType::QuestionIcon, "Save Preset", question, "Replace", "Cancel", this,
                                        juce::ModalCallbackFunction::create ([onYes] (int answer) { if (answer != 0) onYes(); }));
}
