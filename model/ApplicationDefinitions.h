/*
 * Declares identifiers used only on the application side: three module names and the properties
 * and values under them, added to the shared names of Definitions.h. Each is an inline const, so
 * every translation unit shares one object per name.
 */
#pragma once

#include "Definitions.h"

// Names only the editions' processors, editors, pages and MIDI modules use; the model and the kit never see them.
namespace modules
{
// Identifiers compare by their text, not by the C++ name that holds them.
inline const juce::Identifier MODULE_MIDI_OPTIONS { "MIDI_OPTIONS" };
inline const juce::Identifier MODULE_HOST_PARAMETERS { "HOST_PARAMETERS" };
inline const juce::Identifier MODULE_MIDI_ASSIGNMENTS { "MIDI_ASSIGNMENTS" };
}

namespace params
{
// Children of "MIDI_OPTIONS" and their fixed values.
inline const juce::Identifier MONO_TYPE_OPTIONS { "MONO_TYPE_OPTIONS" };
inline const juce::Identifier MONO_HIGH { "MONO_HIGH" };
inline const juce::Identifier MONO_LAST { "MONO_LAST" };
inline const juce::Identifier MONO_LOW { "MONO_LOW" };
inline const juce::Identifier FORCED_MONO { "FORCED_MONO" };
inline const juce::Identifier PITCH_MESSAGE_TYPE { "PITCH_MESSAGE_TYPE" };
inline const juce::Identifier PITCH_WHEEL { "PITCH_WHEEL" };
inline const juce::Identifier MIDI_FORMAT { "MIDI_FORMAT" };
// Here text and constant differ: FORMAT_MIDI_MONO is "MIDI_MONO", FORMAT_MPE is "MPE" and
// PITCH_BEND_RANGE_STANDARD is "STD".
inline const juce::Identifier FORMAT_MIDI_MONO { "MIDI_MONO" };
inline const juce::Identifier FORMAT_MPE { "MPE" };
inline const juce::Identifier PITCH_BEND_RANGE { "PITCH_BEND_RANGE" };
inline const juce::Identifier PITCH_BEND_RANGE_STANDARD { "STD" };
inline const juce::Identifier MIDI_TRIGGER_OCTAVE { "MIDI_TRIGGER_OCTAVE" };
inline const juce::Identifier MIDI_TRIGGER_ENABLED { "MIDI_TRIGGER_ENABLED" };
inline const juce::Identifier MIDI_TRIGGER_CHANNEL { "MIDI_TRIGGER_CHANNEL" };
inline const juce::Identifier DARAZ_CONTROLLER_ENABLED { "DARAZ_CONTROLLER_ENABLED" };
inline const juce::Identifier SEMITONE_TRANSPOSITION { "SEMITONE_TRANSPOSITION" };

// Learned MIDI assignments, children of "MIDI_ASSIGNMENTS".
inline const juce::Identifier MAPPING_ROW { "MAPPING_ROW" };
// Property names and the value names meant for them are declared side by side; nothing in their
// type ties a value to its property.
inline const juce::Identifier SCALE_PARAMETER_TYPE { "SCALE_PARAMETER_TYPE" };
inline const juce::Identifier SCALE_PARAMETER_TYPE_ENABLE { "SCALE_PARAMETER_TYPE_ENABLE" };
inline const juce::Identifier SCALE_PARAMETER_TYPE_DETUNE { "SCALE_PARAMETER_TYPE_DETUNE" };
inline const juce::Identifier MIDI_MESSAGE_TYPE { "MIDI_MESSAGE_TYPE" };
inline const juce::Identifier MIDI_MESSAGE_TYPE_NOTE_ON_OFF { "MIDI_MESSAGE_TYPE_NOTE_ON_OFF" };
inline const juce::Identifier MIDI_MESSAGE_TYPE_NOTE_CC_NUM { "MIDI_MESSAGE_TYPE_NOTE_CC_NUM" };
inline const juce::Identifier SCALE_DEGREE { "SCALE_DEGREE" };
inline const juce::Identifier MESSAGE_NUM { "MESSAGE_NUM" };

// Child of "HOST_PARAMETERS".
inline const juce::Identifier OUTPUT_GAIN { "OUTPUT_GAIN" };
} // namespace params
