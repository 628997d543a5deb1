/*
 * Lays out the kit's panels. A Panel positions its title strip and a content component according
 * to titlePosition, and can paint a rounded background with a soft shadow. HorizontalPanelTitle
 * draws an icon and shadowed text over a full-size DrawableButton; the button's toggle state picks
 * the icon or recolours it.
 */
namespace korvel
{
HorizontalPanelTitle::HorizontalPanelTitle() = default;

juce::Point<float> HorizontalPanelTitle::iconSize() const
{
    // Icons are drawn 14.625 px tall with their width kept in proportion: a 20 x 10 drawable
    // becomes 29.25 x 14.625. A zero-height drawable gets zero width.
    if (icon == nullptr)
        return {};
    const auto b = icon->getDrawableBounds();
    if (b.getHeight() <= 0.0f)
        return { 0.0f, 14.625f };
    return { b.getWidth() * 14.625f / b.getHeight(), 14.625f };
}

void HorizontalPanelTitle::paint (juce::Graphics& g)
{
    const auto font = Fonts::getInstance()->regular;
    const auto w = (float) getWidth(), h = (float) getHeight();
    const auto size = iconSize();
    const auto xW = Fonts::getStringWidth (font, "X");
    const auto textW = w - size.x - xW;

    // Text starts one "X" width from the left, or after the icon and a second "X" width gap when
    // there is one.
    int x = (int) xW;
    if (icon != nullptr)
    {
        // While the button is off, offIcon is used if set; otherwise the single icon serves both
        // states.
        auto* picture = button.getToggleState() ? icon.get() : (offIcon != nullptr ? offIcon.get() : icon.get());
        picture->drawWithin (g, { xW, (h - size.y) * 0.5f, size.x, size.y }, juce::RectanglePlacement::stretchToFit, 1.0f);
        x = (int) (xW + xW + size.x);
    }

    g.setFont (font);
    g.setColour (Colours::primaryText);
    const juce::Rectangle<int> box (x, 0, (int) textW, getHeight());
    // The shadow goes down first and the text is drawn over it in the same box.
    textShadow.render (g, text, box, juce::Justification::centredLeft);
    g.setColour (Colours::primaryText);
    g.drawText (text, box.toFloat(), juce::Justification::centredLeft, true);
}

void HorizontalPanelTitle::resized()
{
    // The button covers the whole strip, so a click anywhere on the title reaches it.
    button.setBounds (getLocalBounds());
}

float HorizontalPanelTitle::getOptimalWidth() const
{
    // The three "X" widths cover the gap before the icon, the gap after it and some room after the
    // text.
    return iconSize().x + Fonts::getStringWidth (Fonts::getInstance()->regular, text + "XXX");
}

void HorizontalPanelTitle::buttonStateChanged (juce::Button* b)
{
    if (icon == nullptr)
        return;

    if (offIcon == nullptr)
    {
        // Without an offIcon the icon is recoloured in place: white turns to accent when on, and
        // accent turns back to white when off.
        if (b != nullptr && b->getToggleState())
            icon->replaceColour (juce::Colours::white, Colours::accent);
        else
            icon->replaceColour (Colours::accent, juce::Colours::white);
    }
    repaint();
}

//==============================================================================
Panel::Panel (CommonObjects* objects, bool shouldDrawBackground)
    : BaseComponent (objects), drawBackground (shouldDrawBackground)
{
    title = std::make_unique<HorizontalPanelTitle>();
    title->setText ({});
    addAndMakeVisible (*title);
}

Panel::~Panel()
{
    title.reset();
}

void Panel::paint (juce::Graphics& g)
{
    if (! drawBackground)
        return;

    const auto w = (float) getWidth(), h = (float) getHeight();
    // A copy offset by 2 px, 40 % darker and at half alpha, sits under the main rectangle as a
    // shadow. Both shapes are 2 px smaller than the panel, so the shadow ends at its edge.
    g.setColour (backgroundColour.darker (0.4f).withAlpha ((juce::uint8) 0x80));
    g.fillRoundedRectangle (2.0f, 2.0f, w - 2.0f, h - 2.0f, 3.0f);
    g.setColour (backgroundColour);
    g.fillRoundedRectangle (0.0f, 0.0f, w - 2.0f, h - 2.0f, 3.0f);
}

void Panel::resized()
{
    const int w = getWidth(), h = getHeight();
    juce::Rectangle<int> rest = getLocalBounds();

    switch (titlePosition)
    {
        // Positions 1 and 4 to 7 put a title strip up to 34 px tall across the top: a 300 x 200
        // panel gets a 300 x 34 title and content at 0, 39, 298 x 154.
        case 1: case 4: case 5: case 6: case 7:
        {
            const int th = juce::jmin (h, 34);
            titleBounds = { 0, 0, w, th };
            title->setBounds (titleBounds);
            rest = { 0, th, w, h - th };
            break;
        }
        // Positions 2 and 3 use a left column up to 39 px wide, with the title inset 10 px from
        // the top left.
        case 2: case 3:
        {
            const int tw = juce::jmin (w, 39);
            titleBounds = { 10, 10, juce::jmax (tw - 15, 0), juce::jmax (h - 20, 0) };
            title->setBounds (titleBounds);
            rest = { tw, 0, w - tw, h };
            break;
        }
        // Position 0 clears titleBounds but leaves the title component where it was, and the
        // content gets the whole panel, as with any unknown position.
        case 0:
            titleBounds = {};
            break;
        default:
            break;
    }

    // Content is moved 5 px down and made 2 px narrower and 12 px shorter than the remaining area,
    // clamped at zero.
    contentBounds = { rest.getX(), rest.getY() + 5, juce::jmax (rest.getWidth() - 2, 0), juce::jmax (rest.getHeight() - 12, 0) };
    if (content != nullptr)
        content->setBounds (contentBounds);
}
} // namespace korvel
