#pragma once

#include "Scale.h"
#include "ParameterRegisteredObject.h"
#include <array>
#include <atomic>

namespace korvel
{
class ScaleController;

/**
    A scale that stays in step with the "SCALE" parameters: it follows every change of them through its
    parameter callbacks, and its setters write the tree so that every other live scale follows.

    The inherited fields belong to the message thread. The audio thread reads the lock-free copy of the degree
    tables and roots (the *Realtime accessors), and setters called on the audio thread queue their work for the
    message thread without allocating or waiting; the process's message-thread poll collects them.
*/
class ScaleWithListener : public Scale,
                          public ParameterRegisteredObject,
                          public juce::ValueTree::Listener
{
public:
    explicit ScaleWithListener (CommonObjects* objects);
    ~ScaleWithListener() override;

    struct ChangeListener
    {
        void* owner = nullptr;
        std::function<void()> callback;
    };

    void setTuningEnabled (int degree, bool enabled) override;
    void setTuningValue (int degree, float cents) override;
    void setDefaultRoot (int root) override;
    void setScaleValues (std::vector<bool> flags) override;
    void setChosenRoot (int root) override;
    void setName (juce::String newName) override;
    void setScale (Scale scale) override;

    void reset();
    void setNoteTuning (const juce::Identifier& parameter, float cents);
    void setNoteTuningEnabled (const juce::Identifier& parameter, bool enabled);

    /** Message thread: a degree's tuning or enable written into the tree before returning (the setters above
        post their writes, for callers inside the tree's own notifications). For work that must know when the
        tree has the value, such as the audio thread's queued writes. */
    void applyTuningValueNow (int degree, float cents);
    void applyTuningEnabledNow (int degree, bool enabled);
    /** Message thread: reset() with every write made in the tree before returning. */
    void applyResetNow();

    // Lock-free reads for the audio thread.
    int getRootRealtime() const noexcept;
    float getDetuneFromMidiNoteRealtime (int note) const noexcept;
    float getTuningValueRealtime (int degree) const noexcept;
    bool isTuningEnabledRealtime (int degree) const noexcept;
    bool isNoteInScaleRealtime (int degree) const noexcept;
    /** How many writes of a pitch class's tuning (or enable) parameter this live scale has taken: a reader that
        handed a write over on the audio thread learns from a change that the tree has taken it, or a later one. */
    juce::uint32 getTuningWritesRealtime (int pitchClass) const noexcept;
    juce::uint32 getEnabledWritesRealtime (int pitchClass) const noexcept;
    /** A degree as a reset leaves it (the last loaded scale's), and the root it is filed under then. */
    void readResetDegreeRealtime (int degree, float& cents, bool& enabled) const noexcept;
    int getRootAfterResetRealtime() const noexcept;

    static const juce::Array<juce::Identifier>& TUNING_PARAMETER_NAMES;
    static const juce::Array<juce::Identifier>& TOGGLE_PARAMETER_NAMES;

    bool notesBlocked = false;
    bool enabled = true;
    juce::OwnedArray<ChangeListener> changeListeners;
    KorvelParameters* parameters = nullptr;
    ScaleController* scaleController = nullptr;
    Scale lastLoadedScale;

private:
    enum class Op { tuningValue, tuningEnabled, defaultRoot, name, reset };
    struct Request
    {
        Op op = Op::tuningValue;
        int degree = 0;
        float cents = 0.0f;
        bool flag = false;
        juce::String text;
    };

    void post (Op op, int degree, float cents, bool flag, const juce::String& text = {});
    bool collectRequests();
    void run (const Request& request);
    /** setScale's writes, posted or (now) made in the tree before returning; lastLoadedScale stays. */
    void writeScale (const Scale& scale, bool now);
    void writeScaleParameter (const juce::Identifier& parameter, const juce::var& value);
    void writeDegreeParameter (const juce::Identifier& parameter, const juce::var& value);
    void writeNoteTuning (const juce::Identifier& parameter, float cents);
    void notify();
    void publish();
    void publishLoaded();
    static int wrap (int value) noexcept { return wrapRoot (value); }

    std::vector<Request> requests;
    juce::AbstractFifo requestFifo { 256 };

    std::array<std::atomic<float>, 12> rtDetune {};
    std::array<std::atomic<bool>, 12> rtEnabled {};
    std::array<std::atomic<bool>, 12> rtInScale {};
    std::atomic<int> rtDefaultRoot { 0 }, rtChosenRoot { -1 };
    std::array<std::atomic<float>, 12> rtLoadedDetune {};
    std::array<std::atomic<bool>, 12> rtLoadedEnabled {};
    std::atomic<int> rtLoadedDefaultRoot { 0 };
    std::array<std::atomic<juce::uint32>, 12> rtTuningWrites {}, rtEnabledWrites {};

    juce::ValueTree scaleNode;
    MessageThreadPoll::Client poll { [this] { return collectRequests(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (ScaleWithListener)
};
} // namespace korvel
