/*
 * Turns a stored pitch-bend range into semitones: numbers are cut to whole and held to 1..48, text
 * counts only when it reads as a plain decimal, and anything else gives 0, the standard range.
 */
#include "PitchBendRange.h"

#include <cmath>

namespace quellgrade
{
namespace
{
int clampSemitones (double n)
{
    // NaN or an infinity gives 0, not an end of the range.
    if (! std::isfinite (n))
        return 0;
    // Truncated, then held: 2.9 gives 2, 0.5 gives 1, 100 gives 48.
    return (int) juce::jlimit (1.0, (double) maxPitchBendSemitones, std::trunc (n));
}

/** An optional sign, digits, and at most one decimal point with digits after it: what a person types. */
bool isPlainNumber (const juce::String& text)
{
    auto t = text;
    if (t.startsWithChar ('+') || t.startsWithChar ('-'))
        t = t.substring (1);
    const auto point = t.indexOfChar ('.');
    const auto whole = point < 0 ? t : t.substring (0, point);
    // With no point the fraction stands as "0" and passes; "3." and ".5" fail on an empty part.
    const auto fraction = point < 0 ? juce::String ("0") : t.substring (point + 1);
    return whole.isNotEmpty() && whole.containsOnly ("0123456789")
        && fraction.isNotEmpty() && fraction.containsOnly ("0123456789");
}
} // namespace

int pitchBendRangeSemitones (const juce::var& value)
{
    if (value.isInt() || value.isInt64() || value.isDouble())
        return clampSemitones ((double) value);

    if (! value.isString())
        return 0;

    const auto text = value.toString().trim();
    return isPlainNumber (text) ? clampSemitones (text.getDoubleValue()) : 0;
}
} // namespace quellgrade
