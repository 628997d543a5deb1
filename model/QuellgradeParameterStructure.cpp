/*
 * Builds the default parameter tree from three small helpers. Plain nodes carry named properties,
 * value nodes carry one "VALUE", and each module node carries two flags: whether it is part of
 * presets and whether it is copied by values. The public function fills the scale, MIDI-option and
 * host-parameter lists. It then hangs four modules under a PLUGIN_PARAMETERS root that also names
 * the preset, the plugin and its version.
 */
#include "QuellgradeParameterStructure.h"
#include "ApplicationDefinitions.h"
#include "ScaleParameterNames.h"

namespace
{
using Property = juce::NamedValueSet::NamedValue;

juce::ValueTree node (const juce::Identifier& type, std::initializer_list<Property> properties,
                      std::initializer_list<juce::ValueTree> children = {})
{
    // Properties and children go straight into the ValueTree constructor, so a node is complete
    // when it is returned.
    return juce::ValueTree (type, properties, children);
}

juce::ValueTree valueNode (const juce::Identifier& type, juce::var value)
{
    return node (type, { { params::PARAM_VALUE, std::move (value) } });
}

juce::ValueTree module (const juce::Identifier& type, bool includeInPreset, bool copyByValues,
                        const juce::Array<juce::ValueTree>& children)
{
    // Children are appended with no undo manager, so building the defaults leaves nothing to undo.
    juce::ValueTree m (type, { { params::INCLUDE_IN_PRESETS, includeInPreset }, { params::COPY_BY_VALUES, copyByValues } });
    for (auto& c : children)
        m.appendChild (c, nullptr);
    return m;
}
} // namespace

juce::ValueTree QuellgradeParameterStructure (const juce::String& pluginName)
{
    juce::Array<juce::ValueTree> scale;
    scale.add (valueNode (params::ENABLED, true));
    scale.add (valueNode (params::NOTES_BLOCKED, false));
    scale.add (valueNode (params::CHOSEN_ROOT, 0));
    scale.add (valueNode (params::DEFAULT_ROOT, 0));
    scale.add (valueNode (params::CHOSEN_SCALE, "Default"));

    juce::Array<juce::var> allInScale;
    // One entry per pitch class, all in the scale, stored as an array and flagged with
    // PARAM_VALUE_IS_ARRAY.
    for (int i = 0; i < 12; ++i)
        allInScale.add (true);
    scale.add (node (params::NOTES_IN_SCALE_ROOT_C, { { params::PARAM_VALUE, allInScale }, { params::PARAM_VALUE_IS_ARRAY, true } }));

    // Each tuning name gets an automatable float limited to -100..100 that starts at 0.5.
    for (auto& name : korvel::tuningParameterNames())
        scale.add (node (name, { { params::PARAM_VALUE, 0.5 },
                                 { params::PARAM_MIN, -100.0 },
                                 { params::PARAM_MAX, 100.0 },
                                 { params::PARAM_TYPE, params::PARAM_TYPE_FLOAT.toString() },
                                 { params::PARAM_IS_AUTOMATABLE, true } }));

    // Each toggle name gets an automatable bool that starts on.
    for (auto& name : korvel::toggleParameterNames())
        scale.add (node (name, { { params::PARAM_VALUE, true },
                                 { params::PARAM_TYPE, params::PARAM_TYPE_BOOL.toString() },
                                 { params::PARAM_IS_AUTOMATABLE, true } }));

    juce::Array<juce::ValueTree> midiOptions {
        valueNode (params::MONO_TYPE_OPTIONS, params::MONO_HIGH.toString()),
        valueNode (params::FORCED_MONO, true),
        valueNode (params::PITCH_MESSAGE_TYPE, params::PITCH_WHEEL.toString()),
        valueNode (params::MIDI_FORMAT, params::FORMAT_MIDI_MONO.toString()),
        valueNode (params::PITCH_BEND_RANGE, params::PITCH_BEND_RANGE_STANDARD.toString()),
        valueNode (params::MIDI_TRIGGER_OCTAVE, 3),
        valueNode (params::MIDI_TRIGGER_ENABLED, false),
        valueNode (params::MIDI_TRIGGER_CHANNEL, -1),
        valueNode (params::DARAZ_CONTROLLER_ENABLED, false),
        valueNode (params::SEMITONE_TRANSPOSITION, 0),
    };

    // The single host parameter is an automatable gain limited to 0..2 that starts at 0.5.
    juce::Array<juce::ValueTree> hostParameters {
        node (params::OUTPUT_GAIN, { { params::PARAM_VALUE, 0.5 },
                                     { params::PARAM_MIN, 0.0 },
                                     { params::PARAM_MAX, 2.0 },
                                     { params::PARAM_TYPE, params::PARAM_TYPE_FLOAT.toString() },
                                     { params::PARAM_IS_AUTOMATABLE, true } }),
    };

    // The scale module is the only one left out of presets, and MIDI assignments start empty and
    // are the only module not copied by values.
    return node (params::PLUGIN_PARAMETERS,
                 { { params::PARAM_PRESET_NAME, "Default Settings" },
                   { params::PARAM_PLUGIN_NAME, pluginName },
                   { params::PARAM_PLUGIN_VERSION, "2.0.6" } },
                 { module (modules::MODULE_SCALE, false, true, scale),
                   module (modules::MODULE_MIDI_OPTIONS, true, true, midiOptions),
                   module (modules::MODULE_HOST_PARAMETERS, true, true, hostParameters),
                   module (modules::MODULE_MIDI_ASSIGNMENTS, true, false, {}) });
}
