/*
 * Registers a host parameter whose callback stores the output gain atomically; each processed
 * block then multiplies its samples by the latest value stored.
 */
#include "GainFilterModule.h"
#include "ApplicationDefinitions.h"

GainFilterModule::GainFilterModule (korvel::CommonObjects* objects)
    : korvel::Module (objects)
{
    addParameter (modules::MODULE_HOST_PARAMETERS, params::OUTPUT_GAIN,
                  [this] (juce::var value, bool) { gain.store ((float) (double) value, std::memory_order_relaxed); });
}

GainFilterModule::~GainFilterModule() = default;

void GainFilterModule::process (juce::AudioBuffer<float>& buffer)
{
    // A buffer with no channels or no samples is left as it is.
    if (buffer.getNumChannels() < 1 || buffer.getNumSamples() < 1)
        return;

    buffer.applyGain (gain.load (std::memory_order_relaxed));
}
