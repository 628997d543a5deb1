#include "KorvelParameters.h"
#include "Definitions.h"
#include "WidgetListener.h"

namespace korvel
{
namespace
{
constexpr float ln2 = 0.6931472f;
const juce::Identifier legacyScaleModule { "MIDI_TRANSLATOR" };

float readFloat (const juce::ValueTree& node, const juce::Identifier& property)
{
    return (float) (double) node.getProperty (property, 0.0);
}

bool isRanged (const juce::ValueTree& node)
{
    return node.hasProperty (params::PARAM_MIN) && node.hasProperty (params::PARAM_MAX);
}

// A position carries a float's precision, about five decimal places of a 200-cent range, and float arithmetic
// can land it just below a whole value (17 cents stored as 0.585f reads back as 16.99999). Whoever truncates
// the result, as the pitch-bend arithmetic does, would then lose a whole unit; rounding away what the position
// cannot hold keeps clean values clean.
float linearValue (float a, float b, float v)
{
    const auto x = (double) a + ((double) b - (double) a) * (double) v;
    return (float) (std::round (x * 10000.0) / 10000.0);
}

float skewFor (float centre, float start, float end)
{
    return -ln2 / std::log ((centre - start) / (end - start));
}

// Position 0..1 to real value over a centre-skewed range.
float fromSkewedPosition (float p, float a, float b, float m)
{
    const auto s = skewFor (m, a, b);
    p = juce::jlimit (0.0f, 1.0f, p);
    if (p > 0.0f && s != 1.0f)
        p = std::exp (std::log (p) / s);
    return a + (b - a) * p;
}
} // namespace

//==============================================================================
Log2NormalizableRange::Log2NormalizableRange (float start, float end)
    : juce::NormalisableRange<float> (start, end,
                                      [] (float s, float e, float p) { return fromPosition (s, e, p); },
                                      [] (float s, float e, float x) { return toPosition (s, e, x); },
                                      nullptr)
{
}

float Log2NormalizableRange::fromPosition (float start, float end, float position)
{
    if (position == 0.0f)
        return start;
    return start + (end - start) * (std::pow (2.0f, 10.0f * position) - 1.0f) / 1023.0f;
}

float Log2NormalizableRange::toPosition (float start, float end, float value)
{
    if (start > value)
        return 0.0f;
    return std::log (1.0f + 1023.0f * (value - start) / (end - start)) / ln2 / 10.0f;
}

//==============================================================================
KorvelParameters::ParameterCallbackList::ParameterGroup&
KorvelParameters::ParameterCallbackList::ModuleGroup::findOrCreateParameter (const juce::Identifier& id)
{
    for (auto& p : parameters)
        if (p.parameterId == id)
            return p;
    parameters.push_back ({ id, {} });
    return parameters.back();
}

KorvelParameters::ParameterCallbackList::ModuleGroup&
KorvelParameters::ParameterCallbackList::findOrCreateModule (const juce::Identifier& id)
{
    for (auto& m : moduleGroups)
        if (m.moduleId == id)
            return m;
    moduleGroups.push_back ({ id, {} });
    return moduleGroups.back();
}

//==============================================================================
KorvelParameters::KorvelParameters (juce::AudioProcessor* p, std::function<juce::ValueTree()> builder, int versionHint)
    : processor (p), createDefaultTree (std::move (builder))
{
    unknownOrLegacyParameterCallback = [] (juce::ValueTree&, juce::ValueTree) { return juce::ValueTree(); };
    pending.resize ((size_t) pendingFifo.getTotalSize());

    currParameters = createDefaultTree();
    currParameters.addListener (this);

    // The first turn of the message loop sends every value to whatever registered by then. The tree already
    // holds the defaults, so there is nothing to merge: merging a fresh default tree here would undo a host's
    // automation or a module's write made before that turn.
    juce::WeakReference<KorvelParameters> weak (this);
    juce::MessageManager::callAsync ([weak]
    {
        if (auto* self = weak.get())
            self->distributeAll (false);
    });

    for (auto module : currParameters)
    {
        const auto moduleName = module.getType().toString();
        auto group = std::make_unique<juce::AudioProcessorParameterGroup> (moduleName, moduleName, juce::String());

        for (auto node : module)
        {
            if (! (bool) node.getProperty (params::PARAM_IS_AUTOMATABLE, false))
                continue;

            const juce::ParameterID id (node.getType().toString() + " : " + moduleName, versionHint);
            const auto name = node.getType().toString();

            if (node.getProperty (params::PARAM_TYPE).toString() == params::PARAM_TYPE_BOOL.toString())
            {
                group->addChild (std::make_unique<juce::AudioParameterBool> (id, name, true));
            }
            else
            {
                const auto min = readFloat (node, params::PARAM_MIN);
                const auto max = readFloat (node, params::PARAM_MAX);
                const auto def = min + (max - min) * readFloat (node, params::PARAM_VALUE);
                group->addChild (std::make_unique<juce::AudioParameterFloat> (id, name, min, max, def));
            }
        }

        hostParameterGroups.push_back (group.get());
        ownedGroups.push_back (std::move (group));
    }
}

KorvelParameters::~KorvelParameters()
{
    masterReference.clear();
    poll.stop();

    if (listeningToHost && processor != nullptr)
        for (auto* param : processor->getParameters())
            param->removeListener (this);

    currParameters.removeListener (this);
}

void KorvelParameters::attachHostParameters()
{
    if (processor == nullptr)
        return;

    for (auto& group : ownedGroups)
        processor->addParameterGroup (std::move (group));
    ownedGroups.clear();

    numHostCells = (size_t) processor->getParameters().size();
    hostCells = std::make_unique<HostCell[]> (numHostCells);

    for (auto* group : hostParameterGroups)
        for (auto* param : group->getParameters (false))
            if (const auto index = param->getParameterIndex(); index >= 0 && (size_t) index < numHostCells)
                hostCells[(size_t) index].range = ValueRange::of (getParameterNode (juce::Identifier (group->getName()),
                                                                                    juce::Identifier (param->getName (124))));

    for (auto* param : processor->getParameters())
        param->addListener (this);
    listeningToHost = true;
}

juce::ValueTree KorvelParameters::getParameterNode (const juce::Identifier& module, const juce::Identifier& parameter) const
{
    return currParameters.getChildWithName (module).getChildWithName (parameter);
}

//==============================================================================
void KorvelParameters::valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property)
{
    auto parent = node.getParent();
    auto grandParent = parent.getParent();

    if (parent.getType().isValid() && parent.getType() != params::PLUGIN_PARAMETERS)
        distributeParameterChanges (parent.getType(), node);

    distributeParameterChanges (grandParent.getType(), parent);

    // Only a value moves a host parameter; other properties describe the node.
    if (isUpdatingFromHost || property != params::PARAM_VALUE || ! parent.isValid())
        return;

    const auto parentName = parent.getType().toString();
    const auto nodeName = node.getType().toString();

    for (auto* group : hostParameterGroups)
    {
        if (group->getName() != parentName)
            continue;

        for (auto* param : group->getParameters (false))
            if (param->getName (20) == nodeName)
                param->setValueNotifyingHost ((float) (double) node.getProperty (property));
    }
}

void KorvelParameters::distributeParameterChanges (const juce::Identifier& module, juce::ValueTree node)
{
    // Copy the list: a callback may register or unregister others while we walk it. A callback removed by an
    // earlier one of this walk belongs to an object that is gone, so it is skipped.
    const auto callbacks = callbackList.findOrCreateModule (module).findOrCreateParameter (node.getType()).callbacks;

    for (auto& callback : callbacks)
        if (! callback->removed)
            sendParameterUpdate (*callback, node);

    const auto value = node.getProperty (params::PARAM_VALUE);
    const auto binders = widgetListeners;

    for (auto& binder : binders)
        if (binder != nullptr && binder->moduleId == module && binder->parameterId == node.getType())
            binder->setValue (value);
}

void KorvelParameters::sendParameterUpdate (ParameterCallback& callback, juce::ValueTree node)
{
    const juce::var value = isRanged (node) ? juce::var ((double) getValueWithinRange (node))
                                            : node.getProperty (params::PARAM_VALUE);
    if (callback.callback)
        callback.callback (value, false);
}

//==============================================================================
void KorvelParameters::parameterValueChanged (int parameterIndex, float newValue)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        // Our own report to the host comes back here while we sync; it is no change from the host. The flag
        // belongs to this thread: a host writing from another thread meanwhile is a change and is kept.
        if (! syncingHost)
            applyHostChange (parameterIndex, newValue);
        return;
    }

    // A host may report from its audio thread and from its own user-interface thread at once, so this is one
    // atomic cell per parameter rather than a queue with a single writer: the latest value wins.
    if (parameterIndex >= 0 && (size_t) parameterIndex < numHostCells)
    {
        auto& cell = hostCells[(size_t) parameterIndex];
        cell.value.store (newValue, std::memory_order_relaxed);
        cell.written.fetch_add (1, std::memory_order_release);
    }
}

bool KorvelParameters::getHostValueAheadOfTree (int parameterIndex, float& value) const noexcept
{
    if (parameterIndex < 0 || ! hostCellAhead ((size_t) parameterIndex))
        return false;

    const auto& cell = hostCells[(size_t) parameterIndex];
    const auto position = cell.value.load (std::memory_order_relaxed);
    value = cell.range.ranged ? cell.range.toReal (position) : position;
    return true;
}

bool KorvelParameters::hostCellAhead (size_t index) const noexcept
{
    // Acquiring "applied" also makes whatever the tree's callbacks published for it visible to this thread.
    return index < numHostCells
        && hostCells[index].written.load (std::memory_order_acquire) != hostCells[index].applied.load (std::memory_order_acquire);
}

juce::ValueTree KorvelParameters::getParametersToSave() const
{
    juce::ValueTree copy;
    for (auto* group : hostParameterGroups)
    {
        for (auto* param : group->getParameters (false))
        {
            const auto index = (size_t) param->getParameterIndex();
            if (! hostCellAhead (index))
                continue;
            if (! copy.isValid())
                copy = currParameters.createCopy();
            // Written as the collection on the message thread writes it.
            auto node = copy.getChildWithName (juce::Identifier (group->getName())).getChildWithName (juce::Identifier (param->getName (124)));
            if (node.isValid())
                node.setProperty (params::PARAM_VALUE, (double) hostCells[index].value.load (std::memory_order_relaxed), nullptr);
        }
    }
    return copy.isValid() ? copy : currParameters;
}

void KorvelParameters::applyHostChange (int parameterIndex, float newValue)
{
    if (processor == nullptr)
        return;

    auto apply = [&] (const juce::AudioProcessorParameterGroup& group, juce::AudioProcessorParameter& param)
    {
        isUpdatingFromHost = true;
        auto node = getParameterNode (juce::Identifier (group.getName()), juce::Identifier (param.getName (124)));
        if (node.isValid())
            node.setProperty (params::PARAM_VALUE, (double) newValue, nullptr);
        isUpdatingFromHost = false;
    };

    std::function<void (const juce::AudioProcessorParameterGroup&)> walk = [&] (const juce::AudioProcessorParameterGroup& group)
    {
        for (auto* child : group)
        {
            if (auto* param = child->getParameter())
            {
                if (param->getParameterIndex() == parameterIndex)
                    apply (group, *param);
            }
            else if (auto* sub = child->getGroup())
            {
                walk (*sub);
            }
        }
    };

    walk (processor->getParameterTree());
}

bool KorvelParameters::writeFromAnyThread (const juce::Identifier& module, const juce::Identifier& parameter, const juce::var& value)
{
    if (juce::MessageManager::getInstance()->isThisTheMessageThread())
    {
        auto node = getParameterNode (module, parameter);
        if (node.isValid())
            node.setProperty (params::PARAM_VALUE, value, nullptr);
        return true;
    }

    const auto scope = pendingFifo.write (1);
    if (scope.blockSize1 + scope.blockSize2 != 1)
        return false;

    auto& slot = pending[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
    slot.module = module;
    slot.parameter = parameter;
    slot.value = value;
    return true;
}

bool KorvelParameters::collectFromOtherThreads()
{
    bool found = false;
    for (size_t index = 0; index < numHostCells; ++index)
    {
        auto& cell = hostCells[index];
        const auto written = cell.written.load (std::memory_order_acquire);
        if (written == cell.applied.load (std::memory_order_relaxed))
            continue;

        found = true;
        applyHostChange ((int) index, cell.value.load (std::memory_order_relaxed));
        // Only now, with every callback done, may a reader stop looking at the cell.
        cell.applied.store (written, std::memory_order_release);
    }

    for (;;)
    {
        const auto scope = pendingFifo.read (1);
        if (scope.blockSize1 + scope.blockSize2 != 1)
            break;

        found = true;
        auto& slot = pending[(size_t) (scope.blockSize1 == 1 ? scope.startIndex1 : scope.startIndex2)];
        const auto module = slot.module;
        const auto parameter = slot.parameter;
        const auto value = slot.value;
        // Released here so the writing thread never drops the last reference to anything.
        slot.value = juce::var();

        writeFromAnyThread (module, parameter, value);
    }
    return found;
}

//==============================================================================
juce::AudioProcessorParameter* KorvelParameters::getAudioProcessorParameter (const juce::Identifier& module,
                                                                           const juce::Identifier& parameter) const
{
    for (auto* group : hostParameterGroups)
    {
        if (group->getName() != module.toString())
            continue;
        for (auto* param : group->getParameters (false))
            if (param->getName (126) == parameter.toString())
                return param;
    }
    return nullptr;
}

juce::ValueTree KorvelParameters::getModuleGroupForMidiNote (int midiNote) const
{
    auto grouping = currParameters.getChildWithProperty (params::MODULE_GROUPING, true);
    if (! grouping.isValid())
        return {};

    auto byNote = grouping.getChildWithProperty (params::GROUP_MIDI_MAPPING, midiNote);
    if (byNote.isValid())
        return byNote;
    return grouping.getChildWithProperty (params::GROUP_MIDI_MAPPING, params::MAPPING_GENERIC.toString());
}

void KorvelParameters::setParamValue (const juce::Identifier& module, const juce::Identifier& parameter,
                                      const juce::var& value, int midiNote)
{
    if (midiNote < 0)
    {
        auto node = getParameterNode (module, parameter);
        if (node.isValid())
            node.setProperty (params::PARAM_VALUE, value, nullptr);
        return;
    }

    auto group = getModuleGroupForMidiNote (midiNote);
    if (group.getProperty (params::GROUP_MIDI_MAPPING).toString() == params::MAPPING_GENERIC.toString())
    {
        auto copy = group.createCopy();
        copy.setProperty (params::GROUP_MIDI_MAPPING, midiNote, nullptr);
        currParameters.getChildWithProperty (params::MODULE_GROUPING, true).appendChild (copy, nullptr);
    }

    auto node = getModuleGroupForMidiNote (midiNote).getChildWithName (module).getChildWithName (parameter);
    if (node.isValid())
        node.setProperty (params::PARAM_VALUE, value, nullptr);
}

//==============================================================================
KorvelParameters::ValueRange KorvelParameters::ValueRange::of (const juce::ValueTree& node)
{
    ValueRange r;
    r.ranged = isRanged (node);
    r.min = readFloat (node, params::PARAM_MIN);
    r.max = readFloat (node, params::PARAM_MAX);
    r.skewed = node.hasProperty (params::PARAM_CENTRE_SKEW_VALUE);
    r.centre = readFloat (node, params::PARAM_CENTRE_SKEW_VALUE);
    r.logarithmic = node.hasProperty (params::PARAM_IS_LOG_VALUE);
    return r;
}

float KorvelParameters::ValueRange::toReal (float v) const noexcept
{
    if (skewed)
        return fromSkewedPosition (v, min, max, centre);
    if (logarithmic)
        return getValueWithinLog2Range (v, min, max);
    return linearValue (min, max, v);
}

float KorvelParameters::getValueWithinRange (juce::ValueTree node) const
{
    return ValueRange::of (node).toReal (readFloat (node, params::PARAM_VALUE));
}

float KorvelParameters::getValueWithinRange (float value, const juce::Identifier& module, const juce::Identifier& parameter) const
{
    const auto node = getParameterNode (module, parameter);
    const auto v = juce::jlimit (0.0f, 1.0f, value);
    const auto a = readFloat (node, params::PARAM_MIN);
    const auto b = readFloat (node, params::PARAM_MAX);

    if (node.hasProperty (params::PARAM_IS_LOG_VALUE))
        return getValueWithinLog2Range (v, a, b);
    if (node.hasProperty (params::PARAM_CENTRE_SKEW_VALUE))
        return fromSkewedPosition (v, a, b, readFloat (node, params::PARAM_CENTRE_SKEW_VALUE));
    return linearValue (a, b, v);
}

float KorvelParameters::getValueWithinLog2Range (float value, float min, float max)
{
    const auto start = juce::jmax (0.001f, min);
    return Log2NormalizableRange::fromPosition (start, max, juce::jlimit (0.0f, 1.0f, value));
}

float KorvelParameters::normaliseValueForRange (const juce::Identifier& module, const juce::Identifier& parameter, float value) const
{
    const auto node = getParameterNode (module, parameter);
    const auto a = readFloat (node, params::PARAM_MIN);
    const auto b = readFloat (node, params::PARAM_MAX);
    const bool isLog = node.hasProperty (params::PARAM_IS_LOG_VALUE);
    const auto start = isLog ? juce::jmax (0.001f, a) : a;
    const auto end = b;

    // An empty range has no position; answer the bottom rather than a NaN.
    if (! (end > start))
        return 0.0f;

    const auto x = juce::jlimit (start, end, value);

    if (isLog)
        return juce::jlimit (0.0f, 1.0f, Log2NormalizableRange::toPosition (start, end, x));

    auto p = juce::jlimit (0.0f, 1.0f, (x - start) / (end - start));
    if (node.hasProperty (params::PARAM_CENTRE_SKEW_VALUE))
    {
        const auto skew = skewFor (readFloat (node, params::PARAM_CENTRE_SKEW_VALUE), start, end);
        if (skew != 1.0f)
            p = std::pow (p, skew);
    }
    return p;
}

//==============================================================================
std::unique_ptr<juce::XmlElement> KorvelParameters::getParametersAsXml (const juce::ValueTree& parameters)
{
    auto copy = parameters.createCopy();

    for (auto module : copy)
    {
        for (auto parameter : module)
        {
            if (! (bool) parameter.getProperty (params::PARAM_VALUE_IS_ARRAY, false))
                continue;

            if (auto* values = parameter.getProperty (params::PARAM_VALUE).getArray())
                for (auto& value : *values)
                    parameter.appendChild (juce::ValueTree ("ARRAY_VALUE", { { params::PARAM_VALUE, value } }), nullptr);

            parameter.setProperty (params::PARAM_VALUE, 0, nullptr);
        }
    }

    return copy.createXml();
}

void KorvelParameters::saveXmlToMemBlock (juce::MemoryBlock& block, std::unique_ptr<juce::XmlElement> xml)
{
    if (xml != nullptr)
        saveXmlToMemBlock (block, *xml);
}

void KorvelParameters::saveXmlToMemBlock (juce::MemoryBlock& block, const juce::XmlElement& xml)
{
    juce::MemoryOutputStream out (block, true);
    juce::XmlElement::TextFormat format;
    format.lineWrapLength = 60;
    format.newLineChars = "\r\n";
    xml.writeTo (out, format);
    out.flush();
}

//==============================================================================
void KorvelParameters::setCurrParameters (juce::ValueTree loaded)
{
    if (! loaded.isValid())
        return;

    auto copy = loaded.createCopy();
    // How far each host parameter's automation had come as the load began: what the host sets after this is newer
    // than the loaded value, even when the poll takes it into the tree before the loaded tree is installed.
    std::vector<juce::uint32> hostWritesAtLoad (numHostCells);
    for (size_t index = 0; index < numHostCells; ++index)
        hostWritesAtLoad[index] = hostCells[index].written.load (std::memory_order_acquire);

    juce::WeakReference<KorvelParameters> weak (this);
    juce::MessageManager::callAsync ([weak, copy, hostWritesAtLoad]
    {
        if (auto* self = weak.get())
            self->installLoadedTree (copy, hostWritesAtLoad);
    });
}

void KorvelParameters::installLoadedTree (juce::ValueTree loaded, const std::vector<juce::uint32>& hostWritesAtLoad)
{
    if (beforeLoadInstalls)
        beforeLoadInstalls();

    createCompatableParameters (loaded, currParameters);

    // The host's automation since the load began stands over the loaded values; one the poll has not taken yet
    // reaches the tree with the next collection all the same.
    const auto cells = juce::jmin (numHostCells, hostWritesAtLoad.size());
    for (size_t index = 0; index < cells; ++index)
        if (hostCells[index].written.load (std::memory_order_acquire) != hostWritesAtLoad[index])
            applyHostChange ((int) index, hostCells[index].value.load (std::memory_order_relaxed));

    distributeEveryValue();

    // What the host set before the load began and the tree has not taken yet is older than the loaded values: the
    // load has the last word, so neither the engine's read ahead of the tree nor the next collection may bring it
    // back. Only once the callbacks hold the loaded values, or the engine would meanwhile play those from before
    // the automation. Counted up to the load's own count: a write the host makes meanwhile stays ahead.
    for (size_t index = 0; index < cells; ++index)
        if (hostCells[index].written.load (std::memory_order_acquire) == hostWritesAtLoad[index])
            hostCells[index].applied.store (hostWritesAtLoad[index], std::memory_order_release);

    showMergedValuesToHost (true);
    callbackList.removedCallbacks.clear();
}

void KorvelParameters::distributeAll (bool afterRestore)
{
    distributeEveryValue();
    showMergedValuesToHost (afterRestore);
    callbackList.removedCallbacks.clear();
}

void KorvelParameters::distributeEveryValue()
{
    for (auto module : currParameters)
        for (auto child : module)
            distributeParameterChanges (module.getType(), child);
}

void KorvelParameters::showMergedValuesToHost (bool afterRestore)
{
    // The merge writes past the routing, so the host would otherwise keep showing the values from before.
    const juce::ScopedValueSetter<bool> guard (syncingHost, true);

    // An LV2 host cannot ask for a value: it knows only what the plug-in sends it, and JUCE's wrapper sends what
    // it is told of. So after a restore every value is told there, changed or not, and an automation lane starts
    // from what sounds. (Not at construction: the wrapper is still adding its listeners on the host's thread.)
    const bool tellEveryValue = afterRestore && processor != nullptr
                             && processor->wrapperType == juce::AudioProcessor::wrapperType_LV2;

    for (auto* group : hostParameterGroups)
    {
        for (auto* param : group->getParameters (false))
        {
            // The host moved this one since the load began: its value is newer than the loaded one and reaches
            // the tree with the next collection, so the host keeps showing it.
            if (hostCellAhead ((size_t) param->getParameterIndex()))
                continue;

            const auto node = getParameterNode (juce::Identifier (group->getName()), juce::Identifier (param->getName (126)));
            if (! node.isValid())
                continue;
            const auto value = juce::jlimit (0.0f, 1.0f, (float) (double) node.getProperty (params::PARAM_VALUE));
            if (tellEveryValue || param->getValue() != value)
                param->setValueNotifyingHost (value);
        }
    }
}

void KorvelParameters::transferRanged (juce::ValueTree p, juce::ValueTree q)
{
    const auto a = readFloat (p, params::PARAM_MIN);
    const auto b = readFloat (p, params::PARAM_MAX);
    const auto w = readFloat (q, params::PARAM_VALUE);
    float position;

    if (w > 1.0f || w < 0.0f)
    {
        // An older format stored the real value.
        position = juce::jlimit (0.0f, 1.0f, (w - a) / (b - a));
    }
    else
    {
        const auto x = getValueWithinRange (q);
        if (x < a)
            position = 0.0f;
        else if (x > b)
            position = 1.0f;
        else if (p.hasProperty (params::PARAM_IS_LOG_VALUE))
            position = juce::jlimit (0.0f, 1.0f, Log2NormalizableRange::toPosition (juce::jmax (0.001f, a), b, x));
        else
        {
            position = juce::jlimit (0.0f, 1.0f, (x - a) / (b - a));
            if (p.hasProperty (params::PARAM_CENTRE_SKEW_VALUE))
            {
                const auto skew = skewFor (readFloat (p, params::PARAM_CENTRE_SKEW_VALUE), a, b);
                if (skew != 1.0f)
                    position = std::pow (position, skew);
            }
        }
    }

    // A range that cannot be converted keeps what we have rather than storing a NaN.
    if (std::isfinite (position))
        p.setPropertyExcludingListener (this, params::PARAM_VALUE, (double) position, nullptr);
}

void KorvelParameters::createCompatableParameters (juce::ValueTree loaded, juce::ValueTree current)
{
    current.setPropertyExcludingListener (this, params::PARAM_PRESET_NAME, loaded.getProperty (params::PARAM_PRESET_NAME), nullptr);
    current.setPropertyExcludingListener (this, params::PARAM_PLUGIN_VERSION, loaded.getProperty (params::PARAM_PLUGIN_VERSION), nullptr);

    for (auto module : current)
    {
        auto loadedModule = loaded.getChildWithName (module.getType());

        if (! loadedModule.isValid())
        {
            if (module.getType() == modules::MODULE_SCALE && loaded.getChildWithName (legacyScaleModule).isValid())
            {
                loadedModule = loaded.getChildWithName (legacyScaleModule);
            }
            else if (module.hasProperty (params::INCLUDE_IN_PRESETS) && ! (bool) module.getProperty (params::INCLUDE_IN_PRESETS))
            {
                continue;
            }
            else
            {
                module.copyPropertiesAndChildrenFrom (createDefaultTree().getChildWithName (module.getType()), nullptr);
                continue;
            }
        }

        if (module.hasProperty (params::COPY_BY_VALUES) && ! (bool) module.getProperty (params::COPY_BY_VALUES))
        {
            for (auto child : loadedModule)
                unknownOrLegacyParameterCallback (child, current);

            module.removeAllChildren (nullptr);
            for (auto child : loadedModule)
                module.appendChild (child.createCopy(), nullptr);
            continue;
        }

        for (auto p : module)
        {
            auto q = loadedModule.getChildWithName (p.getType());

            if (! q.isValid())
            {
                q = unknownOrLegacyParameterCallback (p, loaded);
                if (! q.isValid())
                {
                    const auto defaults = createDefaultTree().getChildWithName (module.getType()).getChildWithName (p.getType());
                    p.setPropertyExcludingListener (this, params::PARAM_VALUE, defaults.getProperty (params::PARAM_VALUE), nullptr);
                    continue;
                }
            }

            if (isRanged (p) || isRanged (q))
            {
                if (isRanged (p) && isRanged (q))
                {
                    transferRanged (p, q);
                }
                else
                {
                    auto r = unknownOrLegacyParameterCallback (p, loaded);
                    if (r.isValid())
                        p.setPropertyExcludingListener (this, params::PARAM_VALUE, r.getProperty (params::PARAM_VALUE), nullptr);
                }
            }
            else if ((bool) p.getProperty (params::PARAM_VALUE_IS_ARRAY, false))
            {
                // Found by type, so a tree whose parameters stand in another order still fills the right node.
                if (q.getNumChildren() > 0)
                {
                    juce::Array<juce::var> values;
                    for (auto element : q)
                        values.add (element.getProperty (params::PARAM_VALUE));
                    p.setPropertyExcludingListener (this, params::PARAM_VALUE, values, nullptr);
                    p.removeAllChildren (nullptr);
                }
            }
            else
            {
                p.setPropertyExcludingListener (this, params::PARAM_VALUE, q.getProperty (params::PARAM_VALUE), nullptr);
            }
        }
    }
}
} // namespace korvel
