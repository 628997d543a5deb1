#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/**
    A top-level window showing one view of one graph node. The graph's window list owns it. The window keeps its
    node alive while it exists and records in the node's properties whether it is open and where it was last put,
    so that the graph's XML form can bring it back.
*/
class PluginWindow : public juce::DocumentWindow
{
public:
    enum class Type
    {
        normal = 0,
        generic,
        programs,
        io,
        debug,
        numTypes
    };

    /** Builds, places and shows the window; the caller appends it to ownerList. */
    PluginWindow (juce::AudioProcessorGraph::Node* node, Type type, juce::OwnedArray<PluginWindow>& ownerList);
    ~PluginWindow() override;

    static juce::String getTypeName (Type type);
    static juce::String getLastXProp (Type type) { return "uiLastX_" + getTypeName (type); }
    static juce::String getLastYProp (Type type) { return "uiLastY_" + getTypeName (type); }
    static juce::String getOpenProp (Type type)  { return "uiopen_" + getTypeName (type); }

    float getDesktopScaleFactor() const override { return 1.0f; }
    void moved() override;
    void closeButtonPressed() override;

    /** The list of the plug-in's programs, one row each. */
    class ProgramAudioProcessorEditor : public juce::AudioProcessorEditor
    {
    public:
        explicit ProgramAudioProcessorEditor (juce::AudioProcessor& processor);
        ~ProgramAudioProcessorEditor() override = default;

        void paint (juce::Graphics& g) override;
        void resized() override;

        juce::PropertyPanel programPanel;

    private:
        struct PropertyComp : public juce::PropertyComponent,
                              private juce::AudioProcessorListener
        {
            PropertyComp (const juce::String& name, juce::AudioProcessor& p);
            ~PropertyComp() override;

            void refresh() override {}
            void audioProcessorChanged (juce::AudioProcessor*, const ChangeDetails&) override {}
            void audioProcessorParameterChanged (juce::AudioProcessor*, int, float) override {}

            juce::AudioProcessor& processor;
        };

        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ProgramAudioProcessorEditor)
    };

    juce::OwnedArray<PluginWindow>& ownerList;
    const juce::AudioProcessorGraph::Node::Ptr graphNode;
    const Type windowType;

private:
    static juce::AudioProcessorEditor* createContent (juce::AudioProcessor& processor, Type type);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginWindow)
};
