#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// JUCE needs its message manager alive on the main thread for posted calls, timers and components.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    const int result = RUN_ALL_TESTS();
    // Let anything still posted run before JUCE shuts down, so nothing leaks into the sanitizer report.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
    return result;
}
