#pragma once

#include <juce_core/juce_core.h>

namespace korvel
{
/** The "SCALE" module's tuning parameters (cents), indexed by pitch class 0 = C ... 11 = B. */
inline const juce::Array<juce::Identifier>& tuningParameterNames()
{
    static const juce::Array<juce::Identifier> names {
        "TUNING_VALUES_C_DO",  "TUNING_VALUES_Cs_DOs", "TUNING_VALUES_D_RE",   "TUNING_VALUES_Ds_REs",
        "TUNING_VALUES_E_MI",  "TUNING_VALUES_F_FA",   "TUNING_VALUES_Fs_FAs", "TUNING_VALUES_G_SO",
        "TUNING_VALUES_Gs_SOs", "TUNING_VALUES_A_LA",  "TUNING_VALUES_As_LAs", "TUNING_VALUES_B_TI"
    };
    return names;
}

/** The "SCALE" module's enable parameters, indexed by pitch class 0 = C ... 11 = B. */
inline const juce::Array<juce::Identifier>& toggleParameterNames()
{
    static const juce::Array<juce::Identifier> names {
        "ENABLED_NOTES_C_DO",  "ENABLED_NOTES_Cs_DOs", "ENABLED_NOTES_D_RE",   "ENABLED_NOTES_Ds_REs",
        "ENABLED_NOTES_E_MI",  "ENABLED_NOTES_F_FA",   "ENABLED_NOTES_Fs_FAs", "ENABLED_NOTES_G_SO",
        "ENABLED_NOTES_Gs_SOs", "ENABLED_NOTES_A_LA",  "ENABLED_NOTES_As_LAs", "ENABLED_NOTES_B_TI"
    };
    return names;
}
} // namespace korvel
