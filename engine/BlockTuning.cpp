#include "BlockTuning.h"
#include "ApplicationDefinitions.h"

BlockTuning::BlockTuning (korvel::ScaleWithListener& liveScale, korvel::KorvelParameters* parameters)
    : scale (liveScale), parameterRegistry (parameters)
{
    if (parameterRegistry == nullptr)
        return;
    for (size_t p = 0; p < 12; ++p)
    {
        tuningParameters[p] = parameterRegistry->getAudioProcessorParameter (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[(int) p]);
        toggleParameters[p] = parameterRegistry->getAudioProcessorParameter (modules::MODULE_SCALE, korvel::ScaleWithListener::TOGGLE_PARAMETER_NAMES[(int) p]);
    }
}

BlockTuning::~BlockTuning()
{
    for (int i = scale.changeListeners.size(); --i >= 0;)
        if (scale.changeListeners[i]->owner == this)
            scale.changeListeners.remove (i);
}

void BlockTuning::listenToScale()
{
    auto* listener = new korvel::ScaleWithListener::ChangeListener();
    listener->owner = this;
    listener->callback = [this] { scaleChanged.store (true); };
    scale.changeListeners.add (listener);
    listener->callback();
}

PlayedTuning BlockTuning::read() const noexcept
{
    auto t = readLive();
    t.keepWithin (korvel::Scale::maxDetuneCents);
    return t;
}

bool BlockTuning::readForBlock() noexcept
{
    // Kept within the parameters' reach once, over what the filters changed too.
    auto fresh = readLive();
    degreesAhead.overlay (fresh);
    fresh.keepWithin (korvel::Scale::maxDetuneCents);
    const bool tuningMoved = ! fresh.sameAs (tuning);
    tuning = fresh;
    tuningCount += tuningMoved ? 1 : 0;

    // A sounding MPE note takes a changed tuning in the very block that brings it.
    return scaleChanged.exchange (false) || tuningMoved;
}

PlayedTuning BlockTuning::readLive() const noexcept
{
    auto hostValue = [this] (const juce::AudioProcessorParameter* parameter, float& value)
    {
        return parameter != nullptr && parameterRegistry != nullptr
            && parameterRegistry->getHostValueAheadOfTree (parameter->getParameterIndex(), value);
    };

    // Host values first: once the tree has taken one, the live scale read below already holds it.
    std::array<float, 12> hostDetune {}, hostEnabled {};
    std::array<bool, 12> detuneAhead {}, enabledAhead {};
    for (size_t p = 0; p < 12; ++p)
    {
        detuneAhead[p] = hostValue (tuningParameters[p], hostDetune[p]);
        enabledAhead[p] = hostValue (toggleParameters[p], hostEnabled[p]);
    }

    PlayedTuning t;
    t.root = scale.getRootRealtime();
    for (int d = 0; d < 12; ++d)
    {
        t.detune[(size_t) d] = scale.getTuningValueRealtime (d);
        t.enabled[(size_t) d] = scale.isTuningEnabledRealtime (d);
    }

    // Where the live scale will put them once the tree has them: pitch class p is degree p - root.
    for (int p = 0; p < 12; ++p)
    {
        const auto degree = PlayedTuning::degreeOf (p, t.root);
        if (detuneAhead[(size_t) p])
            t.detune[degree] = hostDetune[(size_t) p];
        if (enabledAhead[(size_t) p])
            t.enabled[degree] = hostEnabled[(size_t) p] != 0.0f;
    }
    return t;
}
