#include "DegreesAheadOfTree.h"
#include <cmath>

namespace
{
// A reset writes every degree.
bool isDegreeWrite (const MessageThreadQueue::Request& r) noexcept
{
    using Op = MessageThreadQueue::Request::Op;
    return (r.op == Op::tuningValue || r.op == Op::tuningEnabled || r.op == Op::resetScale) && r.scale != nullptr;
}

// As the tuning parameters hold it.
float inTuningRange (float cents) noexcept
{
    return juce::jlimit (-korvel::Scale::maxDetuneCents, korvel::Scale::maxDetuneCents, cents);
}
} // namespace

void DegreesAheadOfTree::requestQueued (const MessageThreadQueue::Request& r, bool coalesced) noexcept
{
    using Op = MessageThreadQueue::Request::Op;
    if (isDegreeWrite (r) && ! coalesced)
        degreeWritesQueued.fetch_add (1, std::memory_order_relaxed);

    if (r.op == Op::tuningValue && r.scale != nullptr)
    {
        const auto cents = inTuningRange (r.cents);
        takeDegreeAhead (*r.scale, r.degree, &cents, nullptr, coalesced);
    }
    else if (r.op == Op::tuningEnabled && r.scale != nullptr)
    {
        takeDegreeAhead (*r.scale, r.degree, nullptr, &r.flag, coalesced);
    }
    else if (r.op == Op::resetScale && r.scale != nullptr)
    {
        // Every degree as the loaded scale has it, so what comes after the reset acts on that. A reset that moves
        // the root files them elsewhere: it is played once the tree has it.
        if (r.scale->getRootAfterResetRealtime() == r.scale->getRootRealtime())
            for (int degree = 0; degree < 12; ++degree)
            {
                float cents = 0.0f;
                bool enabled = true;
                r.scale->readResetDegreeRealtime (degree, cents, enabled);
                cents = inTuningRange (cents);
                takeDegreeAhead (*r.scale, degree, &cents, &enabled, coalesced);
            }
    }
}

void DegreesAheadOfTree::requestRun (const MessageThreadQueue::Request& r) noexcept
{
    // The queue writes a degree into the tree before it reports the run as done.
    if (isDegreeWrite (r))
        degreeWritesRun.fetch_add (1, std::memory_order_release);
}

void DegreesAheadOfTree::takeDegreeAhead (const korvel::ScaleWithListener& source, int degree, const float* cents, const bool* enabled, bool coalesced) noexcept
{
    // The source counts degrees from its root; the tree, and so this, keeps pitch classes.
    const int pitchClass = (int) PlayedTuning::degreeOf (source.getRootRealtime() + degree, 0);
    const int root = scale.getRootRealtime();
    auto& a = ahead[(size_t) pitchClass];

    if (a.root != root)
        a.hasDetune = a.hasEnabled = false;
    a.root = root;

    // One more write on its way, unless this one took the place of a write still waiting. With nothing held, the
    // write this one is, or replaced, is the one to wait for.
    auto hold = [coalesced] (bool& has, bool held, juce::uint32& since, juce::uint32& writes, juce::uint32 writesNow)
    {
        if (! has || ! held)
        {
            since = writesNow;
            writes = 1;
        }
        else if (! coalesced)
        {
            ++writes;
        }
        has = true;
    };

    if (cents != nullptr)
    {
        hold (a.hasDetune, detuneAhead (a, pitchClass), a.detuneSince, a.detuneWrites, scale.getTuningWritesRealtime (pitchClass));
        a.detune = *cents;
    }
    if (enabled != nullptr)
    {
        hold (a.hasEnabled, enabledAhead (a, pitchClass), a.enabledSince, a.enabledWrites, scale.getEnabledWritesRealtime (pitchClass));
        a.enabled = *enabled;
    }
}

bool DegreesAheadOfTree::detuneAhead (const Ahead& a, int pitchClass) const noexcept
{
    const float shown = scale.getTuningValueRealtime ((int) PlayedTuning::degreeOf (pitchClass, a.root));
    return a.hasDetune && degreeWritesOnTheirWay() && Ahead::waiting (a.detuneSince, a.detuneWrites, scale.getTuningWritesRealtime (pitchClass),
                                          std::abs (shown - a.detune) < 0.01f);
}

bool DegreesAheadOfTree::enabledAhead (const Ahead& a, int pitchClass) const noexcept
{
    const bool shown = scale.isTuningEnabledRealtime ((int) PlayedTuning::degreeOf (pitchClass, a.root));
    return a.hasEnabled && degreeWritesOnTheirWay() && Ahead::waiting (a.enabledSince, a.enabledWrites, scale.getEnabledWritesRealtime (pitchClass),
                                           shown == a.enabled);
}

void DegreesAheadOfTree::readAhead (const korvel::ScaleWithListener& source, int degree, float& cents, bool& enabled) const noexcept
{
    const int pitchClass = (int) PlayedTuning::degreeOf (source.getRootRealtime() + degree, 0);
    const auto& a = ahead[(size_t) pitchClass];
    if (a.root != scale.getRootRealtime())
        return;

    if (detuneAhead (a, pitchClass))
        cents = a.detune;
    if (enabledAhead (a, pitchClass))
        enabled = a.enabled;
}

void DegreesAheadOfTree::overlay (PlayedTuning& t) noexcept
{
    for (size_t p = 0; p < ahead.size(); ++p)
    {
        auto& a = ahead[p];
        if (! (a.hasDetune || a.hasEnabled))
            continue;

        const auto degree = PlayedTuning::degreeOf ((int) p, t.root);
        const bool rootMoved = a.root != t.root;

        if (a.hasDetune && (rootMoved || ! detuneAhead (a, (int) p)))
            a.hasDetune = false;
        if (a.hasEnabled && (rootMoved || ! enabledAhead (a, (int) p)))
            a.hasEnabled = false;

        if (a.hasDetune)
            t.detune[degree] = a.detune;
        if (a.hasEnabled)
            t.enabled[degree] = a.enabled;
    }
}
