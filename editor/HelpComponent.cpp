/*
 * Builds the Help page. Three buttons choose which of three guide members the viewport shows, and
 * a link below opens the manual. The manual's path is found once, at construction, and kept in a
 * const member. openManual checks that the file exists and hands it to the desktop, flashing a
 * message on either failure. The viewport shows the guides without owning them.
 */
#include "HelpComponent.h"

#include "DesktopOpener.h"
#include "RealFolders.h"

HelpComponent::HelpComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, false),
      manual (findManual()),
      quellgradeButton ({}, {}, false),
      pluginsButton ({}, {}, false),
      setupButton ({}, {}, false),
      quellgradeGuide (registry),
      pluginGuide (registry),
      hostSetupGuide (registry)
{
    const char* const titles[] = { "QuellGrade", "Plugins", "Setup" };
    for (int i = 0; i < 3; ++i)
    {
        auto* button = buttons()[(size_t) i];
        addAndMakeVisible (button);
        button->setClickingTogglesState (false);
        button->setButtonText (titles[i]);
        // Each button shows the guide with its own index.
        button->onClick = [this, i] { showGuide (i); };
    }

    addAndMakeVisible (viewport);
    viewport.getVerticalScrollBar().setColour (juce::ScrollBar::thumbColourId, korvel::Colours::buttonBackground);

    addAndMakeVisible (manualLink);
    manualLink.setButtonText (linkText);
    auto linkFont = korvel::Fonts::getInstance()->regular.withHeight (17.0f);
    linkFont.setUnderline (true);
    manualLink.setFont (linkFont, false, juce::Justification::horizontallyCentred);
    manualLink.setColour (juce::HyperlinkButton::textColourId, korvel::Colours::buttonText);
    // No URL: the button's own launch goes through a shell. The manual is opened with an argument vector.
    manualLink.onClick = [this] { openManual(); };

    // Running the first button's handler selects the first guide at once, so the viewport never
    // starts empty.
    quellgradeButton.onClick();
}

HelpComponent::~HelpComponent()
{
    // Detaches the shown guide without deleting it, since the guides are members of this page.
    viewport.setViewedComponent (nullptr, false);
}

juce::File HelpComponent::findManual()
{
    // In a plug-in this is the plug-in's own library, not the host. A VST3 bundle keeps its library in
    // Contents/<architecture> and everything else in Contents/Resources.
    const auto binary = korvel::getOwnBinaryFile();

    // An empty File means the binary could not be located, so there is no manual.
    if (binary == juce::File())
        return {};

    const auto beside = binary.getSiblingFile (manualFileName);
    const auto inResources = binary.getParentDirectory().getSiblingFile ("Resources").getChildFile (manualFileName);
    // The file beside the binary wins, and is also returned when neither file exists, so a failure
    // names that path.
    return ! beside.existsAsFile() && inResources.existsAsFile() ? inResources : beside;
}

void HelpComponent::showGuide (int index)
{
    // Indexes outside 0 to 2 are ignored.
    if (! juce::isPositiveAndBelow (index, 3))
        return;

    for (auto* button : buttons())
        button->setToggleState (false, juce::dontSendNotification);
    // The buttons don't toggle themselves, so their state is set here by hand.
    buttons()[(size_t) index]->setToggleState (true, juce::dontSendNotification);

    // False: the viewport only shows the guide and never deletes it.
    viewport.setViewedComponent (guides()[(size_t) index], false);
}

void HelpComponent::openManual()
{
    juce::WeakReference<HelpComponent> weak (this);
    // The message reads the manual's path from the page, so it goes through the weak reference and
    // is skipped if the page is gone by the time the callback runs. It is queued after any current
    // message.
    const auto failed = [weak]
    {
        auto* self = weak.get();
        auto* layer = self != nullptr && self->commonObjects != nullptr
                          ? self->commonObjects->getObject<korvel::FlashComponent> ("FlashComponent")
                          : nullptr;
        if (layer != nullptr)
            layer->flashMessageAfterCurrent ("Couldn't open the manual " + self->manual.getFullPathName(), 3);
    };

    if (! manual.existsAsFile())
    {
        failed();
        return;
    }

    quellgrade::openWithDesktop (manual, [failed] (bool opened)
    {
        if (! opened)
            failed();
    });
}

void HelpComponent::resized()
{
    const int w = getWidth(), h = getHeight();
    // Margins are 7.5% of the width and 5% of the height, plus 5 px: at 800 x 600, x0 = 65 and y0
    // = 35, leaving W = 670 and H = 530.
    const int x0 = (int) (w * 0.075 + 5.0);
    const int y0 = (int) (h * 0.05 + 5.0);
    const int W = juce::jmax (w - 2 * x0, 0);
    const int H = juce::jmax (h - 2 * y0, 0);

    const int linkH = juce::jmin (H, 29);
    const int rest = H - linkH;
    // The link takes the bottom 29 px of the inner area.
    manualLink.setBounds (x0, y0 + rest, W, linkH);

    const int btnH = juce::jmin (rest, 29);
    // The buttons share 45% of W in equal thirds and are centred: W = 670 gives total = 301,
    // thirds of 100, and bx = 250. They sit at y = 0, above the margin.
    const int total = juce::jmax ((int) ((float) W * 0.45f), 0);
    const int third = (int) (total / 3.0);
    const int bx = W / 2 + x0 - total / 2;
    const int w1 = juce::jmin (total, third);
    const int w2 = juce::jmin (total - w1, third);
    const int w3 = juce::jmin (total - w1 - w2, third);
    quellgradeButton.setBounds (bx, 0, w1, btnH);
    pluginsButton.setBounds (bx + w1, 0, w2, btnH);
    setupButton.setBounds (bx + w1 + w2, 0, w3, btnH);

    // The viewport fills the space between the buttons and the link, less 20 px: 530 - 29 - 29 -
    // 20 = 452 px.
    viewport.setBounds (x0, y0 + btnH + 10, W, juce::jmax (H - linkH - btnH - 20, 0));

    // The shown guide keeps the place the viewport scrolled it to; only its size is set.
    const int guideWidth = juce::jmax (w - 2 * x0, 10) - 10;
    for (auto* guide : guides())
    {
        if (guide == viewport.getViewedComponent())
            guide->setSize (guideWidth, HelpGuide::height);
        else
            guide->setBounds (x0 + 5, y0 + btnH + 15, guideWidth, HelpGuide::height);
    }
}
