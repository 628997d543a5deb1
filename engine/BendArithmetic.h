#pragma once

#include "PlayedTuning.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <cmath>

/**
    The bend arithmetic: the cents a note's bend moves it by under a tuning and a wheel, and the wheel value that
    stands for those cents over the bend range in force. Holds the range (its span in cents, and its scale both ways,
    worked out as it changes rather than for every wheel and bend). The engine sets the span as it takes the settings at
    a block's start, on the audio thread (in the constructor before any block); the mono voice and the MPE slots read
    it there.
*/
class BendArithmetic
{
public:
    /** Truncation toward zero that stays defined for values no int can hold (a tuning read from a damaged file). */
    static int truncate (float x) noexcept
    {
        if (std::isnan (x))
            return 0;
        return (int) juce::jlimit (-1.0e9f, 1.0e9f, x);
    }

    /** The bend range's span in cents; answers whether it changed. */
    bool setSpan (int span) noexcept
    {
        const bool changed = span != pitchBendSpan;
        pitchBendSpan = span;
        wheelStepsPerCent = 16383.0f / (float) pitchBendSpan;
        centsPerWheelStep = (float) ((double) pitchBendSpan / 16383.0);
        return changed;
    }

    int span() const noexcept { return pitchBendSpan; }

    /** The cents note noteNumber is bent by, with a wheel of `cents` folded into the tuning. */
    float bendCents (const PlayedTuning& tuned, int noteNumber, int cents) const noexcept
    {
        const int q = cents / 100;
        const int r = cents - 100 * q;
        const int n = noteNumber + q;
        // Worked out for every wheel a note hears: the degree of n once, its neighbour's from it.
        const auto degree = PlayedTuning::degreeOf (n, tuned.root);
        const float atN = tuned.ofDegree (degree);

        if (r == 0)
            return atN + (float) cents;

        const int s = r > 0 ? 1 : -1;
        const float atNeighbour = tuned.ofDegree (s > 0 ? (degree == 11 ? 0 : degree + 1) : (degree == 0 ? 11 : degree - 1));
        float k = (s > 0 ? atNeighbour : atN) + 100.0f; // the higher of n and n + s
        k = k - (s > 0 ? atN : atNeighbour);
        k = k / 100.0f;
        k = k * (float) std::abs (r);
        const int kInt = truncate (k);

        return (atN + (float) (100 * q)) + (float) (s * kInt);
    }

    /** The wheel value (0..16383) of a bend. */
    int wheelValue (float bendCents) const noexcept
    {
        const float b = (float) truncate (bendCents);
        const double scaled = (double) (b * wheelStepsPerCent) + 8192.0;
        return (int) juce::jlimit (0.0, 16383.0, scaled);
    }

    /** The cents a wheel value stands for. */
    int wheelToCents (int value14) const noexcept
    {
        const int w = value14 - 8192;
        return truncate ((float) w * centsPerWheelStep);
    }

    /** MPE's master channel bends every note of the zone over two semitones either way, its standard range, which the
        engine never changes. */
    static constexpr int masterSpan = 400;

    /** The wheel value (0..16383) of a bend on MPE's master channel. */
    static int masterWheelValue (float bendCents) noexcept
    {
        const double scaled = (double) truncate (bendCents) * (16383.0 / masterSpan) + 8192.0;
        return (int) juce::jlimit (0.0, 16383.0, scaled);
    }

    /** The cents a wheel value on MPE's master channel stands for. */
    static float masterWheelCents (int value14) noexcept
    {
        return (float) ((double) (value14 - 8192) * masterSpan / 16383.0);
    }

    juce::MidiMessage makePitchWheel (int channel, float bendCents) const noexcept
    {
        const int v = wheelValue (bendCents);
        const int ch = juce::jlimit (1, 16, channel);
        return juce::MidiMessage (0xe0 + ch - 1, v & 0x7f, v >> 7);
    }

private:
    int pitchBendSpan = 400;
    float wheelStepsPerCent = 16383.0f / 400.0f, centsPerWheelStep = (float) (400.0 / 16383.0);
};
