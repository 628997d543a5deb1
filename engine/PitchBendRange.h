#pragma once

#include <juce_core/juce_core.h>

namespace quellgrade
{
/** The largest pitch-bend range, in semitones either way, that can be chosen. */
constexpr int maxPitchBendSemitones = 48;

/** How a stored "PITCH_BEND_RANGE" value is understood, by the engine and by the Settings page alike, so the two
    never disagree: 0 for the standard range ("STD", and anything that is not a number), otherwise the number of
    semitones, a fraction cut off and the result held to 1..48. A preset or another version may have stored any
    text or number here. */
int pitchBendRangeSemitones (const juce::var& value);
} // namespace quellgrade
