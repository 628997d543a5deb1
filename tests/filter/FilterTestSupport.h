#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include "MessagePump.h"
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace filtertest
{
/** A block of MIDI as comparable text: "position:hex bytes" per event, in buffer order. */
inline juce::String describe (const juce::MidiBuffer& midi)
{
    juce::StringArray events;
    for (const auto metadata : midi)
        events.add (juce::String (metadata.samplePosition) + ":"
                    + juce::String::toHexString (metadata.data, metadata.numBytes, 0));
    return events.joinIntoString (" ");
}

inline juce::MidiBuffer phraseBlock (int block)
{
    juce::MidiBuffer midi;
    if (block == 0)
    {
        midi.addEvent (juce::MidiMessage::noteOn (1, 64, (juce::uint8) 100), 10);
    }
    else if (block == 1)
    {
        midi.addEvent (juce::MidiMessage::noteOff (1, 64, (juce::uint8) 0), 5);
        midi.addEvent (juce::MidiMessage::noteOn (1, 60, (juce::uint8) 90), 20);
        // At the block start: the class library's VST3 host hands a wheel over as a parameter change there, and E,
        // released later, sounds with it up to its release in every format alike.
        midi.addEvent (juce::MidiMessage::pitchWheel (1, 12000), 0);
    }
    else if (block == 2)
    {
        midi.addEvent (juce::MidiMessage::noteOff (1, 60, (juce::uint8) 0), 40);
    }
    return midi;
}

/** Makes E sound 50 cents sharp through the host parameter, as a host's automation would, and lets the change
    reach the tree (a block for the plug-in to take the value, then the message thread). */
inline void sharpenE (juce::AudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == "TUNING_VALUES_E_MI")
            parameter->setValueNotifyingHost (0.75f);

    juce::AudioBuffer<float> audio (juce::jmax (2, processor.getTotalNumOutputChannels()), 256);
    juce::MidiBuffer midi;
    processor.processBlock (audio, midi);
    testsupport::pumpPosted (100);
}

/** A state text in which E sounds 50 cents sharp. */
inline juce::MemoryBlock stateWithSharpE (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto text = state.toString().replace ("<TUNING_VALUES_E_MI VALUE=\"0.5\"", "<TUNING_VALUES_E_MI VALUE=\"0.75\"");
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** A state text in which the edition plays MPE. */
inline juce::MemoryBlock stateWithMpe (juce::AudioProcessor& processor)
{
    juce::MemoryBlock state;
    processor.getStateInformation (state);
    auto text = state.toString().replace ("<MIDI_FORMAT VALUE=\"MIDI_MONO\"", "<MIDI_FORMAT VALUE=\"MPE\"");
    return { text.toRawUTF8(), text.getNumBytesAsUTF8() };
}

/** The edition's state bytes with one text replaced, in place. */
inline juce::MemoryBlock replaced (const juce::MemoryBlock& bytes, const std::string& from, const std::string& to)
{
    std::string data (static_cast<const char*> (bytes.getData()), bytes.getSize());
    for (auto at = data.find (from); at != std::string::npos; at = data.find (from, at + to.size()))
        data.replace (at, from.size(), to);
    return { data.data(), data.size() };
}

/** A hosted plug-in's state with each text of the edition's own that it holds put through change. The hosts keep
    that text in the class library's base-64 form: the VST3 host inside an XML element, the LV2 host inside a literal
    of its Turtle text. */
inline juce::MemoryBlock mapEditionText (const juce::MemoryBlock& hostState,
                                         const std::function<juce::MemoryBlock (const juce::MemoryBlock&)>& change)
{
    // A text that change leaves as it was keeps its encoding as it was.
    const auto recode = [&] (const juce::String& encoded)
    {
        juce::MemoryBlock inner;
        if (! inner.fromBase64Encoding (encoded))
            return encoded;
        const auto changed = change (inner);
        return changed == inner ? encoded : changed.toBase64Encoding();
    };

    if (auto xml = juce::AudioProcessor::getXmlFromBinary (hostState.getData(), (int) hostState.getSize()))
    {
        if (auto* component = xml->getChildByName ("IComponent"))
        {
            const auto encoded = recode (component->getAllSubText().trim());
            component->deleteAllTextElements();
            component->addTextElement (encoded);
        }
        juce::MemoryBlock out;
        juce::AudioProcessor::copyXmlToBinary (*xml, out);
        return out;
    }

    auto turtle = hostState.toString();
    int start = 0;
    while ((start = turtle.indexOfChar (start, '"')) >= 0)
    {
        const auto end = turtle.indexOfChar (start + 1, '"');
        if (end < 0)
            break;
        const auto literal = turtle.substring (start + 1, end);
        const auto encoded = recode (literal);
        turtle = turtle.replaceSection (start + 1, literal.length(), encoded);
        start += encoded.length() + 2;
    }
    return { turtle.toRawUTF8(), turtle.getNumBytesAsUTF8() };
}

/** A hosted plug-in's state with the edition's own text changed: `from` replaced by `to` where it holds `from`. */
inline juce::MemoryBlock withEditionText (const juce::MemoryBlock& hostState, const std::string& from, const std::string& to)
{
    return mapEditionText (hostState, [&] (const juce::MemoryBlock& inner)
    {
        return inner.toString().indexOf (juce::String (from)) < 0 ? inner : replaced (inner, from, to);
    });
}

/** A hosted plug-in's state with the edition's options of those names set to those values, as a preset that holds
    them would have them; `missing` gets each name the state does not hold. */
inline juce::MemoryBlock withOptionValues (const juce::MemoryBlock& hostState,
                                           const std::vector<std::pair<std::string, std::string>>& values,
                                           juce::StringArray& missing)
{
    bool found = false;
    const auto changed = mapEditionText (hostState, [&] (const juce::MemoryBlock& inner)
    {
        // As bytes: a wrapper keeps data of its own after the edition's text.
        std::string data (static_cast<const char*> (inner.getData()), inner.getSize());
        if (found || data.find ("<PLUGIN_PARAMETERS") == std::string::npos)
            return inner;
        found = true;
        for (const auto& [name, value] : values)
        {
            const auto tag = "<" + name + " VALUE=\"";
            const auto start = data.find (tag);
            if (start == std::string::npos)
                missing.add (name);
            else
                data.replace (start + tag.size(), data.find ('"', start + tag.size()) - start - tag.size(), value);
        }
        return juce::MemoryBlock (data.data(), data.size());
    });
    if (! found)
        missing.add ("PLUGIN_PARAMETERS");
    return changed;
}

/** The edition's own state text inside a hosted plug-in's state, parsed; null when there is none. */
inline std::unique_ptr<juce::XmlElement> editionState (const juce::MemoryBlock& hostState)
{
    std::unique_ptr<juce::XmlElement> found;
    mapEditionText (hostState, [&found] (const juce::MemoryBlock& inner)
    {
        if (found == nullptr && inner.toString().contains ("<PLUGIN_PARAMETERS"))
            found = juce::parseXML (inner.toString());
        return inner;
    });
    return found;
}

/** Switches a hosted plug-in to MPE through the host's state, as a host restoring a session does, and waits until
    the plug-in has taken it. */
inline bool switchToMpe (juce::AudioProcessor& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation (hostState);
    const auto mpe = withEditionText (hostState, "<MIDI_FORMAT VALUE=\"MIDI_MONO\"", "<MIDI_FORMAT VALUE=\"MPE\"");
    if (mpe == hostState)
        return false;
    plugin.setStateInformation (mpe.getData(), (int) mpe.getSize());
    // A wrapper may hand the state over on its next run; the plug-in takes it on its own message thread.
    return testsupport::pumpUntil ([&]
    {
        juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumOutputChannels()), 256);
        juce::MidiBuffer none;
        plugin.processBlock (audio, none);
        juce::MemoryBlock now;
        plugin.getStateInformation (now);
        return now == mpe;
    }, 30000);
}

/** The processor's host parameter of that name (the wrappers add parameters of their own around ours). */
inline juce::AudioProcessorParameter* parameterNamed (juce::AudioProcessor& processor, const juce::String& name)
{
    for (auto* parameter : processor.getParameters())
        if (parameter->getName (100) == name)
            return parameter;
    return nullptr;
}

/** The host's state of the plug-in with E at the given position of its range (0.5 is unbent), set as host
    automation would and saved the way the host saves. */
inline juce::MemoryBlock stateWithE (juce::AudioProcessor& plugin, float normalisedE)
{
    parameterNamed (plugin, "TUNING_VALUES_E_MI")->setValueNotifyingHost (normalisedE);
    juce::AudioBuffer<float> audio (juce::jmax (2, plugin.getTotalNumOutputChannels()), 256);
    juce::MidiBuffer none;
    plugin.processBlock (audio, none);
    testsupport::pumpPosted (100);
    juce::MemoryBlock state;
    plugin.getStateInformation (state);
    return state;
}

/** One block with the given MIDI, returned as text. */
inline juce::String play (juce::AudioProcessor& processor, juce::MidiBuffer midi)
{
    juce::AudioBuffer<float> audio (juce::jmax (2, processor.getTotalNumOutputChannels()), 256);
    processor.processBlock (audio, midi);
    return describe (midi);
}

/** What an instrument that follows the MIDI it receives has sounding, as "note/channel" in order. */
struct SoundingKeys
{
    void follow (const juce::MidiBuffer& midi)
    {
        for (const auto metadata : midi)
        {
            const auto m = metadata.getMessage();
            if (m.isNoteOn())
                keys.insert ({ m.getChannel(), m.getNoteNumber() });
            else if (m.isNoteOff())
                keys.erase ({ m.getChannel(), m.getNoteNumber() });
        }
    }

    juce::String text() const
    {
        juce::StringArray sounding;
        for (auto [channel, note] : keys)
            sounding.add (juce::String (note) + "/" + juce::String (channel));
        return sounding.joinIntoString (" ");
    }

    std::set<std::pair<int, int>> keys;
};

/** Runs the phrase block by block; the audio is a ramp that must come back untouched. */
inline juce::StringArray playPhrase (juce::AudioProcessor& processor, bool& audioUntouched)
{
    const int blockSize = 256;
    const int channels = juce::jmax (processor.getTotalNumInputChannels(), processor.getTotalNumOutputChannels());
    juce::StringArray blocks;
    audioUntouched = true;

    for (int block = 0; block < 3; ++block)
    {
        juce::AudioBuffer<float> audio (channels, blockSize);
        for (int c = 0; c < channels; ++c)
            for (int i = 0; i < blockSize; ++i)
                audio.setSample (c, i, (float) (i - 128) / 256.0f + (float) c * 0.001f);
        const juce::AudioBuffer<float> original (audio);

        auto midi = phraseBlock (block);
        processor.processBlock (audio, midi);
        blocks.add (describe (midi));

        for (int c = 0; c < channels; ++c)
            if (std::memcmp (audio.getReadPointer (c), original.getReadPointer (c), sizeof (float) * (size_t) blockSize) != 0)
                audioUntouched = false;
    }
    return blocks;
}
} // namespace filtertest
