#pragma once

#include "MessageThreadPoll.h"
#include "ParameterCallback.h"
#include <juce_audio_processors/juce_audio_processors.h>
#include <atomic>
#include <memory>
#include <vector>

namespace korvel
{
class WidgetListener;

/** A range whose position maps onto ten octaves above its start. */
class Log2NormalizableRange : public juce::NormalisableRange<float>
{
public:
    Log2NormalizableRange (float start, float end);
    static float toPosition (float start, float end, float value);
    static float fromPosition (float start, float end, float position);
};

/**
    Owns the parameter tree and routes every change of it to the registered callbacks, the bound widgets and the
    host parameters; carries host automation back into the tree and installs loaded trees.

    The tree, the callback table and the binder list belong to the message thread. Writes that start on another
    thread never touch it there: host automation reported elsewhere lands in one atomic cell per host parameter,
    and a setParameter from the audio thread goes through a preallocated single-writer queue;
    the process's message-thread poll collects both, so the audio thread never allocates or waits (posting a
    message from there could allocate inside JUCE).
*/
class KorvelParameters : private juce::ValueTree::Listener,
                         private juce::AudioProcessorParameter::Listener
{
public:
    KorvelParameters (juce::AudioProcessor* processor, std::function<juce::ValueTree()> createDefaultTree, int versionHint);
    ~KorvelParameters() override;

    struct ParameterCallbackList
    {
        struct ParameterGroup
        {
            juce::Identifier parameterId;
            std::vector<std::shared_ptr<ParameterCallback>> callbacks;
        };

        struct ModuleGroup
        {
            juce::Identifier moduleId;
            std::vector<ParameterGroup> parameters;
            ParameterGroup& findOrCreateParameter (const juce::Identifier& id);
        };

        ModuleGroup& findOrCreateModule (const juce::Identifier& id);

        std::vector<ModuleGroup> moduleGroups;
        std::vector<std::shared_ptr<ParameterCallback>> removedCallbacks;
    };

    /** Hands the host parameter groups to the processor (which owns them from now on) and listens to them. */
    void attachHostParameters();

    void distributeParameterChanges (const juce::Identifier& module, juce::ValueTree node);
    void sendParameterUpdate (ParameterCallback& callback, juce::ValueTree node);

    juce::AudioProcessorParameter* getAudioProcessorParameter (const juce::Identifier& module, const juce::Identifier& parameter) const;
    void setParamValue (const juce::Identifier& module, const juce::Identifier& parameter, const juce::var& value, int midiNote);
    juce::ValueTree getModuleGroupForMidiNote (int midiNote) const;

    /** Any thread, lock-free: the value, in the units the parameter's callbacks receive, that host automation
        set for the host parameter at this index and that the tree has not taken yet. False while the tree is
        up to date with the host, or a load installed since has replaced the value: then every callback has
        already had the value that stands. A host sets its values just before the block they belong to; this lets
        that very block play them. */
    bool getHostValueAheadOfTree (int parameterIndex, float& value) const noexcept;

    /** What a state writer saves: the current tree, or, while host automation holds values that the tree has not
        taken yet, a copy with those values in, so that a state saved right after automation holds what plays.
        Message thread, or a thread holding its lock. */
    juce::ValueTree getParametersToSave() const;

    /** Writes "VALUE" of a parameter: at once on the message thread, otherwise queued for the message thread
        without allocating (values that fit a var without allocation: bool, int, double). Returns false when a
        queued write had no room. */
    bool writeFromAnyThread (const juce::Identifier& module, const juce::Identifier& parameter, const juce::var& value);

    // Value ranges
    float getValueWithinRange (juce::ValueTree node) const;
    float getValueWithinRange (float value, const juce::Identifier& module, const juce::Identifier& parameter) const;
    static float getValueWithinLog2Range (float value, float min, float max);
    float normaliseValueForRange (const juce::Identifier& module, const juce::Identifier& parameter, float value) const;

    // Loading and merging
    void setCurrParameters (juce::ValueTree loaded);
    /** Message thread, just before a loaded tree is installed: whoever queues writes for the tree on another thread
        hands over here what it queued, so that those writes reach the tree first and the loaded values replace them
        rather than the writes landing over the load. A write queued after this stands over the load. */
    std::function<void()> beforeLoadInstalls;
    void createCompatableParameters (juce::ValueTree loaded, juce::ValueTree current);

    /** A copy of the tree as XML with each array value spelled out as "ARRAY_VALUE" children; the tree itself
        is not touched. */
    static std::unique_ptr<juce::XmlElement> getParametersAsXml (const juce::ValueTree& parameters);

    /** Appends the element as state text (declaration, CR LF line ends, line wrap 60, no terminating zero). */
    static void saveXmlToMemBlock (juce::MemoryBlock& block, std::unique_ptr<juce::XmlElement> xml);
    static void saveXmlToMemBlock (juce::MemoryBlock& block, const juce::XmlElement& xml);

    juce::ValueTree getParameterNode (const juce::Identifier& module, const juce::Identifier& parameter) const;

    juce::ValueTree currParameters;
    std::vector<std::shared_ptr<WidgetListener>> widgetListeners;
    std::vector<juce::AudioProcessorParameterGroup*> hostParameterGroups;
    int callbackCounter = 0;
    ParameterCallbackList callbackList;
    juce::AudioProcessor* processor = nullptr;
    std::function<juce::ValueTree()> createDefaultTree;
    std::function<juce::ValueTree (juce::ValueTree&, juce::ValueTree)> unknownOrLegacyParameterCallback;
    bool isUpdatingFromHost = false;

private:
    void valueTreePropertyChanged (juce::ValueTree& node, const juce::Identifier& property) override;
    void parameterValueChanged (int parameterIndex, float newValue) override;
    void parameterGestureChanged (int, bool) override {}
    /** Message thread: takes host automation and writes queued by other threads into the tree; true when there
        was any. */
    bool collectFromOtherThreads();

    void applyHostChange (int parameterIndex, float newValue);
    void installLoadedTree (juce::ValueTree loaded, const std::vector<juce::uint32>& hostWritesAtLoad);
    /** Sends every value to its callbacks and binders and shows the host what changed; after a restore an LV2
        host is shown every value. */
    void distributeAll (bool afterRestore);
    void distributeEveryValue();
    void showMergedValuesToHost (bool afterRestore);
    /** Any thread: whether host automation set the parameter at this index since the tree last took its value. */
    bool hostCellAhead (size_t index) const noexcept;
    void transferRanged (juce::ValueTree p, juce::ValueTree q);

    struct PendingWrite
    {
        juce::Identifier module, parameter;
        juce::var value;
    };

    // How a stored position becomes the value a callback receives.
    struct ValueRange
    {
        bool ranged = false, skewed = false, logarithmic = false;
        float min = 0.0f, max = 0.0f, centre = 0.0f;

        static ValueRange of (const juce::ValueTree& node);
        float toReal (float position) const noexcept;
    };

    // Host automation reported off the message thread: the latest value, and how many writes the tree has taken
    // of all that were made, so a reader knows whether the tree is behind.
    struct HostCell
    {
        std::atomic<float> value { 0.0f };
        std::atomic<juce::uint32> written { 0 }, applied { 0 };
        ValueRange range;
    };

    std::vector<std::unique_ptr<juce::AudioProcessorParameterGroup>> ownedGroups;
    std::unique_ptr<HostCell[]> hostCells;
    size_t numHostCells = 0;
    std::vector<PendingWrite> pending;
    juce::AbstractFifo pendingFifo { 1024 };
    bool syncingHost = false;   // message thread only
    bool listeningToHost = false;
    MessageThreadPoll::Client poll { [this] { return collectFromOtherThreads(); } };

    JUCE_DECLARE_WEAK_REFERENCEABLE (KorvelParameters)
    JUCE_DECLARE_NON_COPYABLE (KorvelParameters)
};
} // namespace korvel
