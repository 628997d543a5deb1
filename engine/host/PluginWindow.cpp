/*
 * Builds the top-level window for one view of a graph node, choosing its editor by type and
 * keeping its open flag and last position in the node's properties. The names returned here form
 * those property keys, which PluginGraph also writes to and reads from XML. Closing a window
 * clears its flag and deletes it through the owning list.
 */
#include "PluginWindow.h"
#include "PluginDebugWindow.h"

juce::String PluginWindow::getTypeName (Type type)
{
    // These names form the property keys, so renaming one would stop saved positions and open
    // flags from being found.
    switch (type)
    {
        case Type::normal:   return "Normal";
        case Type::generic:  return "Generic";
        case Type::programs: return "Programs";
        case Type::io:       return "IO";
        case Type::debug:    return "Debug";
        case Type::numTypes: break;
    }
    return {};
}

juce::AudioProcessorEditor* PluginWindow::createContent (juce::AudioProcessor& processor, Type type)
{
    switch (type)
    {
        case Type::normal:
            // The normal view falls back to the generic editor when the plug-in has no editor or
            // doesn't create one.
            if (processor.hasEditor())
                if (auto* editor = processor.createEditorIfNeeded())
                    return editor;
            return new juce::GenericAudioProcessorEditor (processor);

        case Type::generic:  return new juce::GenericAudioProcessorEditor (processor);
        case Type::programs: return new ProgramAudioProcessorEditor (processor);
        case Type::debug:    return new PluginDebugWindow (processor);
        // The io type yields null, so its window is shown without content.
        case Type::io:
        case Type::numTypes: break;
    }
    return nullptr;
}

PluginWindow::PluginWindow (juce::AudioProcessorGraph::Node* node, Type type, juce::OwnedArray<PluginWindow>& owners)
    : juce::DocumentWindow (node->getProcessor()->getName(),
                            juce::LookAndFeel::getDefaultLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId),
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton),
      ownerList (owners),
      graphNode (node),
      windowType (type)
{
    setUsingNativeTitleBar (true);

    if (auto* content = createContent (*node->getProcessor(), type))
        setContentOwned (content, true);

    auto& random = juce::Random::getSystemRandom();
    const auto randomX = random.nextInt (500);
    const auto randomY = random.nextInt (500);
    const auto& props = node->properties;
    // A saved position wins. Otherwise each coordinate is a random value from 0 to 499.
    const auto x = props.contains (getLastXProp (type)) ? (int) props[getLastXProp (type)] : randomX;
    const auto y = props.contains (getLastYProp (type)) ? (int) props[getLastYProp (type)] : randomY;
    setTopLeftPosition (x, y);

    // Setting the open flag is what makes PluginGraph::createXml save this window type for the
    // node.
    node->properties.set (getOpenProp (type), true);

    setVisible (true);
    setBroughtToFrontOnMouseClick (true);
}

PluginWindow::~PluginWindow()
{
    // The editor goes before the reference to its node.
    clearContentComponent();
}

void PluginWindow::moved()
{
    // The position is saved on every move, so it survives closing the window.
    graphNode->properties.set (getLastXProp (windowType), getX());
    graphNode->properties.set (getLastYProp (windowType), getY());
}

void PluginWindow::closeButtonPressed()
{
    // The flag is cleared first, because removeObject deletes this window and nothing may run
    // after it.
    graphNode->properties.set (getOpenProp (windowType), false);
    ownerList.removeObject (this);
}

//==============================================================================
PluginWindow::ProgramAudioProcessorEditor::PropertyComp::PropertyComp (const juce::String& name, juce::AudioProcessor& p)
    : juce::PropertyComponent (name, 25), processor (p)
{
    // Each row listens to the processor for as long as the row exists.
    processor.addListener (this);
}

PluginWindow::ProgramAudioProcessorEditor::PropertyComp::~PropertyComp()
{
    processor.removeListener (this);
}

PluginWindow::ProgramAudioProcessorEditor::ProgramAudioProcessorEditor (juce::AudioProcessor& p)
    : juce::AudioProcessorEditor (p)
{
    setOpaque (true);
    addAndMakeVisible (programPanel);

    juce::Array<juce::PropertyComponent*> rows;
    int totalHeight = 0;

    for (int i = 0; i < p.getNumPrograms(); ++i)
    {
        auto name = p.getProgramName (i).trim();
        if (name.isEmpty())
            name = "Unnamed";

        // Each row is 25 pixels high, as set in PropertyComp's constructor.
        auto* row = new PropertyComp (name, p);
        rows.add (row);
        totalHeight += row->getPreferredHeight();
    }

    programPanel.addProperties (rows);
    // The height is clamped to 25..400. For example, 3 programs give 75, 20 programs give 500 and
    // are cut to 400, and no programs give 25.
    setSize (400, juce::jlimit (25, 400, totalHeight));
}

void PluginWindow::ProgramAudioProcessorEditor::paint (juce::Graphics& g)
{
    g.fillAll (juce::Colours::grey);
}

void PluginWindow::ProgramAudioProcessorEditor::resized()
{
    programPanel.setBounds (getLocalBounds());
}
