/*
 * Polls the device manager's input level every 50 ms and repaints only when it moves by more than
 * 0.005. Off screen the level is held at 0, so a meter shown again starts empty.
 */
#include "SimpleDeviceManagerInputLevelMeter.h"

#include <cmath>

SimpleDeviceManagerInputLevelMeter::SimpleDeviceManagerInputLevelMeter (juce::AudioDeviceManager& m)
    : manager (m), levelSource (m.getInputLevelGetter())
{
    startTimer (50);
}

SimpleDeviceManagerInputLevelMeter::~SimpleDeviceManagerInputLevelMeter() = default;

void SimpleDeviceManagerInputLevelMeter::timerCallback()
{
    if (! isShowing())
    {
        level = 0.0f;
        return;
    }

    const auto current = (float) levelSource->getCurrentLevel();
    if (std::abs (level - current) > 0.005f)
    {
        level = current;
        repaint();
    }
}

// A level of 0 gives log of minus infinity, and exp of that is 0, so an empty meter draws empty.
void SimpleDeviceManagerInputLevelMeter::paint (juce::Graphics& g)
{
    // The cube root lifts low levels into view.
    getLookAndFeel().drawLevelMeter (g, getWidth(), getHeight(), (float) std::exp (std::log (level) / 3.0));
}
