#pragma once

#include <array>
#include <cmath>
#include <cstddef>
#include <cstring>

/**
    The degrees' tunings as one block plays them: the live scale, overlaid with host automation that the tree has not
    taken yet and with the filters' changes on their way to it.
*/
struct PlayedTuning
{
    int root = 0;
    std::array<float, 12> detune {};
    std::array<bool, 12> enabled {};

    // A note's degree counted up from the root, 0..11 also below the root. Asked for every bend: the usual case, a
    // note at or above the root, takes one unsigned remainder.
    static size_t degreeOf (int note, int root) noexcept
    {
        const int above = note - root;
        return above >= 0 ? (size_t) ((unsigned) above % 12u) : (size_t) ((above % 12 + 12) % 12);
    }

    float ofNote (int note) const noexcept { return ofDegree (degreeOf (note, root)); }
    float ofDegree (size_t degree) const noexcept { return enabled[degree] ? detune[degree] : 0.0f; }

    /** A degree plays at most `most` cents either way, the reach of the tuning parameters; a value of no meaning
        (NaN) plays untuned. The tree may hold a position beyond its range, written there directly, up to an infinite
        tuning, and a bend cannot follow such a degree into its neighbours' semitones. */
    void keepWithin (float most) noexcept
    {
        for (auto& cents : detune)
            cents = std::isnan (cents) ? 0.0f : (cents < -most ? -most : (cents > most ? most : cents));
    }

    bool sameAs (const PlayedTuning& other) const noexcept
    {
        // Bit for bit, so a NaN read from a damaged file does not count as a change in every block.
        return root == other.root && enabled == other.enabled
            && std::memcmp (detune.data(), other.detune.data(), sizeof (float) * detune.size()) == 0;
    }
};
