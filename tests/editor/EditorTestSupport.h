#pragma once

#include "HostTestSupport.h"
#include "MouseEventClock.h"
#include "Screenshot.h"
#include "MidiHostPluginAudioProcessorEditor.h"

#include <ApplicationDefinitions.h>
#include <Definitions.h>

namespace editortest
{
/** A processor in a temporary home with the application's editor open on it. */
struct EditorHost : hosttest::Host
{
    /** Unless it is a first start, the list knows a plug-in besides the internal node types, as after a scan,
        so the editor asks for no scan. */
    explicit EditorHost (bool firstStart = false)
    {
        if (! firstStart)
            processor->knownPluginList.addType (scannedBefore());
        editor.reset (dynamic_cast<MidiHostPluginAudioProcessorEditor*> (processor->createEditor()));
        editor->setVisible (true); // as the window that holds it makes it; no display needed
        testsupport::pumpPosted (30);
    }

    ~EditorHost()
    {
        editor.reset();
        testsupport::pumpPosted (30);
    }

    static juce::PluginDescription scannedBefore()
    {
        juce::PluginDescription d;
        d.name = "Scanned Before";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = "/nonexistent/ScannedBefore.vst3";
        d.uniqueId = d.deprecatedUid = 1;
        return d;
    }

    ScaleComponent& scalePage() { return editor->pages.scalePage; }

    juce::var parameter (const juce::Identifier& module, const juce::Identifier& id)
    {
        return processor->parameters.getParameterNode (module, id).getProperty (params::PARAM_VALUE);
    }

    /** Writes a parameter as anything but the page would: host automation, a preset, another page. */
    void write (const juce::Identifier& module, const juce::Identifier& id, const juce::var& value)
    {
        processor->parameters.writeFromAnyThread (module, id, value);
    }

    void writeTuning (int pitchClass, float cents)
    {
        const auto& id = korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass];
        write (modules::MODULE_SCALE, id, processor->parameters.normaliseValueForRange (modules::MODULE_SCALE, id, cents));
    }

    float tuning (int pitchClass)
    {
        auto node = processor->parameters.getParameterNode (modules::MODULE_SCALE,
                                                            korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[pitchClass]);
        return processor->parameters.getValueWithinRange (node);
    }

    /** The pitch bend the engine sends for a note-on at the start of its next block. */
    int bendFor (int note)
    {
        juce::MidiBuffer midi;
        midi.addEvent (juce::MidiMessage::noteOn (1, note, (juce::uint8) 100), 0);
        processor->midiEngine.processMidi (midi);
        int bend = -1;
        for (const auto meta : midi)
        {
            const auto m = meta.getMessage();
            if (m.isPitchWheel())
                bend = m.getPitchWheelValue();
        }
        juce::MidiBuffer off;
        off.addEvent (juce::MidiMessage::noteOff (1, note), 0);
        processor->midiEngine.processMidi (off);
        return bend;
    }

    std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor;
};

/** Hands one mouse event to a window's peer, as the window system would, at the next time of the test's clock. */
inline void sendMouse (juce::Component& window, juce::Point<float> p, juce::ModifierKeys mods, testsupport::MouseEventClock& clock)
{
    juce::ModifierKeys::currentModifiers = mods.withoutMouseButtons();
    if (auto* peer = window.getPeer())
        peer->handleMouseEvent (juce::MouseInputSource::InputSourceType::mouse, p, mods,
                                juce::MouseInputSource::defaultPressure, 0.0f, clock.next());
    testsupport::pumpPosted (10);
}

/** Writes a PNG of a component into the build folder's screenshot folder. */
inline void writeScreenshot (juce::Component& c, const juce::String& name)
{
    testsupport::writeScreenshot (c, juce::File (QG_SCREENSHOT_DIR), name);
}
} // namespace editortest
