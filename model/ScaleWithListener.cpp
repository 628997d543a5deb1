/*
 * Keeps a live scale in step with the SCALE module's parameters. The inherited tables are indexed
 * by degree above the root, but the tuning and enable parameters are indexed by pitch class, with
 * pitch class = wrap(root + degree). Each parameter callback updates a field, then publish copies
 * tables and roots into atomics for the audio thread, and notify runs the change listeners. Degree
 * setters post a request: on the message thread it runs later through callAsync, and on any other
 * thread it goes into a fixed queue that the message-thread poll drains through collectRequests.
 * lastLoadedScale is the scale a reset returns to, with its own atomic copy.
 */
#include "ScaleWithListener.h"
#include "ScaleParameterNames.h"
#include "Definitions.h"

namespace korvel
{
// These references bind to function-local statics that are built on first call, so they do not
// depend on the order in which static initialisation runs.
const juce::Array<juce::Identifier>& ScaleWithListener::TUNING_PARAMETER_NAMES = tuningParameterNames();
const juce::Array<juce::Identifier>& ScaleWithListener::TOGGLE_PARAMETER_NAMES = toggleParameterNames();

ScaleWithListener::ScaleWithListener (CommonObjects* objects)
    : ParameterRegisteredObject (objects)
{
    // The slots are sized once to the queue's capacity of 256, so posting only fills a slot that
    // already exists.
    requests.resize ((size_t) requestFifo.getTotalSize());
    // publish and publishLoaded read twelve entries of each table, so they rely on the tables
    // Scale's constructor makes.
    publish();
    publishLoaded();

    if (objects != nullptr)
    {
        parameters = objects->getObject<KorvelParameters> ("Parameters");
        scaleController = objects->getObject<ScaleController> ("ScaleController");
    }

    if (parameters != nullptr)
    {
        scaleNode = parameters->currParameters.getChildWithName (modules::MODULE_SCALE);
        scaleNode.addListener (this);
    }

    const auto scale = modules::MODULE_SCALE;

    // Unlike the other callbacks, this one does not notify.
    addParameter (scale, params::ENABLED, [this] (juce::var v, bool) { enabled = (bool) v; });
    addParameter (scale, params::NOTES_BLOCKED, [this] (juce::var v, bool) { notesBlocked = (bool) v; notify(); });

    // Roots from a state or preset are outside input: a value that names no pitch class is ignored.
    addParameter (scale, params::CHOSEN_ROOT, [this] (juce::var v, bool)
    {
        // -1 clears the chosen root; 12 or -2 is ignored, yet publish and notify still run.
        const int root = (int) v;
        if (root >= -1 && root < 12)
            chosenRoot = root;
        publish();
        notify();
    });
    addParameter (scale, params::DEFAULT_ROOT, [this] (juce::var v, bool)
    {
        const int root = (int) v;
        // -1 is refused here, because a default root always names a pitch class.
        if (root >= 0 && root < 12)
            defaultRoot = root;
        publish();
        notify();
    });
    addParameter (scale, params::CHOSEN_SCALE, [this] (juce::var v, bool) { name = v.toString(); notify(); });

    // Parameter p is a pitch class; its value lands at degree wrap(p - root). With root 2 (D), the
    // E parameter (p = 4) fills degree 2. The counter is raised with release after publish, so a
    // reader that acquires the new count also sees the new detune.
    for (int p = 0; p < 12; ++p)
        addParameter (scale, TUNING_PARAMETER_NAMES[p], [this, p] (juce::var v, bool)
        {
            tuningValues[(size_t) wrap (p - getRoot())] = (float) (double) v;
            publish();
            rtTuningWrites[(size_t) p].fetch_add (1, std::memory_order_release);
            notify();
        });

    for (int p = 0; p < 12; ++p)
        addParameter (scale, TOGGLE_PARAMETER_NAMES[p], [this, p] (juce::var v, bool)
        {
            tuningEnabled[(size_t) wrap (p - getRoot())] = (bool) v;
            publish();
            rtEnabledWrites[(size_t) p].fetch_add (1, std::memory_order_release);
            notify();
        });

    // Only an array value is taken. At most twelve flags are copied, a shorter array leaves the
    // remaining degrees as they were, and no listener is notified.
    addParameter (scale, params::NOTES_IN_SCALE_ROOT_C, [this] (juce::var v, bool)
    {
        if (auto* flags = v.getArray())
        {
            for (int i = 0; i < juce::jmin (12, flags->size()); ++i)
                notesInScale[(size_t) i] = (bool) flags->getReference (i);
            publish();
        }
    });

    // Only a true value triggers a reset.
    addParameter (scale, params::RESET_TRIGGER, [this] (juce::var v, bool)
    {
        if ((bool) v)
            reset();
    });
}

// The poll stops first so that collectRequests cannot run during destruction; clearing the weak
// reference then turns every pending callAsync lambda into a no-op.
ScaleWithListener::~ScaleWithListener()
{
    poll.stop();
    scaleNode.removeListener (this);
    masterReference.clear();
}

//==============================================================================
void ScaleWithListener::post (Op op, int degree, float cents, bool flag, const juce::String& text)
{
    Request request;
    request.op = op;
    request.degree = degree;
    request.cents = cents;
    request.flag = flag;

    // On the message thread the request still runs later, so a setter called inside a tree
    // notification never writes the tree while that notification runs.
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        request.text = text;
        juce::WeakReference<ScaleWithListener> weak (this);
        juce::MessageManager::callAsync ([weak, request]
        {
            if (auto* self = weak.get())
                self->run (request);
        });
        return;
    }

    // Any other thread is the audio thread: the preallocated queue, collected by the message-thread poll.
    const auto scope = requestFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 != 1)
        return; // a full queue means the message thread has stalled; dropping beats blocking the caller

    // With a one-element request, exactly one of the two blocks has size 1. The write scope
    // commits when it is destroyed at the end of this function, after the slot is filled.
    auto& r = requests[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
    r.op = request.op;
    r.degree = request.degree;
    r.cents = request.cents;
    r.flag = request.flag;
    r.text = text;
}

bool ScaleWithListener::collectRequests()
{
    // found turns true after each request run, so the result tells the poll whether anything was
    // done. Each read scope frees its slot at the end of its pass through the loop.
    for (bool found = false;; found = true)
    {
        const auto scope = requestFifo.read (1);
        if (scope.blockSize1 + scope.blockSize2 != 1)
            return found;

        auto& slot = requests[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
        const auto request = slot;
        slot.text = juce::String(); // released here, never on the posting thread
        run (request);
    }
}

void ScaleWithListener::run (const Request& r)
{
    switch (r.op)
    {
        case Op::tuningValue:
        {
            // The field is updated now, while the parameter write is posted again, filed under the
            // pitch class of the current root.
            const int degree = wrap (r.degree);
            setNoteTuning (TUNING_PARAMETER_NAMES[wrap (getRoot() + degree)], r.cents);
            tuningValues[(size_t) degree] = r.cents;
            publish();
            notify();
            break;
        }
        case Op::tuningEnabled:
        {
            const int degree = wrap (r.degree);
            setNoteTuningEnabled (TOGGLE_PARAMETER_NAMES[wrap (getRoot() + degree)], r.flag);
            tuningEnabled[(size_t) degree] = r.flag;
            publish();
            notify();
            break;
        }
        case Op::defaultRoot:
            // degree carries a root that setDefaultRoot has already wrapped; this write goes
            // straight into the tree.
            writeScaleParameter (params::DEFAULT_ROOT, r.degree);
            defaultRoot = r.degree;
            publish();
            notify();
            break;
        case Op::name:
            // run executes on the message thread, so setName writes the tree directly instead of
            // posting again.
            setName (r.text);
            break;
        case Op::reset:
            reset();
            break;
    }
}

// Nothing is written when there are no parameters or the node is invalid.
void ScaleWithListener::writeScaleParameter (const juce::Identifier& parameter, const juce::var& value)
{
    if (parameters == nullptr)
        return;
    auto node = parameters->getParameterNode (modules::MODULE_SCALE, parameter);
    if (node.isValid())
        node.setProperty (params::PARAM_VALUE, value, nullptr);
}

void ScaleWithListener::writeDegreeParameter (const juce::Identifier& parameter, const juce::var& value)
{
    if (parameters == nullptr)
        return;
    auto node = parameters->getParameterNode (modules::MODULE_SCALE, parameter);
    if (! node.isValid())
        return;

    // Every live scale files a degree's value under the root it has when the value arrives. A value that is
    // already in the tree would reach none of them, and one that moved to a new root would keep what it filed
    // there under the old root: so the write is announced even when the value stays.
    if (node.getProperty (params::PARAM_VALUE) == value)
        node.sendPropertyChangeMessage (params::PARAM_VALUE);
    else
        node.setProperty (params::PARAM_VALUE, value, nullptr);
}

// Listeners are called in list order; entries without a callback are skipped.
void ScaleWithListener::notify()
{
    for (auto* listener : changeListeners)
        if (listener->callback)
            listener->callback();
}

// The roots are stored last, with release, so a reader that acquires a root also sees the tables
// stored before it.
void ScaleWithListener::publish()
{
    for (size_t d = 0; d < 12; ++d)
    {
        rtDetune[d].store (tuningValues[d], std::memory_order_relaxed);
        rtEnabled[d].store (tuningEnabled[d], std::memory_order_relaxed);
        rtInScale[d].store (notesInScale[d], std::memory_order_relaxed);
    }
    rtDefaultRoot.store (defaultRoot, std::memory_order_release);
    rtChosenRoot.store (chosenRoot, std::memory_order_release);
}

void ScaleWithListener::publishLoaded()
{
    for (size_t d = 0; d < 12; ++d)
    {
        rtLoadedDetune[d].store (lastLoadedScale.tuningValues[d], std::memory_order_relaxed);
        rtLoadedEnabled[d].store (lastLoadedScale.tuningEnabled[d], std::memory_order_relaxed);
    }
    // The loaded scale's default root is wrapped here because lastLoadedScale is a plain Scale
    // field that can be assigned directly.
    rtLoadedDefaultRoot.store (wrap (lastLoadedScale.defaultRoot), std::memory_order_release);
}

//==============================================================================
void ScaleWithListener::setTuningEnabled (int degree, bool isEnabled)
{
    // Out-of-range degrees are dropped; 0.0f only fills the unused cents field.
    if (degree >= 0 && degree < 12)
        post (Op::tuningEnabled, degree, 0.0f, isEnabled);
}

void ScaleWithListener::setTuningValue (int degree, float cents)
{
    if (degree >= 0 && degree < 12)
        post (Op::tuningValue, degree, cents, false);
}

void ScaleWithListener::setNoteTuningEnabled (const juce::Identifier& parameter, bool isEnabled)
{
    juce::WeakReference<ScaleWithListener> weak (this);
    juce::MessageManager::callAsync ([weak, parameter, isEnabled]
    {
        if (auto* self = weak.get())
        {
            self->writeDegreeParameter (parameter, isEnabled);
            self->notify();
        }
    });
}

void ScaleWithListener::setNoteTuning (const juce::Identifier& parameter, float cents)
{
    juce::WeakReference<ScaleWithListener> weak (this);
    juce::MessageManager::callAsync ([weak, parameter, cents]
    {
        if (auto* self = weak.get())
        {
            self->writeNoteTuning (parameter, cents);
            self->notify();
        }
    });
}

// Maps cents onto the parameter's min..max range and clamps the result to 0..1. For example, with
// min -100, max 100 and 25 cents, the value is 125 / 200 = 0.625. An invalid node, or a range
// whose max is not above its min (both default to 0), writes nothing.
void ScaleWithListener::writeNoteTuning (const juce::Identifier& parameter, float cents)
{
    if (parameters == nullptr)
        return;
    auto node = parameters->getParameterNode (modules::MODULE_SCALE, parameter);
    const auto min = (double) node.getProperty (params::PARAM_MIN, 0.0);
    const auto max = (double) node.getProperty (params::PARAM_MAX, 0.0);
    if (node.isValid() && max > min)
        writeDegreeParameter (parameter, juce::jlimit (0.0, 1.0, ((double) cents - min) / (max - min)));
}

// Unlike setTuningValue, the tree write is made before this returns.
void ScaleWithListener::applyTuningValueNow (int degree, float cents)
{
    if (degree < 0 || degree >= 12)
        return;
    writeNoteTuning (TUNING_PARAMETER_NAMES[wrap (getRoot() + degree)], cents);
    tuningValues[(size_t) degree] = cents;
    publish();
    notify();
}

void ScaleWithListener::applyTuningEnabledNow (int degree, bool isEnabled)
{
    if (degree < 0 || degree >= 12)
        return;
    writeDegreeParameter (TOGGLE_PARAMETER_NAMES[wrap (getRoot() + degree)], isEnabled);
    tuningEnabled[(size_t) degree] = isEnabled;
    publish();
    notify();
}

void ScaleWithListener::setDefaultRoot (int root)
{
    // The root is wrapped before posting: -1 becomes 11 and 14 becomes 2.
    post (Op::defaultRoot, wrapRoot (root), 0.0f, false);
}

void ScaleWithListener::setScaleValues (std::vector<bool> flags)
{
    // resize both pads with in-scale flags and cuts anything past twelve.
    flags.resize (12, true);
    notesInScale = flags;
    publish();

    juce::Array<juce::var> values;
    for (auto flag : flags)
        values.add ((bool) flag);
    writeScaleParameter (params::NOTES_IN_SCALE_ROOT_C, values);
    notify();
}

// The degree writes are posted, so run later files each current value under the pitch class of the
// new root, and the values follow their degrees.
void ScaleWithListener::setChosenRoot (int root)
{
    chosenRoot = wrapChosenRoot (root);
    publish();
    writeScaleParameter (params::CHOSEN_ROOT, chosenRoot);

    // Tunings and enables are stored per pitch class: move both to where the degrees now sit.
    for (int d = 0; d < 12; ++d)
    {
        setTuningValue (d, tuningValues[(size_t) d]);
        setTuningEnabled (d, tuningEnabled[(size_t) d]);
    }
    notify();
}

void ScaleWithListener::setName (juce::String newName)
{
    // Off the message thread only the name is posted; the text travels in the request slot.
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        post (Op::name, 0, 0.0f, false, newName);
        return;
    }

    writeScaleParameter (params::CHOSEN_SCALE, newName);
    name = newName;
    notify();
}

// lastLoadedScale takes the scale through Scale's own setters, so it keeps its chosen root;
// publishLoaded then refreshes the audio thread's reset copy.
void ScaleWithListener::setScale (Scale scale)
{
    writeScale (scale, false);
    lastLoadedScale.Scale::setScale (scale);
    publishLoaded();
}

void ScaleWithListener::writeScale (const Scale& scale, bool now)
{
    // Now, the root goes first: the degrees are filed under the root the scale brings.
    if (now)
    {
        // In the now branch the root goes straight into the tree and the field; otherwise
        // setDefaultRoot posts it, ahead of the degree requests.
        writeScaleParameter (params::DEFAULT_ROOT, wrap (scale.defaultRoot));
        defaultRoot = wrap (scale.defaultRoot);
        publish();
    }
    else
    {
        setDefaultRoot (scale.defaultRoot);
    }

    setName (scale.name);
    setScaleValues (scale.notesInScale);
    for (int d = 0; d < 12; ++d)
    {
        // Reads twelve entries of each of the given scale's tables.
        const auto cents = scale.tuningValues[(size_t) d];
        const bool isEnabled = scale.tuningEnabled[(size_t) d];
        if (now)
        {
            applyTuningValueNow (d, cents);
            applyTuningEnabledNow (d, isEnabled);
        }
        else
        {
            setTuningValue (d, cents);
            setTuningEnabled (d, isEnabled);
        }
    }
    notify();
}

void ScaleWithListener::reset()
{
    if (! juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // The hardware controller asks for this on the audio thread; the tree is the message thread's.
        post (Op::reset, 0, 0.0f, false);
        return;
    }
    // A copy is passed because setScale assigns into lastLoadedScale itself.
    setScale (Scale (lastLoadedScale));
}

void ScaleWithListener::applyResetNow()
{
    // lastLoadedScale and its published copy stay as they are, because writeScale touches neither.
    writeScale (Scale (lastLoadedScale), true);
}

//==============================================================================
int ScaleWithListener::getRootRealtime() const noexcept
{
    // A chosen root wins; -1 falls back to the default root.
    const auto chosen = rtChosenRoot.load (std::memory_order_acquire);
    return chosen != -1 ? chosen : rtDefaultRoot.load (std::memory_order_acquire);
}

float ScaleWithListener::getTuningValueRealtime (int degree) const noexcept
{
    // wrap brings any degree into range: -1 reads degree 11.
    return rtDetune[(size_t) wrap (degree)].load (std::memory_order_relaxed);
}

bool ScaleWithListener::isTuningEnabledRealtime (int degree) const noexcept
{
    return rtEnabled[(size_t) wrap (degree)].load (std::memory_order_relaxed);
}

bool ScaleWithListener::isNoteInScaleRealtime (int degree) const noexcept
{
    return rtInScale[(size_t) wrap (degree)].load (std::memory_order_relaxed);
}

juce::uint32 ScaleWithListener::getTuningWritesRealtime (int pitchClass) const noexcept
{
    return rtTuningWrites[(size_t) wrap (pitchClass)].load (std::memory_order_acquire);
}

juce::uint32 ScaleWithListener::getEnabledWritesRealtime (int pitchClass) const noexcept
{
    return rtEnabledWrites[(size_t) wrap (pitchClass)].load (std::memory_order_acquire);
}

void ScaleWithListener::readResetDegreeRealtime (int degree, float& cents, bool& isEnabled) const noexcept
{
    cents = rtLoadedDetune[(size_t) wrap (degree)].load (std::memory_order_relaxed);
    isEnabled = rtLoadedEnabled[(size_t) wrap (degree)].load (std::memory_order_relaxed);
}

// A reset leaves the chosen root alone, so only without one does the loaded scale's default root
// apply.
int ScaleWithListener::getRootAfterResetRealtime() const noexcept
{
    const auto chosen = rtChosenRoot.load (std::memory_order_acquire);
    return chosen != -1 ? chosen : rtLoadedDefaultRoot.load (std::memory_order_acquire);
}

float ScaleWithListener::getDetuneFromMidiNoteRealtime (int note) const noexcept
{
    // With root 2 and note 64, 62 wraps to degree 2.
    const int degree = wrap (note - getRootRealtime());
    return isTuningEnabledRealtime (degree) ? getTuningValueRealtime (degree) : 0.0f;
}
} // namespace korvel
