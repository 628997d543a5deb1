#include <juce_audio_processors/juce_audio_processors.h>

namespace
{
/** One sine voice per MIDI channel, each bent by its own channel's pitch wheel: (wheel - 8192) * 400 / 16383
    cents, the inverse of a bend computed over a 400-cent span. A chord played MPE-style (one note per channel)
    therefore shows every note's own bend in the audio. */
class MpeSynthProcessor final : public juce::AudioProcessor
{
public:
    MpeSynthProcessor()
        : juce::AudioProcessor (BusesProperties().withOutput ("Output", juce::AudioChannelSet::stereo(), true))
    {
    }

    const juce::String getName() const override { return "QuellgradeMpeTestSynth"; }
    void prepareToPlay (double newSampleRate, int) override { sampleRate = newSampleRate; reset(); }
    void releaseResources() override {}
    void reset() override { voices = {}; }

    bool isBusesLayoutSupported (const BusesLayout& layouts) const override
    {
        return layouts.getMainOutputChannelSet() == juce::AudioChannelSet::stereo();
    }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override
    {
        buffer.clear();
        int position = 0;
        for (const auto metadata : midi)
        {
            render (buffer, position, metadata.samplePosition);
            position = metadata.samplePosition;
            handle (metadata.getMessage());
        }
        render (buffer, position, buffer.getNumSamples());
    }

    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}

private:
    struct Voice
    {
        int note = -1;
        double phase = 0.0, bendCents = 0.0;
    };

    void handle (const juce::MidiMessage& m)
    {
        auto& v = voices[(size_t) (m.getChannel() - 1) % voices.size()];
        if (m.isNoteOn())
        {
            v.note = m.getNoteNumber();
            v.phase = 0.0;
        }
        else if (m.isNoteOff() && m.getNoteNumber() == v.note)
            v.note = -1;
        else if (m.isPitchWheel())
            v.bendCents = (m.getPitchWheelValue() - 8192) * 400.0 / 16383.0;
        else if (m.isAllNotesOff() || m.isAllSoundOff())
            v.note = -1;
    }

    void render (juce::AudioBuffer<float>& buffer, int start, int end)
    {
        for (auto& v : voices)
        {
            if (v.note < 0)
                continue;
            const auto frequency = 440.0 * std::pow (2.0, (v.note - 69 + v.bendCents / 100.0) / 12.0);
            const auto step = juce::MathConstants<double>::twoPi * frequency / sampleRate;
            for (int i = start; i < end; ++i)
            {
                const auto sample = (float) (0.2 * std::sin (v.phase));
                for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
                    buffer.addSample (ch, i, sample);
                v.phase = std::fmod (v.phase + step, juce::MathConstants<double>::twoPi);
            }
        }
    }

    std::array<Voice, 16> voices {};
    double sampleRate = 48000.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MpeSynthProcessor)
};
} // namespace

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new MpeSynthProcessor();
}
