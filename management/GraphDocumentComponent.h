#pragma once

#include "GraphEditorPanel.h"

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

/**
    Container of the plug-in graph editor: the canvas, a tooltip line under it and, on a touch device, a title
    bar with two slide-in panels and a list of the known plug-ins to drag onto the canvas.

    The application's editor builds it and never gives it a place on screen. Building it routes every scan of
    the known-plug-in list through the scanner process, and its canvas follows the graph.
*/
class GraphDocumentComponent : public juce::Component,
                               public juce::DragAndDropTarget,
                               public juce::DragAndDropContainer,
                               public juce::ChangeListener
{
public:
    class TooltipBar;
    class TitleBarComponent;
    class PluginListBoxModel;

    GraphDocumentComponent (PluginGraph& graph, juce::KnownPluginList& knownPlugins);
    ~GraphDocumentComponent() override;

    void resized() override;

    bool isInterestedInDragSource (const SourceDetails& details) override;
    void itemDropped (const SourceDetails& details) override;

    void changeListenerCallback (juce::ChangeBroadcaster*) override {}

    /** Slides in the "Settings" panel or the "Plugins" panel, closing the one opened earlier when both do not
        fit side by side. */
    void showSidePanel (bool isSettingsPanel);

    PluginGraph& graph;
    std::unique_ptr<GraphEditorPanel> graphPanel;
    juce::KnownPluginList& knownPluginList;
    std::unique_ptr<TooltipBar> statusBar;
    std::unique_ptr<TitleBarComponent> titleBarComponent;
    std::unique_ptr<PluginListBoxModel> pluginListBoxModel;
    juce::ListBox pluginListBox;
    juce::SidePanel mobileSettingsSidePanel { "Settings", 300, true };
    juce::SidePanel pluginListSidePanel { "Plugins", 250, false };
    juce::SidePanel* lastOpenedSidePanel = nullptr;

private:
    void checkAvailableWidth();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (GraphDocumentComponent)
};
