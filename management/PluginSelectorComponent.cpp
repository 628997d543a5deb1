/*
 * Lets the user choose the instrument plug-in hosted at the graph's fixed instrument node. The
 * left column lists each manufacturer that has at least one instrument. Choosing one fills the
 * right column with that manufacturer's instruments. The types are copied from the known list
 * once, at construction. Select checks the chosen type against the live list again before it swaps
 * the node. The graph, list, processor and message layer are each looked up by name in the shared
 * registry when needed.
 */
#include "PluginSelectorComponent.h"

#include <MidiHostPluginAudioProcessor.h>
#include <PluginGraph.h>

using NodeID = juce::AudioProcessorGraph::NodeID;

namespace
{
PluginGraph* findGraph (korvel::CommonObjects* registry)
{
    return registry != nullptr ? registry->getObject<PluginGraph> ("PluginGraph") : nullptr;
}

/** The type as the live list knows it now, or null when it was removed or blacklisted since the page was built. */
std::unique_ptr<juce::PluginDescription> findLiveType (korvel::CommonObjects* registry, const juce::PluginDescription& type)
{
    // The registry must not be null here; pickSelected passes the page's own.
    auto* list = registry->getObject<juce::KnownPluginList> ("PluginList");
    if (list == nullptr)
        return nullptr;

    // The type is looked up by its identifier string, so it is returned as the list holds it now.
    // A type whose file is blacklisted counts as gone, even while it is still listed.
    auto live = list->getTypeForIdentifierString (type.createIdentifierString());
    if (live == nullptr || list->getBlacklistedFiles().contains (live->fileOrIdentifier))
        return nullptr;
    return live;
}
} // namespace

PluginSelectorComponent::PluginSelectorComponent (korvel::CommonObjects* registry)
    : korvel::BaseComponent (registry)
{
    for (juce::Component* child : { (juce::Component*) &manufacturerList, (juce::Component*) &pluginList,
                                    (juce::Component*) &pluginLabel, (juce::Component*) &selectButton,
                                    (juce::Component*) &noPluginButton })
        addAndMakeVisible (child);

    // Without a registry or list, allTypes stays empty and both columns start blank.
    if (auto* list = registry != nullptr ? registry->getObject<juce::KnownPluginList> ("PluginList") : nullptr)
        allTypes = list->getTypes();

    juce::StringArray manufacturers;
    // Only instruments count, and each manufacturer is listed once, sorted ignoring case.
    for (auto& type : allTypes)
        if (type.isInstrument && ! manufacturers.contains (type.manufacturerName))
            manufacturers.add (type.manufacturerName);
    manufacturers.sort (true);
    manufacturerList.clearItemList();
    manufacturerList.addItemList (manufacturers, manufacturers.size());

    manufacturerList.setHeaderText ("Manufacturers");
    pluginList.setHeaderText ("Plug-Ins");
    // Only the manufacturer column reacts to selection; the plug-in column is read when Select is
    // clicked.
    manufacturerList.model.onRowSelected = [this] (int row) { manufacturerChosen (row); };
    pluginLabel.setFont (pluginLabel.getFont().withHeight (18.0f).withStyle (juce::Font::plain));

    auto* node = findGraph (registry) != nullptr ? findGraph (registry)->graph.getNodeForId (NodeID (PluginGraph::instrumentNodeId)) : nullptr;
    auto* instrument = node != nullptr ? dynamic_cast<juce::AudioPluginInstance*> (node->getProcessor()) : nullptr;
    // When an instrument is already hosted, both columns open on it. Its manufacturer is selected
    // and the plug-in column is filled for that manufacturer. Its row is then found by the same
    // text that rowTextFor builds.
    if (instrument != nullptr)
    {
        pluginLabel.setText ("Plug-In: " + instrument->getName(), juce::dontSendNotification);

        juce::PluginDescription hosted;
        instrument->fillInPluginDescription (hosted);
        manufacturerList.setSelectedByText (hosted.manufacturerName);
        updatePlugins (hosted.manufacturerName);
        pluginList.setSelectedByText (rowTextFor (hosted));
    }
    else
    {
        pluginLabel.setText ("No Plugin Selected", juce::dontSendNotification);
    }

    selectButton.setButtonText ("Select");
    noPluginButton.setButtonText ("No Plugin");
    selectButton.setClickingTogglesState (false);
    noPluginButton.setClickingTogglesState (false);
    selectButton.onClick = [this] { pickSelected(); };
    noPluginButton.onClick = [this] { removePlugin(); };
}

juce::String PluginSelectorComponent::rowTextFor (const juce::PluginDescription& description)
{
    // E.g. a VST3 plug-in named "Pad" reads "Pad | VST3". Two types with the same name and format
    // give equal text.
    return description.name + " | " + description.pluginFormatName;
}

void PluginSelectorComponent::updatePlugins (const juce::String& manufacturer)
{
    // Both containers are rebuilt from the snapshot. After sorting, the list box's row indices
    // match pluginRows, not manufacturerTypes.
    manufacturerTypes.clear();
    pluginRows.clear();

    for (auto& type : allTypes)
    {
        if (type.manufacturerName == manufacturer && type.isInstrument)
        {
            manufacturerTypes.add (type);
            pluginRows.push_back ({ rowTextFor (type), type });
        }
    }

    // Stable, so two equal rows keep the known list's order and both stand for the first of them.
    std::stable_sort (pluginRows.begin(), pluginRows.end(), [] (const PluginRow& a, const PluginRow& b)
    {
        return a.text.compareIgnoreCase (b.text) < 0;
    });

    juce::StringArray texts;
    for (auto& row : pluginRows)
        texts.add (row.text);
    pluginList.clearItemList();
    pluginList.addItemList (texts, texts.size());
}

void PluginSelectorComponent::manufacturerChosen (int row)
{
    // A negative row means no selection and leaves the plug-in column unchanged. A row past the
    // known manufacturers passes an empty name instead.
    if (row < 0)
        return;
    const auto& texts = manufacturerList.model.rowTexts;
    updatePlugins (juce::isPositiveAndBelow (row, texts.size()) ? *texts[row] : juce::String());
}

void PluginSelectorComponent::pickSelected()
{
    const auto row = pluginList.getSelectedRow();
    // With no selection, or an index outside the current rows, Select does nothing.
    if (! juce::isPositiveAndBelow (row, (int) pluginRows.size()))
        return;

    // Nothing is taken away before the new instrument is known to be one the list still trusts.
    auto type = findLiveType (commonObjects, pluginRows[(size_t) row].description);
    if (type == nullptr)
    {
        showMessage ("Couldn't create plugin", 3);
        return;
    }

    // With no graph registered, a valid pick changes nothing but still closes the page.
    if (auto* pluginGraph = findGraph (commonObjects))
    {
        auto* processor = commonObjects->getObject<MidiHostPluginAudioProcessor> ("BaseProcessor");

        // graphReady is cleared from the old node's removal until addPlugin returns. If no
        // processor is registered, the swap happens without the flag.
        pluginGraph->graph.removeNode (NodeID (PluginGraph::instrumentNodeId));
        if (processor != nullptr)
            processor->graphReady = false;

        // The new instrument is placed at (0, 0) under the same fixed node id. The constructor and
        // removePlugin find it by that id.
        pluginGraph->addPlugin (*type, { 0.0, 0.0 }, (int) PluginGraph::instrumentNodeId);

        if (processor != nullptr)
            processor->graphReady = true;

        showMessage ("Remember to set the Pitch Wheel Range in 'settings' as well as in your synth", 5);
    }

    // This runs inside the page's own click: the page goes once the click has returned.
    juce::Component::SafePointer<PluginSelectorComponent> self (this);
    // The dismissal is posted rather than done here. The SafePointer covers the page being deleted
    // before the posted call runs.
    juce::MessageManager::callAsync ([self]
    {
        if (self == nullptr)
            return;
        if (auto* overlay = self->commonObjects->getObject<korvel::PageOverlayComponent> ("PageOverlay"))
            overlay->dismissSelf (self.getComponent());
    });
}

void PluginSelectorComponent::removePlugin()
{
    auto* pluginGraph = findGraph (commonObjects);
    // With no instrument hosted, this returns early and the label is left unchanged.
    if (pluginGraph == nullptr || pluginGraph->graph.getNodeForId (NodeID (PluginGraph::instrumentNodeId)) == nullptr)
        return;

    pluginGraph->graph.removeNode (NodeID (PluginGraph::instrumentNodeId));
    pluginLabel.setText ("No Plugin Selected", juce::dontSendNotification);
}

void PluginSelectorComponent::showMessage (const juce::String& text, int seconds)
{
    if (auto* flash = commonObjects->getObject<korvel::FlashComponent> ("FlashComponent"))
        flash->flashMessageAfterCurrent (text, seconds);
}

void PluginSelectorComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId));
}

void PluginSelectorComponent::resized()
{
    using juce::jmax, juce::jmin;
    const int w = getWidth(), h = getHeight();
    // The bottom strip is 27 pixels high, or less on a shorter page. The two columns share the
    // height above it. E.g. at 600 by 400: H is 373, the manufacturer column is 188 wide at x 5,
    // and the plug-in column is 392 wide at x 203.
    const int strip = jmin (h, 27), H = jmax (0, h - 27);

    const int L = jmin (w, (int) (w * 0.33));
    manufacturerList.setBounds (5, 5, jmax (0, L - 10), jmax (0, H - 10));
    pluginList.setBounds (L + 5, 5, jmax (0, w - L - 10), jmax (0, H - 10));

    // The label takes the left third of the strip. Both 78-pixel buttons sit at the right edge,
    // with Select outermost. On a narrow page, No Plugin shrinks first, down to zero.
    const int B = jmax (0, w - 10), rowHeight = jmax (0, strip - 10), y = H + 5;
    pluginLabel.setBounds (5, y, B / 3, rowHeight);

    const int selectWidth = jmin (78, B);
    selectButton.setBounds (5 + B - selectWidth, y, selectWidth, rowHeight);
    const int noPluginWidth = jmin (78, B - selectWidth);
    noPluginButton.setBounds (5 + B - selectWidth - noPluginWidth, y, noPluginWidth, rowHeight);
}
