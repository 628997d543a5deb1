#include "FileSaveNameSelection.h"

#include <RealFolders.h>
#include <ScaleController.h>
#include <ScaleWithListener.h>

namespace
{
juce::String alreadyExists (const juce::String& name)
{
    return "'" + name + "' already exists";
}
} // namespace

FileSaveNameSelection::FileSaveNameSelection (korvel::CommonObjects* objects)
    : saveButton (objects, false), registry (objects)
{
    addAndMakeVisible (titleLabel);
    titleLabel.setText ("Scale Name", juce::dontSendNotification);

    addAndMakeVisible (nameBox);
    nameBox.setEditable (true, false, false);
    nameBox.setColour (juce::Label::backgroundColourId, juce::Colours::lightgrey);
    nameBox.setColour (juce::Label::textColourId, juce::Colours::black);

    addAndMakeVisible (saveButton);
    saveButton.setButtonText ("Save Scale");
    saveButton.setClickingTogglesState (false);
    juce::WeakReference<FileSaveNameSelection> weak (this);
    saveButton.onClick = [weak]
    {
        if (auto* self = weak.get())
            self->saveClicked();
    };
}

void FileSaveNameSelection::open (korvel::CommonObjects* registry)
{
    auto* overlay = registry != nullptr ? registry->getObject<korvel::PageOverlayComponent> ("PageOverlay") : nullptr;
    if (overlay == nullptr)
        return;
    overlay->showOverlay (std::make_shared<FileSaveNameSelection> (registry), "Save Scale", {}, true, true,
                          korvel::PageOverlayComponent::queued, { 0, 0, 300, 100 });
}

void FileSaveNameSelection::resized()
{
    auto area = getLocalBounds().reduced (40, 10);
    titleLabel.setBounds (area.removeFromTop (29));
    nameBox.setBounds (area.removeFromTop (29));
    saveButton.setBounds (area.removeFromBottom (29));
}

void FileSaveNameSelection::flash (const juce::String& text, int seconds) const
{
    // Each message answers the user's "Save": a refusal or a failure must not be dropped for a hint on screen.
    if (auto* layer = registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr)
        layer->flashMessageAfterCurrent (text, seconds);
}

void FileSaveNameSelection::saveClicked()
{
    if (saving)
        return; // one save at a time, or a double click would append the scale twice

    const auto name = nameBox.getText().trim();
    if (name.isEmpty())
    {
        flash ("Enter a name", 2);
        return;
    }

    auto* controller = registry != nullptr ? registry->getObject<korvel::ScaleController> ("ScaleController") : nullptr;
    auto* model = registry != nullptr ? registry->getObject<korvel::ScaleWithListener> ("ScaleModel") : nullptr;
    if (controller == nullptr || model == nullptr || registry->getObject<void> ("FlashComponent") == nullptr)
        return;

    for (auto& scale : controller->getAvailableScales())
    {
        if (scale.name == name)
        {
            flash (alreadyExists (name), 2);
            return;
        }
    }

    saving = true;
    juce::WeakReference<FileSaveNameSelection> weak (this);
    juce::MessageManager::callAsync ([weak, name]
    {
        if (auto* self = weak.get())
            self->save (name);
    });
}

void FileSaveNameSelection::save (const juce::String& name)
{
    auto* controller = registry->getObject<korvel::ScaleController> ("ScaleController");
    auto* model = registry->getObject<korvel::ScaleWithListener> ("ScaleModel");
    if (controller == nullptr || model == nullptr || registry->getObject<void> ("FlashComponent") == nullptr)
    {
        saving = false;
        return;
    }

    // The scale goes to the file under its new name; the live scale takes the name only once it is saved, so a
    // failed save leaves no scale named after something that does not exist.
    korvel::Scale toSave (*model);
    toSave.chosenRoot = model->chosenRoot;
    toSave.name = name;
    // The list checked at the click may be older than the file, which other programs write too: the name is
    // checked again against the file, within the write's own lock.
    const auto file = korvel::getUserScalesFile();
    bool nameTaken = false;
    const auto result = controller->saveNewScale (file, toSave, nameTaken);
    controller->loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), file);

    if (result.failed())
    {
        saving = false;
        if (nameTaken)
            flash (alreadyExists (name), 2);
        else
            flash ("Couldn't save scale: " + result.getErrorMessage(), 3);
        return;
    }

    model->setName (name);
    flash ("Current scale saved as: " + name, 3);

    juce::Component::SafePointer<FileSaveNameSelection> self (this);
    if (auto* overlay = registry->getObject<korvel::PageOverlayComponent> ("PageOverlay"))
        overlay->dismissSelf (this);
    if (self != nullptr)
        saving = false;
}
