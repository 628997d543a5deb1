#pragma once

#include "MidiHostPluginAudioProcessor.h"
#include "MessagePump.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <gtest/gtest.h>
#include <complex>
#include <functional>
#include <vector>

namespace hosttest
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 256;
const juce::String calfMonosynthUri = "http://calf.sourceforge.net/plugins/Monosynth";

/** The description of the first plug-in that a format finds in a file or identifier. */
inline juce::PluginDescription describe (juce::AudioPluginFormat& format, const juce::String& fileOrIdentifier)
{
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fileOrIdentifier);
    return found.isEmpty() ? juce::PluginDescription() : *found[0];
}

inline juce::PluginDescription testSynth()
{
    juce::VST3PluginFormat vst3;
    return describe (vst3, QG_TEST_SYNTH_VST3);
}

inline juce::PluginDescription calfMonosynth()
{
    juce::LV2PluginFormat lv2;
    return describe (lv2, calfMonosynthUri);
}

inline juce::AudioProcessorGraph::Node* instrumentNode (MidiHostPluginAudioProcessor& p)
{
    return p.pluginGraph->graph.getNodeForId (juce::AudioProcessorGraph::NodeID (PluginGraph::instrumentNodeId));
}

/** What the plug-in selector does: the instrument becomes node 2, the audio path opens. */
inline bool selectInstrument (MidiHostPluginAudioProcessor& p, const juce::PluginDescription& description)
{
    auto& graph = p.pluginGraph->graph;
    graph.removeNode (juce::AudioProcessorGraph::NodeID (PluginGraph::instrumentNodeId));
    p.graphReady = false;
    p.pluginGraph->addPlugin (description, {}, (int) PluginGraph::instrumentNodeId);
    p.graphReady = true;
    return testsupport::pumpUntil ([&p] { return instrumentNode (p) != nullptr; })
        && testsupport::pumpUntil ([&graph] { return graph.getConnections().size() == 3; });
}

/** Sets a hosted plug-in's parameter (real units) by its identifier or the identifier's last part. */
inline bool setInstrumentParameter (MidiHostPluginAudioProcessor& proc, const juce::String& id, float value)
{
    for (auto* p : instrumentNode (proc)->getProcessor()->getParameters())
    {
        auto* hosted = dynamic_cast<juce::HostedAudioProcessorParameter*> (p);
        const auto pid = hosted != nullptr ? hosted->getParameterID() : juce::String();
        if (pid == id || pid.endsWith ("#" + id) || pid.endsWith ("/" + id) || pid.endsWith (":" + id))
        {
            p->setValueNotifyingHost (p->getValueForText (juce::String (value)));
            return true;
        }
    }
    return false;
}

/** A processor in a temporary home, with its graph's fixed nodes in place and prepared for playing. What
    prepareHome puts into the home is there before the processor starts. */
struct Host
{
    explicit Host (const std::function<void()>& prepareHome = {})
    {
        if (prepareHome)
            prepareHome();
        processor = std::make_unique<MidiHostPluginAudioProcessor>();
        processor->prepareToPlay (sampleRate, blockSize);
        testsupport::pumpUntil ([this] { return processor->pluginGraph->graph.getNumNodes() >= 2; });
    }

    ~Host()
    {
        processor.reset();
        testsupport::pumpPosted (20);
    }

    bool select (const juce::PluginDescription& description) { return selectInstrument (*processor, description); }
    bool setInstrumentParameter (const juce::String& id, float value) { return hosttest::setInstrumentParameter (*processor, id, value); }

    /** Renders blocks with the given MIDI at the start of the first block. */
    std::vector<float> render (int numSamples, const juce::MidiBuffer& firstBlockMidi = {})
    {
        std::vector<float> out;
        juce::AudioBuffer<float> buffer (2, blockSize);
        for (int done = 0; done < numSamples; done += blockSize)
        {
            juce::MidiBuffer midi;
            if (done == 0)
                midi = firstBlockMidi;
            processor->processBlock (buffer, midi);
            out.insert (out.end(), buffer.getReadPointer (0), buffer.getReadPointer (0) + blockSize);
        }
        return out;
    }

    testsupport::ScopedTempHome home;
    std::unique_ptr<MidiHostPluginAudioProcessor> processor;
};

/** A processor hosting Calf Monosynth set to a clean single oscillator, the pitch reference. */
struct MonosynthHost : Host
{
    MonosynthHost()
    {
        processor->knownPluginList.addType (calfMonosynth());
        ready = selectCalf();
    }

    /** What the plug-in selector does, then the synth set to one plain oscillator. */
    bool selectCalf()
    {
        if (! select (calfMonosynth()))
            return false;
        bool set = true;
        for (auto [id, value] : { std::pair ("o12_mix", 0.0f), std::pair ("lfo2pitch", 0.0f), std::pair ("env2cutoff", 0.0f),
                                  std::pair ("cutoff", 16000.0f), std::pair ("res", 0.7f),
                                  std::pair ("o12_detune", 0.0f) })
            set = set && setInstrumentParameter (id, value);
        render (blockSize);
        return set;
    }

    void useScale (korvel::Scale& scale, int chosenRoot)
    {
        processor->scaleModel.setScale (scale);
        testsupport::pumpPosted (50);
        processor->scaleModel.setChosenRoot (chosenRoot);
        testsupport::pumpPosted (50);
        scale.setChosenRoot (chosenRoot);
    }

    bool ready = false;
};

inline float peak (const std::vector<float>& samples, size_t from = 0)
{
    float m = 0.0f;
    for (size_t i = from; i < samples.size(); ++i)
        m = std::max (m, std::abs (samples[i]));
    return m;
}

/**
    How far, in cents, the partial near `expectedHz` lies from it. The signal is demodulated at the expected
    frequency in Blackman-Harris windows (side lobes below -92 dB, so other notes of a chord a few semitones away
    do not leak in); the phase advance between windows, fitted over the whole stretch, is the frequency offset.
*/
inline double centsFrom (const std::vector<float>& x, size_t start, size_t length, double expectedHz, double sr = sampleRate)
{
    constexpr int window = 8192, hop = 1024;
    std::vector<double> w (window);
    for (int n = 0; n < window; ++n)
    {
        const auto a = juce::MathConstants<double>::twoPi * n / (window - 1);
        w[(size_t) n] = 0.35875 - 0.48829 * std::cos (a) + 0.14128 * std::cos (2 * a) - 0.01168 * std::cos (3 * a);
    }

    std::vector<double> times, phases;
    double unwrapped = 0.0, previous = 0.0;
    for (size_t s = start; s + window <= start + length && s + window <= x.size(); s += hop)
    {
        std::complex<double> z;
        for (int n = 0; n < window; ++n)
        {
            const auto t = (double) (s + (size_t) n);
            z += w[(size_t) n] * (double) x[s + (size_t) n] * std::polar (1.0, -juce::MathConstants<double>::twoPi * expectedHz * t / sr);
        }
        const auto phase = std::arg (z);
        if (! phases.empty())
        {
            auto d = phase - previous;
            while (d > juce::MathConstants<double>::pi)  d -= juce::MathConstants<double>::twoPi;
            while (d < -juce::MathConstants<double>::pi) d += juce::MathConstants<double>::twoPi;
            unwrapped += d;
        }
        previous = phase;
        times.push_back ((double) s / sr);
        phases.push_back (unwrapped);
    }

    if (times.size() < 3)
        return 1.0e9;

    // Least-squares slope of phase over time = 2 pi * frequency offset.
    double mt = 0, mp = 0;
    for (size_t i = 0; i < times.size(); ++i) { mt += times[i]; mp += phases[i]; }
    mt /= (double) times.size(); mp /= (double) times.size();
    double num = 0, den = 0;
    for (size_t i = 0; i < times.size(); ++i) { num += (times[i] - mt) * (phases[i] - mp); den += (times[i] - mt) * (times[i] - mt); }
    const auto offsetHz = num / den / juce::MathConstants<double>::twoPi;
    return 1200.0 * std::log2 ((expectedHz + offsetHz) / expectedHz);
}

inline double hzForCents (double centsFromA4) { return 440.0 * std::pow (2.0, centsFromA4 / 1200.0); }
} // namespace hosttest
