#pragma once

#include "CommonObjects.h"
#include "KorvelParameters.h"
#include "MessageThreadQueue.h"
#include "ScaleWithListener.h"
#include "TakenMessages.h"
#include <array>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

/**
    MIDI-learn: assigns a note or a controller to one degree of the scale. A learn is armed on the message
    thread; the next qualifying message on the audio thread completes it and becomes a "MAPPING_ROW" of the
    "MIDI_ASSIGNMENTS" module. While no learn is pending, the learned rows act on the filter's own live scale.

    Hand-over: the assignment table and the pending learn are each published through one atomic pointer. The
    audio thread marks the span of every block it reads them in (an odd epoch); the message thread frees a
    replaced object only once that span is over, so the audio thread never waits, allocates or frees.
    Completing a learn claims it on the audio thread, and only when the message-thread queue has room for its
    delivery; the row and the callback are then delivered through that queue, which is drained before any
    replaced learn is freed.
*/
class MidiLearnFilter : public juce::ValueTree::Listener
{
public:
    enum ParameterType { detune = 0, enable = 1 };

    struct MidiAssignment
    {
        int messageType = 1;    // 1 note, 0 controller
        int parameterType = 1;  // a ParameterType
        int scaleDegree = 0;
        int messageNumber = 0;

        static MidiAssignment fromValueTree (juce::ValueTree row);
    };

    explicit MidiLearnFilter (korvel::CommonObjects* objects);
    ~MidiLearnFilter() override;

    /** Message thread: arms a learn for the degree of the given pitch class; a learn still pending is replaced
        and its callback called with false. When the audio thread completes the learn, the row is appended to
        the tree and then the callback is called with true, both on the message thread. */
    void startListeningForMidiAssignment (ParameterType type, int pitchClass, std::function<void (bool)> callback);

    /** Message thread: disarms the pending learn, if any; its callback is called with false. */
    void cancelListening();

    /** Message thread: the parameter type and degree an open learn waits for, if one does. */
    std::optional<std::pair<ParameterType, int>> getArmedLearn() const;

    /** The root (0..11) the filter counts degrees from. */
    int getScaleRoot();

    /** Where this module's writes for the message thread go, so that they keep one order with other modules'
        (see MessageThreadQueue::sendThrough). */
    void sendQueueThrough (MessageThreadQueue* shared) noexcept { toMessageThread.sendThrough (shared); }

    /** Audio thread: completes a pending learn or applies the learned rows; `taken` hears of each message taken out. */
    void processIncomingMidi (juce::MidiBuffer& midi, TakenMessages* taken = nullptr);

    /** Message thread: rebuilds the table from the "MIDI_ASSIGNMENTS" node. */
    void reloadArrayFromValueTree();

    bool isLearning() const noexcept;
    std::vector<MidiAssignment> getAssignments() const;

    static juce::ValueTree makeRow (ParameterType type, bool isController, int degree, int number);

    /** The toggle rule, shared with the trigger filter: a degree tuned exactly 0 cents becomes −50 cents and
        enabled in a scale named "Custom"; any other degree is switched on or off. It only queues writes on the
        live scale, so it may run on the audio thread, and reads the degree as the writes queued before it leave
        it (see MessageThreadQueue::readDegree). */
    static void applyToggleRule (korvel::ScaleWithListener& scale, int degree, MessageThreadQueue& queue) noexcept;
    static void setUntunedDegree (korvel::ScaleWithListener& scale, int degree, MessageThreadQueue& queue) noexcept;

private:
    void valueTreeChildAdded (juce::ValueTree&, juce::ValueTree&) override          { reloadArrayFromValueTree(); }
    void valueTreeChildRemoved (juce::ValueTree&, juce::ValueTree&, int) override   { reloadArrayFromValueTree(); }
    void valueTreeParentChanged (juce::ValueTree&) override                         { reloadArrayFromValueTree(); }
    void valueTreeRedirected (juce::ValueTree&) override                            { reloadArrayFromValueTree(); }

    struct PendingLearn
    {
        enum { open = 0, completed = 1, replaced = 2 };
        std::atomic<int> state { open };
        ParameterType learnParameterType = enable;
        int learnDegree = 0;
        std::function<void (bool)> completionCallback;
        // Prepared on the message thread so completing allocates nothing.
        juce::ValueTree noteRow, controllerRow;
    };

    using Table = std::vector<MidiAssignment>;

    struct Retired
    {
        std::unique_ptr<Table> table;
        std::unique_ptr<PendingLearn> learn;
        juce::uint64 epoch = 0;
    };

    void replacePendingLearn (std::unique_ptr<PendingLearn> fresh);
    enum class Completion { completed, replaced, noRoom };
    Completion completeLearn (PendingLearn& learn, bool isController, int number);
    void deliverCompletedLearn (PendingLearn& learn, bool isController, int number);
    bool applyAssignment (const MidiAssignment& assignment, bool isController, int value);
    void retire (Retired item);
    void collectRetired();
    void readTuningRanges();

    juce::ValueTree assignmentsTree;
    korvel::ScaleWithListener scale;
    korvel::CommonObjects* commonObjects = nullptr;
    korvel::KorvelParameters* parameters = nullptr;

    std::atomic<Table*> assignments { nullptr };
    std::atomic<PendingLearn*> pendingLearn { nullptr };
    std::atomic<juce::uint64> audioEpoch { 0 };
    bool delivering = false, collecting = false; // message thread only
    std::vector<Retired> retired;
    std::unique_ptr<PendingLearn> currentLearn; // owns what pendingLearn points to

    std::array<std::atomic<float>, 12> tuningMin {}, tuningMax {};

    juce::MidiBuffer output;
    MessageThreadQueue toMessageThread;
};
