#include "HostTestSupport.h"
#include "ApplicationDefinitions.h"
#include "Definitions.h"

// The product's promise, measured: every note sounds at its tuned pitch through a real instrument.
using namespace hosttest;

namespace
{
constexpr double tolerance = 0.1; // cents
constexpr int settle = 4800;      // the synth glides into a bend for about 30 ms
constexpr int measured = 24000;

korvel::Scale findScale (MidiHostPluginAudioProcessor& p, const juce::String& name)
{
    for (auto& s : p.scaleController.getAvailableScales())
        if (s.name == name)
            return s;
    ADD_FAILURE() << "no built-in scale " << name;
    return {};
}

/** The tuned pitch of a note, in cents above A4: equal temperament plus its degree's offset. */
double tunedCents (korvel::Scale& scale, int note)
{
    return (note - 69) * 100.0 + scale.getDetuneFromMidiNote (note);
}

juce::MidiBuffer events (std::initializer_list<juce::MidiMessage> messages)
{
    juce::MidiBuffer b;
    for (auto& m : messages)
        b.addEvent (m, 0);
    return b;
}

void playEveryDegree (MonosynthHost& host, const char* name, int chosenRoot)
{
    auto scale = findScale (*host.processor, name);
    host.useScale (scale, chosenRoot);

    for (int note = 60; note < 72; ++note)
    {
        SCOPED_TRACE (juce::String (name) + " note " + juce::String (note));
        const auto audio = host.render (settle + measured + 8192, events ({ juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) }));
        const auto expected = tunedCents (scale, note);
        EXPECT_NEAR (centsFrom (audio, settle, measured, hzForCents (expected)), 0.0, tolerance)
            << "expected " << expected << " cents from A4";
        host.render (4800, events ({ juce::MidiMessage::noteOff (1, note) }));
    }
}
} // namespace

TEST (EndToEndPitch, EveryDegreeOfRastThroughCalfMonosynth)
{
    MonosynthHost host;
    ASSERT_TRUE (host.ready);
    playEveryDegree (host, "Rast (Arabic)", 2); // on its own root, D
}

TEST (EndToEndPitch, EveryDegreeOfJustIntonationMajorThroughCalfMonosynth)
{
    MonosynthHost host;
    ASSERT_TRUE (host.ready);
    playEveryDegree (host, "Just Intonation Major", 0);
}

// Fault: the engine skipped a bend it had sent to the instrument node 2 held before, so a fresh instrument played
// the same degree at equal temperament.
TEST (EndToEndPitch, ATunedDegreeStaysInTuneWhenTheInstrumentIsReplaced)
{
    MonosynthHost host;
    ASSERT_TRUE (host.ready);
    auto scale = findScale (*host.processor, "Rast (Arabic)");
    host.useScale (scale, 2);
    int note = 60;
    while (note < 72 && std::abs (scale.getDetuneFromMidiNote (note)) < 10.0f)
        ++note;
    ASSERT_LT (note, 72) << "a degree well away from equal temperament";

    for (int instrument = 0; instrument < 2; ++instrument)
    {
        SCOPED_TRACE (instrument == 0 ? "first instrument" : "fresh instrument");
        if (instrument == 1)
            ASSERT_TRUE (host.selectCalf());
        const auto audio = host.render (settle + measured + 8192, events ({ juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) }));
        EXPECT_NEAR (centsFrom (audio, settle, measured, hzForCents (tunedCents (scale, note))), 0.0, tolerance);
        host.render (4800, events ({ juce::MidiMessage::noteOff (1, note) }));
    }
}

TEST (EndToEndPitch, PitchWheelOfOneSemitoneLandsOnTheNeighboursTunedPitch)
{
    MonosynthHost host;
    ASSERT_TRUE (host.ready);
    auto scale = findScale (*host.processor, "Rast (Arabic)");
    host.useScale (scale, 2);

    for (int note : { 62, 63, 64, 66 })
    {
        SCOPED_TRACE (note);
        host.render (settle, events ({ juce::MidiMessage::noteOn (1, note, (juce::uint8) 100) }));
        const auto wheel = 8192 + juce::roundToInt (100.0 * 16383.0 / 400.0); // one semitone of the +-2 range
        const auto audio = host.render (settle + measured + 8192, events ({ juce::MidiMessage::pitchWheel (1, wheel) }));
        EXPECT_NEAR (centsFrom (audio, settle, measured, hzForCents (tunedCents (scale, note + 1))), 0.0, tolerance);
        host.render (4800, events ({ juce::MidiMessage::noteOff (1, note), juce::MidiMessage::pitchWheel (1, 8192) }));
    }
}

TEST (EndToEndPitch, MpeChordEveryNoteOnItsOwnTunedPitch)
{
    Host host;
    juce::VST3PluginFormat vst3;
    const auto synth = describe (vst3, QG_MPE_SYNTH_VST3);
    ASSERT_TRUE (host.select (synth));

    // Over the MPE standard range of 48 semitones one step of the wheel is 0.6 cent; +-2 semitones resolves
    // 0.025 cent, which is what the test instrument expects.
    auto& options = host.processor->parameters;
    options.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, params::FORMAT_MPE.toString(), nullptr);
    options.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE).setProperty (params::PARAM_VALUE, 2, nullptr);
    auto scale = findScale (*host.processor, "Rast (Arabic)");
    host.processor->scaleModel.setScale (scale);
    testsupport::pumpPosted (50);
    host.processor->scaleModel.setChosenRoot (2);
    testsupport::pumpPosted (50);
    scale.setChosenRoot (2);
    host.render (blockSize);

    for (auto chord : { std::vector<int> { 60, 64, 67 }, std::vector<int> { 62, 65, 69, 71 } })
    {
        juce::MidiBuffer on, off;
        for (auto n : chord)
        {
            on.addEvent (juce::MidiMessage::noteOn (1, n, (juce::uint8) 100), 0);
            off.addEvent (juce::MidiMessage::noteOff (1, n), 0);
        }
        const auto audio = host.render (settle + measured + 8192, on);
        for (auto n : chord)
            EXPECT_NEAR (centsFrom (audio, settle, measured, hzForCents (tunedCents (scale, n))), 0.0, tolerance) << "note " << n;
        host.render (4800, off);
    }
}
