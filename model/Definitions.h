/*
 * Declares the identifiers shared by the model and the kit: one module name, the generic
 * properties and values of a parameter, and the scale module's children. Among those children are
 * twelve tuning-value names and twelve enabled-note names, one of each per suffix from C_DO to
 * B_TI. Each is an inline const, so every translation unit shares one object per name.
 */
#pragma once

#include <juce_core/juce_core.h>

// Type, property and value names of the parameter tree shared by the model and the kit. Their texts are the
// element and attribute names of saved states and presets and half of every host parameter ID, so they must
// never change.
namespace modules
{
inline const juce::Identifier MODULE_SCALE { "SCALE" };
}

namespace params
{
inline const juce::Identifier PLUGIN_PARAMETERS { "PLUGIN_PARAMETERS" };
// The constant carries PARAM_ but its text does not, so this one's text is "PRESET_NAME"; the same
// holds for every other PARAM_ constant except PARAM_TYPE and its two values PARAM_TYPE_FLOAT and
// PARAM_TYPE_BOOL, whose texts keep the prefix.
inline const juce::Identifier PARAM_PRESET_NAME { "PRESET_NAME" };
inline const juce::Identifier PARAM_PLUGIN_NAME { "PLUGIN_NAME" };
inline const juce::Identifier PARAM_PLUGIN_VERSION { "PLUGIN_VERSION" };
// The constant is plural but its text is singular: "INCLUDE_IN_PRESET".
inline const juce::Identifier INCLUDE_IN_PRESETS { "INCLUDE_IN_PRESET" };
inline const juce::Identifier COPY_BY_VALUES { "COPY_BY_VALUES" };
inline const juce::Identifier PARAM_VALUE { "VALUE" };
inline const juce::Identifier PARAM_MIN { "MIN" };
inline const juce::Identifier PARAM_MAX { "MAX" };
inline const juce::Identifier PARAM_CENTRE_SKEW_VALUE { "CENTRE_SKEW_VALUE" };
inline const juce::Identifier PARAM_IS_LOG_VALUE { "IS_LOG_VALUE" };
inline const juce::Identifier PARAM_VALUE_IS_ARRAY { "VALUE_IS_ARRAY" };
inline const juce::Identifier PARAM_TYPE { "PARAM_TYPE" };
inline const juce::Identifier PARAM_TYPE_FLOAT { "PARAM_TYPE_FLOAT" };
inline const juce::Identifier PARAM_TYPE_BOOL { "PARAM_TYPE_BOOL" };
inline const juce::Identifier PARAM_IS_AUTOMATABLE { "IS_AUTOMATABLE" };
inline const juce::Identifier MODULE_GROUPING { "MODULE_GROUPING" };
// The text differs from the constant here too: "MIDI_MAPPING" for GROUP_MIDI_MAPPING and
// "GENERIC_MAPPING" for MAPPING_GENERIC.
inline const juce::Identifier GROUP_MIDI_MAPPING { "MIDI_MAPPING" };
inline const juce::Identifier MAPPING_GENERIC { "GENERIC_MAPPING" };

// Children of "SCALE".
inline const juce::Identifier ENABLED { "ENABLED" };
inline const juce::Identifier NOTES_BLOCKED { "NOTES_BLOCKED" };
inline const juce::Identifier CHOSEN_ROOT { "CHOSEN_ROOT" };
inline const juce::Identifier DEFAULT_ROOT { "DEFAULT_ROOT" };
inline const juce::Identifier CHOSEN_SCALE { "CHOSEN_SCALE" };
inline const juce::Identifier NOTES_IN_SCALE_ROOT_C { "NOTES_IN_SCALE_ROOT_C" };
inline const juce::Identifier RESET_TRIGGER { "RESET_TRIGGER" };

// Twelve names run from TUNING_VALUES_C_DO to TUNING_VALUES_B_TI, and each constant's text equals
// its name.
inline const juce::Identifier TUNING_VALUES_C_DO { "TUNING_VALUES_C_DO" };
inline const juce::Identifier TUNING_VALUES_Cs_DOs { "TUNING_VALUES_Cs_DOs" };
inline const juce::Identifier TUNING_VALUES_D_RE { "TUNING_VALUES_D_RE" };
inline const juce::Identifier TUNING_VALUES_Ds_REs { "TUNING_VALUES_Ds_REs" };
inline const juce::Identifier TUNING_VALUES_E_MI { "TUNING_VALUES_E_MI" };
inline const juce::Identifier TUNING_VALUES_F_FA { "TUNING_VALUES_F_FA" };
inline const juce::Identifier TUNING_VALUES_Fs_FAs { "TUNING_VALUES_Fs_FAs" };
inline const juce::Identifier TUNING_VALUES_G_SO { "TUNING_VALUES_G_SO" };
inline const juce::Identifier TUNING_VALUES_Gs_SOs { "TUNING_VALUES_Gs_SOs" };
inline const juce::Identifier TUNING_VALUES_A_LA { "TUNING_VALUES_A_LA" };
inline const juce::Identifier TUNING_VALUES_As_LAs { "TUNING_VALUES_As_LAs" };
inline const juce::Identifier TUNING_VALUES_B_TI { "TUNING_VALUES_B_TI" };

// This list runs parallel to the TUNING_VALUES_ list, with the same twelve suffixes in the same
// order, each text equal to its constant's name.
inline const juce::Identifier ENABLED_NOTES_C_DO { "ENABLED_NOTES_C_DO" };
inline const juce::Identifier ENABLED_NOTES_Cs_DOs { "ENABLED_NOTES_Cs_DOs" };
inline const juce::Identifier ENABLED_NOTES_D_RE { "ENABLED_NOTES_D_RE" };
inline const juce::Identifier ENABLED_NOTES_Ds_REs { "ENABLED_NOTES_Ds_REs" };
inline const juce::Identifier ENABLED_NOTES_E_MI { "ENABLED_NOTES_E_MI" };
inline const juce::Identifier ENABLED_NOTES_F_FA { "ENABLED_NOTES_F_FA" };
inline const juce::Identifier ENABLED_NOTES_Fs_FAs { "ENABLED_NOTES_Fs_FAs" };
inline const juce::Identifier ENABLED_NOTES_G_SO { "ENABLED_NOTES_G_SO" };
inline const juce::Identifier ENABLED_NOTES_Gs_SOs { "ENABLED_NOTES_Gs_SOs" };
inline const juce::Identifier ENABLED_NOTES_A_LA { "ENABLED_NOTES_A_LA" };
inline const juce::Identifier ENABLED_NOTES_As_LAs { "ENABLED_NOTES_As_LAs" };
inline const juce::Identifier ENABLED_NOTES_B_TI { "ENABLED_NOTES_B_TI" };
} // namespace params
