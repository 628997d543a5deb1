/*
 * Declares the base of the MIDI processing modules: each registers through
 * ParameterRegisteredObject, and every processing hook does nothing by default, so a module
 * overrides only the hooks it needs.
 */
#pragma once

#include "ParameterRegisteredObject.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace korvel
{
struct NoteOnEvent { int channel = 1, note = 0; float velocity = 0.0f; };
struct NoteOffEvent { int channel = 1, note = 0; float velocity = 0.0f; };

class VoiceControler;

/** Base of the MIDI processing modules: a registration base with processing hooks that do nothing by default. */
class Module : public ParameterRegisteredObject
{
public:
    explicit Module (CommonObjects* objects)
        : ParameterRegisteredObject (objects), commonObjects (objects)
    {
        // With no common objects given, voiceControler stays null.
        if (commonObjects != nullptr)
            voiceControler = commonObjects->getObject<VoiceControler> ("VoiceControler");
    }

    ~Module() override = default;

    virtual void prepareToPlay (float, int) {}
    virtual void process (juce::AudioBuffer<float>&) {}
    virtual void noteOn (const NoteOnEvent&) {}
    virtual void noteOff (const NoteOffEvent&) {}
    virtual void applyMidi (juce::MidiMessage&) {}
    virtual void reset() {}
    // A module that does not override this reports one shared identifier made of a single space.
    virtual juce::Identifier getModuleIdentifier() { static const juce::Identifier blank (" "); return blank; }
    // By default a module copies no state from the module it is given.
    virtual void copyStateFrom (std::shared_ptr<Module>) {}

    CommonObjects* commonObjects = nullptr;

private:
    VoiceControler* voiceControler = nullptr;
};
} // namespace korvel
