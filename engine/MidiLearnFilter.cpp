#include "MidiLearnFilter.h"
#include "ApplicationDefinitions.h"
#include "MidiBufferWriter.h"
#include <optional>

namespace
{
const juce::String& text (const juce::Identifier& id) { return id.toString(); }
}

//==============================================================================
MidiLearnFilter::MidiAssignment MidiLearnFilter::MidiAssignment::fromValueTree (juce::ValueTree row)
{
    MidiAssignment a;
    a.parameterType = row.getProperty (params::SCALE_PARAMETER_TYPE).toString() == text (params::SCALE_PARAMETER_TYPE_DETUNE) ? detune : enable;
    a.messageType = row.getProperty (params::MIDI_MESSAGE_TYPE).toString() == text (params::MIDI_MESSAGE_TYPE_NOTE_CC_NUM) ? 0 : 1;
    a.scaleDegree = (int) row.getProperty (params::SCALE_DEGREE, 0);
    a.messageNumber = (int) row.getProperty (params::MESSAGE_NUM, 0);
    return a;
}

juce::ValueTree MidiLearnFilter::makeRow (ParameterType type, bool isController, int degree, int number)
{
    juce::ValueTree row (params::MAPPING_ROW);
    row.setProperty (params::SCALE_PARAMETER_TYPE, text (type == detune ? params::SCALE_PARAMETER_TYPE_DETUNE
                                                                          : params::SCALE_PARAMETER_TYPE_ENABLE), nullptr);
    row.setProperty (params::MIDI_MESSAGE_TYPE, text (isController ? params::MIDI_MESSAGE_TYPE_NOTE_CC_NUM
                                                                   : params::MIDI_MESSAGE_TYPE_NOTE_ON_OFF), nullptr);
    row.setProperty (params::SCALE_DEGREE, degree, nullptr);
    row.setProperty (params::MESSAGE_NUM, number, nullptr);
    return row;
}

void MidiLearnFilter::setUntunedDegree (korvel::ScaleWithListener& liveScale, int degree, MessageThreadQueue& queue) noexcept
{
    float cents = 0.0f;
    bool enabled = true;
    queue.readDegree (liveScale, degree, cents, enabled);

    // One change: a tuned degree in a scale named anything but "Custom" is not what the rule makes.
    MessageThreadQueue::Request writes[3];
    int count = 0;
    writes[count++] = MessageThreadQueue::tuningValue (liveScale, degree, -50.0f);
    if (! enabled)
        writes[count++] = MessageThreadQueue::tuningEnabled (liveScale, degree, true);
    writes[count++] = MessageThreadQueue::customName (liveScale); // the name is message-thread data, so it is compared there
    queue.push (writes, count);
}

void MidiLearnFilter::applyToggleRule (korvel::ScaleWithListener& liveScale, int degree, MessageThreadQueue& queue) noexcept
{
    if (degree < 0 || degree > 11)
        return;

    // The live scale takes the writes only at the message thread's next poll; a toggle before then acts on what
    // the toggles before it queued, not on what the scale still shows.
    float cents = 0.0f;
    bool enabled = true;
    queue.readDegree (liveScale, degree, cents, enabled);

    if (cents == 0.0f)
        setUntunedDegree (liveScale, degree, queue);
    else
        queue.setTuningEnabled (liveScale, degree, ! enabled);
}

//==============================================================================
MidiLearnFilter::MidiLearnFilter (korvel::CommonObjects* objects)
    : scale (objects), commonObjects (objects)
{
    if (commonObjects != nullptr)
        parameters = commonObjects->getObject<korvel::KorvelParameters> ("Parameters");

    output.ensureSize ((size_t) quellgrade::reservedBlockBytes);
    retired.reserve (16);
    toMessageThread.onCustomRequest = [this] (const MessageThreadQueue::Request& r)
    {
        deliverCompletedLearn (*static_cast<PendingLearn*> (r.context), r.flag, r.value);
    };
    reloadArrayFromValueTree();
}

MidiLearnFilter::~MidiLearnFilter()
{
    assignmentsTree.removeListener (this);
    delete assignments.exchange (nullptr);
    pendingLearn.store (nullptr);
    currentLearn.reset();
    retired.clear();
}

bool MidiLearnFilter::isLearning() const noexcept
{
    auto* learn = pendingLearn.load();
    return learn != nullptr && learn->state.load() == PendingLearn::open;
}

std::vector<MidiLearnFilter::MidiAssignment> MidiLearnFilter::getAssignments() const
{
    if (auto* table = assignments.load())
        return *table;
    return {};
}

//==============================================================================
void MidiLearnFilter::retire (Retired item)
{
    item.epoch = audioEpoch.load();
    retired.push_back (std::move (item));
    collectRetired();
}

void MidiLearnFilter::collectRetired()
{
    // A delivery in progress holds a learn that may itself be retired; its row append reaches here through the
    // tree's notification. Collect later, once nothing is being delivered or collected.
    if (delivering || collecting)
        return;
    const juce::ScopedValueSetter<bool> busy (collecting, true);

    // A completed learn still waiting for delivery must outlive its delivery. The epoch is read first: a block
    // that has ended by then has also queued everything it completed, so the drain below delivers it.
    const auto now = audioEpoch.load();
    const auto judged = (std::ptrdiff_t) retired.size();
    toMessageThread.drain();

    // What the drain retired (a delivered row replaces the table) may be held by a block that started after the
    // epoch was read: it waits for a later collection, which reads the epoch after it was retired.
    retired.erase (std::remove_if (retired.begin(), retired.begin() + judged, [now] (const Retired& r)
                   {
                       // Even: the audio thread was outside a block when the object was replaced. Otherwise the
                       // block that might still hold it has ended once the epoch has moved on.
                       return (r.epoch & 1) == 0 || r.epoch != now;
                   }),
                   retired.begin() + judged);
}

void MidiLearnFilter::readTuningRanges()
{
    for (int d = 0; d < 12; ++d)
    {
        juce::ValueTree node;
        if (parameters != nullptr)
            node = parameters->getParameterNode (modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[d]);
        tuningMin[(size_t) d].store ((float) (double) node.getProperty (params::PARAM_MIN, 0.0));
        tuningMax[(size_t) d].store ((float) (double) node.getProperty (params::PARAM_MAX, 0.0));
    }
}

void MidiLearnFilter::reloadArrayFromValueTree()
{
    assignmentsTree.removeListener (this);
    assignmentsTree = parameters != nullptr ? parameters->currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS)
                                            : juce::ValueTree();
    assignmentsTree.addListener (this);

    auto fresh = std::make_unique<Table>();
    fresh->reserve ((size_t) assignmentsTree.getNumChildren());
    for (auto child : assignmentsTree)
        fresh->push_back (MidiAssignment::fromValueTree (child));

    if (auto* old = assignments.exchange (fresh.release()))
    {
        Retired item;
        item.table.reset (old);
        retire (std::move (item));
    }

    readTuningRanges();
}

void MidiLearnFilter::startListeningForMidiAssignment (ParameterType type, int pitchClass, std::function<void (bool)> callback)
{
    toMessageThread.drain(); // an earlier learn that already completed reports before this one replaces it

    auto fresh = std::make_unique<PendingLearn>();
    fresh->learnParameterType = type;
    fresh->learnDegree = ((pitchClass - getScaleRoot()) % 12 + 12) % 12;
    fresh->completionCallback = std::move (callback);
    fresh->noteRow = makeRow (type, false, fresh->learnDegree, 0);
    fresh->controllerRow = makeRow (type, true, fresh->learnDegree, 0);
    replacePendingLearn (std::move (fresh));
}

void MidiLearnFilter::cancelListening()
{
    toMessageThread.drain(); // a learn that already completed is delivered, not cancelled
    replacePendingLearn (nullptr);
}

std::optional<std::pair<MidiLearnFilter::ParameterType, int>> MidiLearnFilter::getArmedLearn() const
{
    if (auto* learn = pendingLearn.load(); learn != nullptr && learn->state.load() == PendingLearn::open)
        return std::make_pair (learn->learnParameterType, learn->learnDegree);
    return std::nullopt;
}

int MidiLearnFilter::getScaleRoot()
{
    return juce::jlimit (0, 11, scale.getRoot());
}

void MidiLearnFilter::replacePendingLearn (std::unique_ptr<PendingLearn> fresh)
{
    auto* old = pendingLearn.exchange (fresh.get());
    auto oldOwner = std::move (currentLearn);
    currentLearn = std::move (fresh);

    if (old != nullptr)
    {
        // Whoever moves the old learn out of "open" first owns its callback: the audio thread with true,
        // here with false. So each armed learn reports at most once.
        int expected = PendingLearn::open;
        if (old->state.compare_exchange_strong (expected, PendingLearn::replaced) && old->completionCallback)
            old->completionCallback (false);

        Retired item;
        item.learn = std::move (oldOwner);
        retire (std::move (item));
    }
}

//==============================================================================
MidiLearnFilter::Completion MidiLearnFilter::completeLearn (PendingLearn& learn, bool isController, int number)
{
    // Claimed only when its delivery is sure to be taken: a learn whose row could not be handed over would be
    // lost for good, so without room it stays armed for a later message. The audio thread is the queue's only
    // writer, so the room seen here is still there below.
    if (! toMessageThread.hasRoomFor (1))
        return Completion::noRoom;

    int expected = PendingLearn::open;
    if (! learn.state.compare_exchange_strong (expected, PendingLearn::completed))
        return Completion::replaced;

    MessageThreadQueue::Request r;
    r.op = MessageThreadQueue::Request::Op::custom;
    r.context = &learn;
    r.flag = isController;
    r.value = number;
    toMessageThread.push (r);
    return Completion::completed;
}

void MidiLearnFilter::deliverCompletedLearn (PendingLearn& learn, bool isController, int number)
{
    const juce::ScopedValueSetter<bool> busy (delivering, true);

    // Row first, then the callback, so whatever the callback starts finds the row in the tree.
    auto& row = isController ? learn.controllerRow : learn.noteRow;
    row.setProperty (params::MESSAGE_NUM, number, nullptr);

    if (parameters != nullptr)
    {
        auto node = parameters->currParameters.getChildWithName (modules::MODULE_MIDI_ASSIGNMENTS);
        if (node.isValid())
            node.appendChild (row.createCopy(), nullptr);
    }

    if (learn.completionCallback)
        learn.completionCallback (true);

    learn.completionCallback = nullptr;
}

bool MidiLearnFilter::applyAssignment (const MidiAssignment& a, bool isController, int value)
{
    const int d = a.scaleDegree;
    const bool degreeValid = d >= 0 && d < 12;

    if (! isController)
    {
        if (degreeValid)
            applyToggleRule (scale, d, toMessageThread);
        return true; // a learned note never sounds
    }

    if (! degreeValid)
        return false;

    if (a.parameterType == enable)
    {
        float cents = 0.0f;
        bool enabled = true;
        toMessageThread.readDegree (scale, d, cents, enabled);
        if (cents == 0.0f)
            setUntunedDegree (scale, d, toMessageThread);
        else
            toMessageThread.setTuningEnabled (scale, d, value >= 64);
    }
    else
    {
        const float min = tuningMin[(size_t) d].load (std::memory_order_relaxed);
        const float max = tuningMax[(size_t) d].load (std::memory_order_relaxed);
        const float proportion = juce::jmin (1.0f, (float) value * (1.0f / 127.0f));
        toMessageThread.setTuningValue (scale, d, min + (max - min) * proportion);
    }
    return false;
}

void MidiLearnFilter::processIncomingMidi (juce::MidiBuffer& midi, TakenMessages* taken)
{
    audioEpoch.fetch_add (1); // odd: the table and the learn loaded below are in use

    const auto* table = assignments.load();
    auto* learn = pendingLearn.load();
    bool learning = learn != nullptr && learn->state.load() == PendingLearn::open;
    const bool haveRows = table != nullptr && ! table->empty();

    if (learning || haveRows)
    {
        quellgrade::takeOut (midi, output, taken, [&] (const juce::MidiMessageMetadata& metadata)
        {
            const quellgrade::MidiEventView event (metadata);
            const bool isController = event.isController();
            bool consumed = false;

            if (isController || event.isNoteOn())
            {
                if (learning && (isController || learn->learnParameterType != detune))
                {
                    const auto completion = completeLearn (*learn, isController, event.data1());
                    consumed = completion == Completion::completed;
                    // Without room the learn stays armed and the message passes. When a new learn replaced
                    // this one meanwhile, the message is matched as usual and the new learn starts with the
                    // next block.
                    learning = completion == Completion::noRoom;
                }
                else if (learning)
                {
                    // A note while learning a detune: passes, the learn stays pending.
                }

                if (! consumed && ! learning && table != nullptr)
                    for (const auto& a : *table)
                        if (a.messageNumber == event.data1() && a.messageType == (isController ? 0 : 1))
                        {
                            consumed = applyAssignment (a, isController, event.data2());
                            break;
                        }
            }
            return consumed;
        });
    }

    audioEpoch.fetch_add (1);
}
