#pragma once

#include <juce_data_structures/juce_data_structures.h>

/** Builds a fresh default parameter tree. The two editions build the same tree and differ only in the
    "PLUGIN_NAME" they pass. */
juce::ValueTree QuellgradeParameterStructure (const juce::String& pluginName = "QuellGrade");
