/*
 * Builds the graph editor's container. First it installs a scanner-process scanner on the
 * known-plug-in list. It then creates the canvas and a tooltip line, and on a touch device also a
 * title bar and a plug-in list inside a slide-in panel. resized() stacks the title bar, canvas and
 * tooltip line from the top. showSidePanel() and checkAvailableWidth() share lastOpenedSidePanel,
 * and close one of the two panels when both together leave under 150 pixels of width. A drop from
 * a list box whose description begins with "PLUGIN" adds that known type to the graph at the drop
 * point.
 */
#include "GraphDocumentComponent.h"

#include "CustomPluginScanner.h"
#include "PluginListBoxModel.h"
#include "TitleBarComponent.h"
#include "TooltipBar.h"

GraphDocumentComponent::GraphDocumentComponent (PluginGraph& g, juce::KnownPluginList& knownPlugins)
    : graph (g), knownPluginList (knownPlugins)
{
    // installOn drops the new scanner when a scanner of its own type is in use by a running scan;
    // the result is ignored, so the editor then goes on with the scanner already installed.
    CustomPluginScanner::installOn (knownPluginList, std::make_unique<CustomPluginScanner>());

    graphPanel = std::make_unique<GraphEditorPanel> (graph);
    addAndMakeVisible (graphPanel.get());

    statusBar = std::make_unique<TooltipBar>();
    addAndMakeVisible (statusBar.get());

    // Builds boxes and curves for the graph as it is now; from here on the canvas refreshes on
    // change messages and resizes.
    graphPanel->updateComponents();

    if (isOnTouchDevice())
    {
        titleBarComponent = std::make_unique<TitleBarComponent> (*this);
        addAndMakeVisible (titleBarComponent.get());

        pluginListBoxModel = std::make_unique<PluginListBoxModel> (pluginListBox, knownPluginList);
        // setModel takes a raw pointer; ownership stays in pluginListBoxModel, which the
        // destructor detaches from the list box before releasing it.
        pluginListBox.setModel (pluginListBoxModel.get());
        pluginListBox.setRowHeight (40);
        pluginListBox.updateContent();

        // false: the side panel does not take ownership of pluginListBox, which is a member of
        // this component.
        pluginListSidePanel.setContent (&pluginListBox, false);

        addAndMakeVisible (pluginListSidePanel);
        addAndMakeVisible (mobileSettingsSidePanel);
    }
}

GraphDocumentComponent::~GraphDocumentComponent()
{
    // The list model listens to the list box, so it goes while the list box still exists.
    pluginListBox.setModel (nullptr);
    pluginListBoxModel = nullptr;
}

void GraphDocumentComponent::resized()
{
    auto h = getHeight();
    const auto w = getWidth();
    auto top = 0;

    if (isOnTouchDevice() && titleBarComponent != nullptr)
    {
        // jmin keeps the title bar from exceeding a window shorter than 40 pixels; h then holds
        // the height left below it.
        const auto titleHeight = juce::jmin (h, 40);
        titleBarComponent->setBounds (0, 0, w, titleHeight);
        top = titleHeight;
        h -= titleHeight;
    }

    // Example: a 300-pixel area with no title bar puts the tooltip line at y 280 to 300 and the
    // canvas at 0 to 280; a title bar shifts both down by its height.
    const auto statusHeight = juce::jmin (h, 20);
    statusBar->setBounds (0, top + h - statusHeight, w, statusHeight);
    graphPanel->setBounds (0, top, w, h - statusHeight);

    // A narrower layout may no longer fit both open panels, so the width is checked after every
    // relayout.
    checkAvailableWidth();
}

void GraphDocumentComponent::checkAvailableWidth()
{
    // With at most one panel open there is nothing to make room for.
    if (! (mobileSettingsSidePanel.isPanelShowing() && pluginListSidePanel.isPanelShowing()))
        return;

    // Example: width 500 with panels of 300 and 250 leaves -50, under 150, so the panel remembered
    // as opened last is closed.
    if (getWidth() - (mobileSettingsSidePanel.getWidth() + pluginListSidePanel.getWidth()) < 150)
    {
        if (lastOpenedSidePanel != nullptr)
            lastOpenedSidePanel->showOrHide (false);

        // After the close, the panel still showing becomes the remembered one, so the next squeeze
        // closes that one.
        if (mobileSettingsSidePanel.isPanelShowing())
            lastOpenedSidePanel = &mobileSettingsSidePanel;
        else if (pluginListSidePanel.isPanelShowing())
            lastOpenedSidePanel = &pluginListSidePanel;
        else
            lastOpenedSidePanel = nullptr;
    }
}

void GraphDocumentComponent::showSidePanel (bool isSettingsPanel)
{
    auto& panel = isSettingsPanel ? mobileSettingsSidePanel : pluginListSidePanel;
    panel.showOrHide (true);

    // The panel opened earlier is closed before the new one becomes the remembered panel; with no
    // remembered panel both stay open.
    if (mobileSettingsSidePanel.isPanelShowing() && pluginListSidePanel.isPanelShowing()
        && getWidth() - (mobileSettingsSidePanel.getWidth() + pluginListSidePanel.getWidth()) < 150
        && lastOpenedSidePanel != nullptr)
        lastOpenedSidePanel->showOrHide (false);

    lastOpenedSidePanel = &panel;
}

bool GraphDocumentComponent::isInterestedInDragSource (const SourceDetails& details)
{
    // Drags from anything but a list box, or with another description, are refused before
    // itemDropped is reached.
    return dynamic_cast<juce::ListBox*> (details.sourceComponent.get()) != nullptr
        && details.description.toString().startsWith ("PLUGIN");
}

void GraphDocumentComponent::itemDropped (const SourceDetails& details)
{
    const auto position = details.localPosition;

    // Nothing is dropped behind the side panel.
    if (pluginListSidePanel.getBounds().contains (position))
        return;

    // The text after "PLUGIN: " is read as an index; a non-numeric suffix reads as 0, and an index
    // outside the list gives an empty description instead of failing.
    const auto index = details.description.toString().fromFirstOccurrenceOf ("PLUGIN: ", false, false).getIntValue();
    const auto types = knownPluginList.getTypes();
    const auto description = juce::isPositiveAndBelow (index, types.size()) ? types.getReference (index)
                                                                            : juce::PluginDescription();

    // Positions become fractions of the canvas size: x 200 with a 400-wide canvas gives 0.5; a
    // zero size gives 0 instead of dividing by zero.
    const auto relative = [] (int value, int size) { return size > 0 ? value / (double) size : 0.0; };
    graph.addPlugin (description,
                     { relative (position.x, graphPanel->getWidth()), relative (position.y, graphPanel->getHeight()) },
                     -1);
}
