/*
 * Acts on each block's controller messages for the hardware layout and leaves the block unchanged:
 * detune and reset controllers queue writes to the scale, and the transposition controller queues
 * a parameter write, all through toMessageThread for the message thread. Nothing is done unless
 * the scale was found among the common objects and the enable parameter is on. Each transposition
 * write carries its sample position and its rank among the messages on that sample; SampleRanks
 * counts these in one pass alongside the main loop.
 */
#include "DorvashController.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"

namespace
{
// The transposition counts from its controller's place among the messages on its sample: how many come ahead of it
// there, counted only as such a controller comes, on from the last one counted.
struct SampleRanks
{
    quellgrade::MidiEvents::Iterator counted; // the first message not counted yet
    int position = -1;
    int ahead = 0; // of the counted ones, those on `position`

    // Calls must follow the messages' order. For example, with three messages on sample 0 and the
    // controller third, the loop leaves ahead at 2, so the rank is 2.
    int of (quellgrade::MidiEvents::Iterator message, int messagePosition) noexcept
    {
        for (; counted != message; ++counted)
        {
            const int p = (*counted).samplePosition;
            ahead = p == position ? ahead + 1 : 1;
            position = p;
        }
        const int rank = position == messagePosition ? ahead : 0;
        ahead = rank + 1;
        position = messagePosition;
        ++counted;
        return rank;
    }
};
} // namespace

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

    const quellgrade::MidiEvents events (midi);
    SampleRanks ranks { events.begin() };
    for (auto it = events.begin(); it != events.end(); ++it)
    {
        const auto metadata = *it;
        const quellgrade::MidiEventView event (metadata);
        if (! event.isController())
            continue;

        const int number = event.data1();
        const int value = event.data2();

        if (number >= firstDetuneControllerNumber && number <= firstDetuneControllerNumber + 11)
        {
            // The degree is the offset from the first detune controller and the cents are the
            // offset from the centre value: controller 105 at value 70 detunes degree 3 by +6.
            toMessageThread.setTuningValue (*scale, number - firstDetuneControllerNumber, (float) (value - centreValue));
        }
        else if (number == resetControllerNumber)
        {
            if (value == resetControllerValue)
                toMessageThread.resetScale (*scale);
        }
        else if (number == transpositionControllerNumber)
        {
            // Only values 53 to 75 pass, giving a transposition of -11 to +11; other values are
            // dropped.
            if (value >= centreValue - 11 && value <= centreValue + 11)
                toMessageThread.writeParameter (*this, modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION,
                                                value - centreValue, event.position, ranks.of (it, event.position));
        }
    }
}
