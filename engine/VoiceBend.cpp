#include "VoiceBend.h"

void VoiceBend::wheelMoved (int channel, int value14, const juce::MidiMessage& note) noexcept
{
    // Every channel's wheel is kept, so that a note starts with its channel's wheel where the player holds it, one
    // moved before the first note included. The voice follows the wheel of the channel it sounds on, as an instrument
    // bends a note with its own channel's wheel; while none sounds, that of the last note's channel.
    wheels.playerMoved (channel, value14);
    if (channel == (engineMessages::isSounding (note) ? note.getChannel() : lastChannel))
    {
        voiceWheel = value14;
        pitchWheelCents = (float) bendArithmetic.wheelToCents (voiceWheel);
    }
}
