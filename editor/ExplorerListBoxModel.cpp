#include "ExplorerListBoxModel.h"

#include <Definitions.h>
#include <InputGate.h>
#include <RealFolders.h>
#include <ScaleController.h>

ExplorerListBoxModel::ExplorerListBoxModel (korvel::CommonObjects* objects)
    : korvel::BaseComponent (objects),
      registry (objects),
      listBox ({}, this)
{
    addAndMakeVisible (listBox);
    listBox.setRowHeight (rowHeight);

    addParameter (modules::MODULE_SCALE, params::CHOSEN_ROOT, [this] (juce::var value, bool)
    {
        chosenRoot = (int) value;
        copyScalesFromController();
    });

    if (auto* controller = registry != nullptr ? registry->getObject<korvel::ScaleController> ("ScaleController") : nullptr)
    {
        juce::Component::SafePointer<ExplorerListBoxModel> weak (this);
        controller->onScalesChanged = [weak]
        {
            if (auto* self = weak.getComponent())
                self->copyScalesFromController();
        };
    }
}

ExplorerListBoxModel::~ExplorerListBoxModel()
{
    cancelPendingUpdate();
}

void ExplorerListBoxModel::copyScalesFromController()
{
    auto* controller = registry != nullptr ? registry->getObject<korvel::ScaleController> ("ScaleController") : nullptr;
    if (controller == nullptr)
        return;

    // Every copy, after a save or a delete too, shows the scales on the root the rest of the page uses.
    scales = controller->getAvailableScales();
    for (auto& scale : scales)
        scale.setChosenRoot (chosenRoot);

    showCurrentScale (currentScaleName);
}

int ExplorerListBoxModel::getNumRows()
{
    return scales.size();
}

int ExplorerListBoxModel::placeAmongUserScales (int row) const
{
    if (! juce::isPositiveAndBelow (row, scales.size()) || ! scales.getReference (row).isUserScale)
        return -1;

    int place = 0;
    for (int i = 0; i < row; ++i)
        if (scales.getReference (i).isUserScale)
            ++place;
    return place;
}

juce::Component* ExplorerListBoxModel::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    if (! juce::isPositiveAndBelow (row, scales.size()))
    {
        // The list box hands over a row past the list's end after the list shrank: it shows nothing.
        delete existing;
        return nullptr;
    }

    const auto& scale = scales.getReference (row);
    auto* rowComponent = dynamic_cast<ExplorerListBoxModelRow*> (existing);
    if (rowComponent == nullptr)
    {
        delete existing;
        rowComponent = new ExplorerListBoxModelRow (registry, scale);
        juce::Component::SafePointer<ExplorerListBoxModel> weak (this);
        rowComponent->onDeleteClicked = [weak] (const korvel::Scale& shown, int place)
        {
            if (auto* self = weak.getComponent())
                self->askToDelete (shown, place);
        };
    }

    rowComponent->showScale (scale, placeAmongUserScales (row), row == selectedRow);
    return rowComponent;
}

void ExplorerListBoxModel::selectedRowsChanged (int lastRowSelected)
{
    if (! onScaleChosen)
        return;

    selectedRow = lastRowSelected;
    listBox.updateContent();

    // A click reaches listBoxItemClicked right after this, in the same call: the row is applied there, once.
    pendingSelection = lastRowSelected;
    triggerAsyncUpdate();
}

void ExplorerListBoxModel::listBoxItemClicked (int row, const juce::MouseEvent&)
{
    cancelPendingUpdate();
    if (! onScaleChosen)
        return;

    selectedRow = row;
    listBox.updateContent();
    chooseRow (row);
}

void ExplorerListBoxModel::handleAsyncUpdate()
{
    chooseRow (pendingSelection);
}

void ExplorerListBoxModel::chooseRow (int row)
{
    if (onScaleChosen && juce::isPositiveAndBelow (row, scales.size()))
        onScaleChosen (scales.getReference (row));
}

void ExplorerListBoxModel::showCurrentScale (const juce::String& name)
{
    const bool nameChanged = name != currentScaleName;
    currentScaleName = name;

    int row = -1;
    for (int i = 0; i < scales.size(); ++i)
        if (scales.getReference (i).name == name)
            row = i;
    selectedRow = row;

    // Show the row above too, so the highlighted one is never hidden under the list's top edge.
    if (row >= 0 && nameChanged)
        listBox.scrollToEnsureRowIsOnscreen (row > 0 ? row - 1 : 0);

    listBox.updateContent();
    listBox.repaint();
}

void ExplorerListBoxModel::resized()
{
    listBox.setBounds (getLocalBounds());
}

void ExplorerListBoxModel::flash (const juce::String& text) const
{
    // Only failures come here: they wait for a message on screen rather than being dropped for it.
    if (auto* layer = registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr)
        layer->flashMessageAfterCurrent (text, 3);
}

void ExplorerListBoxModel::askToDelete (const korvel::Scale& scale, int place)
{
    auto* layer = registry != nullptr ? registry->getObject<korvel::FlashComponent> ("FlashComponent") : nullptr;
    if (layer == nullptr || place < 0)
        return;

    // The answer deletes what was asked about, whatever the rows show by the time it comes.
    juce::Component::SafePointer<ExplorerListBoxModel> weak (this);
    const auto name = scale.name;
    layer->showOkCancelBox ("Remove '" + name + "' permanently?", [weak, name, place] (bool ok)
    {
        if (auto* self = weak.getComponent(); self != nullptr && ok)
            self->deleteUserScale (name, place);
    });
}

void ExplorerListBoxModel::deleteUserScale (const juce::String& name, int place)
{
    auto* controller = registry != nullptr ? registry->getObject<korvel::ScaleController> ("ScaleController") : nullptr;
    if (controller == nullptr)
        return;

    const auto result = removeUserScale (korvel::getUserScalesFile(), name, place);

    juce::Component::SafePointer<ExplorerListBoxModel> self (this);
    reloadScales();

    if (self != nullptr && result.failed())
        flash ("Couldn't delete '" + name + "': " + result.getErrorMessage());
}

void ExplorerListBoxModel::reloadScales()
{
    auto* controller = registry != nullptr ? registry->getObject<korvel::ScaleController> ("ScaleController") : nullptr;
    if (controller == nullptr)
        return;

    const auto file = korvel::getUserScalesFile();
    juce::Component::SafePointer<ExplorerListBoxModel> self (this);
    controller->loadAvailableScales (korvel::ScaleController::parseBuiltInScales(), file);
    // Without the file the controller reports no change, but its list lost every user scale: show that list.
    if (self != nullptr && ! file.existsAsFile())
        copyScalesFromController();
}

juce::Result ExplorerListBoxModel::removeUserScale (const juce::File& file, const juce::String& name, int place)
{
    if (! file.existsAsFile())
        return juce::Result::ok();

    // Every process that writes the file takes this lock, so no writer's scale is lost between our read and our
    // write.
    juce::InterProcessLock lock (korvel::ScaleController::userScalesLockNameFor (file));
    if (! lock.enter (korvel::ScaleController::userScalesLockTimeoutMs))
        return juce::Result::fail ("another program is writing the scale list");

    juce::MemoryBlock bytes;
    if (korvel::InputGate::readFile (file, bytes).failed())
        return juce::Result::fail ("the scale list could not be read");

    juce::var parsed;
    const auto parseResult = korvel::InputGate::parseJson (bytes.getData(), bytes.getSize(), parsed);
    auto* list = parseResult.wasOk() ? parsed.getArray() : nullptr;
    if (list == nullptr)
        return juce::Result::fail ("the scale list file holds no list of scales");

    // The controller lists the readable entries in file order; the place counts those only.
    int readable = 0;
    for (int i = 0; i < list->size(); ++i)
    {
        const auto& element = list->getReference (i);
        if (! korvel::Scale::isReadable (element))
            continue;
        if (readable++ != place)
            continue;
        if (korvel::Scale (element, true).name != name)
            break;

        auto remaining = *list;
        remaining.remove (i);
        return korvel::ScaleController::writeUserScales (file, remaining);
    }

    return juce::Result::fail ("the scale list has changed since it was shown");
}
