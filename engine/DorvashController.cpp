#include "DorvashController.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"

DorvashController::DorvashController (korvel::CommonObjects* objects)
    : korvel::Module (objects)
{
    if (commonObjects != nullptr)
        scale = commonObjects->getObject<korvel::ScaleWithListener> ("ScaleModel");

    addParameter (modules::MODULE_MIDI_OPTIONS, params::DARAZ_CONTROLLER_ENABLED,
                  [this] (juce::var value, bool) { enabled.store ((bool) value, std::memory_order_relaxed); });
}

DorvashController::~DorvashController() = default;

void DorvashController::processIncomingMidi (const juce::MidiBuffer& midi)
{
    if (! isActive() || midi.isEmpty())
        return;

    // The transposition counts from its controller's place among the messages on its sample.
    int rank = 0, lastPosition = -1;
    for (const auto metadata : quellgrade::MidiEvents (midi))
    {
        const quellgrade::MidiEventView event (metadata);
        rank = event.position == lastPosition ? rank + 1 : 0;
        lastPosition = event.position;
        if (! event.isController())
            continue;

        const int number = event.data1();
        const int value = event.data2();

        if (number >= firstDetuneControllerNumber && number <= firstDetuneControllerNumber + 11)
        {
            toMessageThread.setTuningValue (*scale, number - firstDetuneControllerNumber, (float) (value - centreValue));
        }
        else if (number == resetControllerNumber)
        {
            if (value == resetControllerValue)
                toMessageThread.resetScale (*scale);
        }
        else if (number == transpositionControllerNumber)
        {
            if (value >= centreValue - 11 && value <= centreValue + 11)
                toMessageThread.writeParameter (*this, modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION,
                                                value - centreValue, event.position, rank);
        }
    }
}
