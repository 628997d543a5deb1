/*
 * Builds a bar with a title label between two shape buttons, whose outlines are loaded from the
 * serialised path arrays below. The constructor configures the children and registers the bar as
 * the listener of both buttons, and the destructor unregisters it. resized() gives each button a
 * 40-pixel slot at its edge with a 20 x 20 button centred in it, and gives the label the width
 * left between them, with a font scaled to the bar's height. A click on either button goes to the
 * owner's showSidePanel, with true only for the burger button.
 */
#include "TitleBarComponent.h"

namespace
{
// The icons as serialised paths on a 24 x 24 grid: three bars, and three rows of a socket and a line.
const unsigned char burgerMenuPathData[] = {
    110, 109, 0, 0, 96, 64, 0, 0, 144, 64, 108, 0, 0, 164, 65, 0,
    0, 144, 64, 113, 0, 0, 176, 65, 0, 0, 144, 64, 0, 0, 176, 65,
    0, 0, 192, 64, 108, 0, 0, 176, 65, 0, 0, 192, 64, 113, 0, 0,
    176, 65, 0, 0, 240, 64, 0, 0, 164, 65, 0, 0, 240, 64, 108, 0,
    0, 96, 64, 0, 0, 240, 64, 113, 0, 0, 0, 64, 0, 0, 240, 64,
    0, 0, 0, 64, 0, 0, 192, 64, 108, 0, 0, 0, 64, 0, 0, 192,
    64, 113, 0, 0, 0, 64, 0, 0, 144, 64, 0, 0, 96, 64, 0, 0,
    144, 64, 99, 109, 0, 0, 96, 64, 0, 0, 40, 65, 108, 0, 0, 164,
    65, 0, 0, 40, 65, 113, 0, 0, 176, 65, 0, 0, 40, 65, 0, 0,
    176, 65, 0, 0, 64, 65, 108, 0, 0, 176, 65, 0, 0, 64, 65, 113,
    0, 0, 176, 65, 0, 0, 88, 65, 0, 0, 164, 65, 0, 0, 88, 65,
    108, 0, 0, 96, 64, 0, 0, 88, 65, 113, 0, 0, 0, 64, 0, 0,
    88, 65, 0, 0, 0, 64, 0, 0, 64, 65, 108, 0, 0, 0, 64, 0,
    0, 64, 65, 113, 0, 0, 0, 64, 0, 0, 40, 65, 0, 0, 96, 64,
    0, 0, 40, 65, 99, 109, 0, 0, 96, 64, 0, 0, 132, 65, 108, 0,
    0, 164, 65, 0, 0, 132, 65, 113, 0, 0, 176, 65, 0, 0, 132, 65,
    0, 0, 176, 65, 0, 0, 144, 65, 108, 0, 0, 176, 65, 0, 0, 144,
    65, 113, 0, 0, 176, 65, 0, 0, 156, 65, 0, 0, 164, 65, 0, 0,
    156, 65, 108, 0, 0, 96, 64, 0, 0, 156, 65, 113, 0, 0, 0, 64,
    0, 0, 156, 65, 0, 0, 0, 64, 0, 0, 144, 65, 108, 0, 0, 0,
    64, 0, 0, 144, 65, 113, 0, 0, 0, 64, 0, 0, 132, 65, 0, 0,
    96, 64, 0, 0, 132, 65, 99, 101,
};

// Same serialised form as the array above; it is passed whole with sizeof, so its length is never
// kept by hand.
const unsigned char pluginListPathData[] = {
    110, 109, 0, 0, 64, 64, 0, 0, 64, 64, 108, 0, 0, 192, 64, 0,
    0, 64, 64, 113, 0, 0, 224, 64, 0, 0, 64, 64, 0, 0, 224, 64,
    0, 0, 128, 64, 108, 0, 0, 224, 64, 0, 0, 224, 64, 113, 0, 0,
    224, 64, 0, 0, 0, 65, 0, 0, 192, 64, 0, 0, 0, 65, 108, 0,
    0, 64, 64, 0, 0, 0, 65, 113, 0, 0, 0, 64, 0, 0, 0, 65,
    0, 0, 0, 64, 0, 0, 224, 64, 108, 0, 0, 0, 64, 0, 0, 128,
    64, 113, 0, 0, 0, 64, 0, 0, 64, 64, 0, 0, 64, 64, 0, 0,
    64, 64, 99, 109, 0, 0, 40, 65, 0, 0, 128, 64, 108, 0, 0, 164,
    65, 0, 0, 128, 64, 113, 0, 0, 176, 65, 0, 0, 128, 64, 0, 0,
    176, 65, 0, 0, 176, 64, 108, 0, 0, 176, 65, 0, 0, 176, 64, 113,
    0, 0, 176, 65, 0, 0, 224, 64, 0, 0, 164, 65, 0, 0, 224, 64,
    108, 0, 0, 40, 65, 0, 0, 224, 64, 113, 0, 0, 16, 65, 0, 0,
    224, 64, 0, 0, 16, 65, 0, 0, 176, 64, 108, 0, 0, 16, 65, 0,
    0, 176, 64, 113, 0, 0, 16, 65, 0, 0, 128, 64, 0, 0, 40, 65,
    0, 0, 128, 64, 99, 109, 0, 0, 64, 64, 0, 0, 32, 65, 108, 0,
    0, 192, 64, 0, 0, 32, 65, 113, 0, 0, 224, 64, 0, 0, 32, 65,
    0, 0, 224, 64, 0, 0, 48, 65, 108, 0, 0, 224, 64, 0, 0, 96,
    65, 113, 0, 0, 224, 64, 0, 0, 112, 65, 0, 0, 192, 64, 0, 0,
    112, 65, 108, 0, 0, 64, 64, 0, 0, 112, 65, 113, 0, 0, 0, 64,
    0, 0, 112, 65, 0, 0, 0, 64, 0, 0, 96, 65, 108, 0, 0, 0,
    64, 0, 0, 48, 65, 113, 0, 0, 0, 64, 0, 0, 32, 65, 0, 0,
    64, 64, 0, 0, 32, 65, 99, 109, 0, 0, 40, 65, 0, 0, 48, 65,
    108, 0, 0, 164, 65, 0, 0, 48, 65, 113, 0, 0, 176, 65, 0, 0,
    48, 65, 0, 0, 176, 65, 0, 0, 72, 65, 108, 0, 0, 176, 65, 0,
    0, 72, 65, 113, 0, 0, 176, 65, 0, 0, 96, 65, 0, 0, 164, 65,
    0, 0, 96, 65, 108, 0, 0, 40, 65, 0, 0, 96, 65, 113, 0, 0,
    16, 65, 0, 0, 96, 65, 0, 0, 16, 65, 0, 0, 72, 65, 108, 0,
    0, 16, 65, 0, 0, 72, 65, 113, 0, 0, 16, 65, 0, 0, 48, 65,
    0, 0, 40, 65, 0, 0, 48, 65, 99, 109, 0, 0, 64, 64, 0, 0,
    136, 65, 108, 0, 0, 192, 64, 0, 0, 136, 65, 113, 0, 0, 224, 64,
    0, 0, 136, 65, 0, 0, 224, 64, 0, 0, 144, 65, 108, 0, 0, 224,
    64, 0, 0, 168, 65, 113, 0, 0, 224, 64, 0, 0, 176, 65, 0, 0,
    192, 64, 0, 0, 176, 65, 108, 0, 0, 64, 64, 0, 0, 176, 65, 113,
    0, 0, 0, 64, 0, 0, 176, 65, 0, 0, 0, 64, 0, 0, 168, 65,
    108, 0, 0, 0, 64, 0, 0, 144, 65, 113, 0, 0, 0, 64, 0, 0,
    136, 65, 0, 0, 64, 64, 0, 0, 136, 65, 99, 109, 0, 0, 40, 65,
    0, 0, 144, 65, 108, 0, 0, 164, 65, 0, 0, 144, 65, 113, 0, 0,
    176, 65, 0, 0, 144, 65, 0, 0, 176, 65, 0, 0, 156, 65, 108, 0,
    0, 176, 65, 0, 0, 156, 65, 113, 0, 0, 176, 65, 0, 0, 168, 65,
    0, 0, 164, 65, 0, 0, 168, 65, 108, 0, 0, 40, 65, 0, 0, 168,
    65, 113, 0, 0, 16, 65, 0, 0, 168, 65, 0, 0, 16, 65, 0, 0,
    156, 65, 108, 0, 0, 16, 65, 0, 0, 156, 65, 113, 0, 0, 16, 65,
    0, 0, 144, 65, 0, 0, 40, 65, 0, 0, 144, 65, 99, 101,
};

// Builds a fresh Path from the bytes on each call; size must be the full byte count of the array,
// as sizeof gives it at both call sites.
juce::Path loadPath (const unsigned char* data, size_t size)
{
    juce::Path p;
    p.loadPathFromData (data, size);
    return p;
}
} // namespace

// owner is held by reference, so the GraphDocumentComponent has to outlive this bar.
GraphDocumentComponent::TitleBarComponent::TitleBarComponent (GraphDocumentComponent& o)
    : owner (o)
{
    titleLabel.setJustificationType (juce::Justification::centredLeft);
    addAndMakeVisible (titleLabel);

    // The flags mean: fit the button to the shape now, keep the shape's proportions, draw no drop
    // shadow; resized() later replaces the size set here.
    burgerButton.setShape (loadPath (burgerMenuPathData, sizeof (burgerMenuPathData)), true, true, false);
    pluginButton.setShape (loadPath (pluginListPathData, sizeof (pluginListPathData)), true, true, false);

    // One listener serves both buttons; buttonClicked tells them apart by address.
    for (auto* button : { &burgerButton, &pluginButton })
    {
        button->addListener (this);
        addAndMakeVisible (button);
    }

    // paint() fills every pixel, so declaring the bar opaque lets the parent skip painting beneath
    // it.
    setOpaque (true);
}

GraphDocumentComponent::TitleBarComponent::~TitleBarComponent()
{
    // Mirrors the constructor's two addListener calls, and runs before the buttons are destroyed
    // with the other members.
    burgerButton.removeListener (this);
    pluginButton.removeListener (this);
}

void GraphDocumentComponent::TitleBarComponent::paint (juce::Graphics& g)
{
    g.fillAll (getLookAndFeel().findColour (juce::ResizableWindow::backgroundColourId).darker());
}

void GraphDocumentComponent::TitleBarComponent::resized()
{
    auto bounds = getLocalBounds();

    // For a 400 x 40 bar, the burger slot is x 0 to 40 with its button at (10, 10, 20, 20), and
    // the plugin slot is x 360 to 400 with its button at (370, 10); bounds is left as x 40 to 360
    // for the label.
    burgerButton.setBounds (bounds.removeFromLeft (40).withSizeKeepingCentre (20, 20));
    pluginButton.setBounds (bounds.removeFromRight (40).withSizeKeepingCentre (20, 20));

    // Half the bar's height, so a 40-pixel bar gets 20-point text; setting it here keeps it in
    // step with every resize.
    titleLabel.setFont (juce::Font ((float) getHeight() * 0.5f, juce::Font::plain));
    titleLabel.setBounds (bounds);
}

void GraphDocumentComponent::TitleBarComponent::buttonClicked (juce::Button* b)
{
    owner.showSidePanel (b == &burgerButton);
}
