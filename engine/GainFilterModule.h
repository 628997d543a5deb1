#pragma once

#include "Module.h"
#include <atomic>

/** Output gain: scales every output sample by the real value of "OUTPUT_GAIN" (0 to 2). */
class GainFilterModule : public korvel::Module
{
public:
    explicit GainFilterModule (korvel::CommonObjects* objects);
    ~GainFilterModule() override;

    void process (juce::AudioBuffer<float>& buffer) override;

    float getGain() const noexcept { return gain.load (std::memory_order_relaxed); }

private:
    // Written by the parameter callback on the message thread, read once per block on the audio thread.
    std::atomic<float> gain { 1.0f };
};
