/*
 * Takes note-ons in one octave, and optionally one channel, out of each audio block and applies
 * the shared toggle rule to the matching scale degree, queueing the writes for the message thread.
 * The octave, channel and on/off settings arrive through parameter callbacks into atomics. The
 * block reads them once. The scale comes from the common objects, and without it nothing is taken
 * out.
 */
#include "MidiTriggerFilter.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"
#include "MidiLearnFilter.h"

MidiTriggerFilter::MidiTriggerFilter (korvel::CommonObjects* objects)
    : korvel::Module (objects)
{
    if (commonObjects != nullptr)
        scale = commonObjects->getObject<korvel::ScaleWithListener> ("ScaleModel");

    output.ensureSize ((size_t) quellgrade::reservedBlockBytes);

    const auto options = modules::MODULE_MIDI_OPTIONS;
    addParameter (options, params::MIDI_TRIGGER_OCTAVE, [this] (juce::var v, bool) { triggerOctave.store ((int) v); });
    addParameter (options, params::MIDI_TRIGGER_ENABLED, [this] (juce::var v, bool) { enabled.store ((bool) v); });
    addParameter (options, params::MIDI_TRIGGER_CHANNEL, [this] (juce::var v, bool) { triggerChannel.store ((int) v); });
}

MidiTriggerFilter::~MidiTriggerFilter() = default;

bool MidiTriggerFilter::isTriggerNote (const juce::MidiMessageMetadata& metadata, int octave, int channel) noexcept
{
    const quellgrade::MidiEventView event (metadata);
    if (! event.isNoteOn())
        return false;

    // A negative channel accepts every channel. Otherwise the setting is zero-based against the
    // event's one-based channel, so a setting of 0 matches MIDI channel 1.
    if (channel >= 0 && channel != event.channel() - 1)
        return false;

    // With the default octave 8, note numbers 96 to 107 match, since 96 / 12 = 8 and 108 / 12 = 9.
    return event.data1() / 12 == octave;
}

void MidiTriggerFilter::processIncomingMidi (juce::MidiBuffer& midi, TakenMessages* taken)
{
    if (scale == nullptr || ! isEnabled())
        return;

    // One reading of the settings for the whole block.
    const int octave = triggerOctave.load (std::memory_order_relaxed);
    const int channel = triggerChannel.load (std::memory_order_relaxed);

    quellgrade::takeOut (midi, output, taken, [&] (const juce::MidiMessageMetadata& metadata)
    {
        if (! isTriggerNote (metadata, octave, channel))
            return false;

        // Counted up from the root also below it: with root D, the C and C# of octave 0 are degrees 10 and 11.
        const int degree = ((metadata.data[1] - scale->getRootRealtime()) % 12 + 12) % 12;
        MidiLearnFilter::applyToggleRule (*scale, degree, toMessageThread);
        return true;
    });
}
