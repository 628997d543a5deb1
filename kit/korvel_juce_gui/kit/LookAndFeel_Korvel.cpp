/*
 * Implements the kit's look and feel, a LookAndFeel_V4 subclass with its own colour map, fonts and
 * drawing for buttons, toggles, menus, rotary knobs, tooltips and call-out boxes. The constructor
 * renders a knob face image once and maps JUCE colour IDs to the kit's Colours, which the drawing
 * methods then read back with findColour. Text comes from the Fonts singleton, and
 * getTypefaceForFont prefers its embedded faces. drawRotarySlider checks whether the slider is a
 * Knob so that it can use the knob's arc type; other sliders are drawn as fromStart.
 */
namespace korvel
{
juce::Image LookAndFeel_Korvel::createKnobFaceImage()
{
    // Starts fully transparent so that only the disc is visible when drawn over the slider.
    juce::Image image (juce::Image::ARGB, 128, 128, true);
    juce::Graphics g (image);
    // The disc is inset 2 pixels, so antialiased edges stay inside the 128 pixel image.
    const juce::Rectangle<float> disc (2.0f, 2.0f, 124.0f, 124.0f);

    // Rim: light at the upper left, dark towards the lower right.
    juce::ColourGradient rim (juce::Colour (0xff4a4a4a), 20.0f, 20.0f, juce::Colour (0xff171717), 108.0f, 108.0f, false);
    g.setGradientFill (rim);
    // The gradient runs diagonally from (20, 20) to (108, 108), shading the rim from its upper
    // left to its lower right.
    g.fillEllipse (disc);

    // Face: an even dark grey inside the rim.
    g.setColour (juce::Colour (0xff3d3d3d));
    // The face is 110 pixels across, leaving a 7 pixel rim visible around it.
    g.fillEllipse (disc.reduced (7.0f));
    return image;
}

LookAndFeel_Korvel::LookAndFeel_Korvel()
{
    auto picture = std::make_unique<juce::DrawableImage>();
    picture->setImage (createKnobFaceImage());
    // The image is kept as a Drawable so drawRotarySlider can stretch it to any knob size.
    knobImage = std::move (picture);

    setColour (juce::ResizableWindow::backgroundColourId, Colours::windowBackground);
    setColour (juce::TooltipWindow::backgroundColourId, Colours::windowBackground);
    setColour (juce::TooltipWindow::outlineColourId, Colours::windowBackground);
    setColour (juce::TooltipWindow::textColourId, Colours::primaryText);
    setColour (juce::Slider::rotarySliderFillColourId, Colours::accent);
    setColour (juce::Slider::rotarySliderOutlineColourId, Colours::controlRange);
    setColour (juce::Slider::thumbColourId, Colours::accent);
    setColour (juce::TextButton::textColourOnId, Colours::buttonTextOn);
    setColour (juce::TextButton::textColourOffId, Colours::buttonText);
    setColour (juce::TextButton::buttonColourId, Colours::buttonBackground);
    setColour (juce::TextButton::buttonOnColourId, Colours::accent);
    setColour (juce::DrawableButton::backgroundColourId, Colours::buttonBackground);
    setColour (juce::DrawableButton::backgroundOnColourId, Colours::accent);
    setColour (juce::ToggleButton::textColourId, Colours::buttonText);
    setColour (juce::ListBox::backgroundColourId, juce::Colours::transparentWhite);
    setColour (juce::ListBox::textColourId, Colours::primaryText);
    setColour (juce::ComboBox::backgroundColourId, Colours::buttonBackground);
    setColour (juce::ComboBox::textColourId, Colours::primaryText);
    setColour (juce::ComboBox::arrowColourId, Colours::primaryText);
    setColour (juce::ComboBox::outlineColourId, juce::Colours::transparentWhite);
    setColour (juce::PopupMenu::backgroundColourId, Colours::windowBackground);
    setColour (juce::PopupMenu::textColourId, Colours::primaryText);
    setColour (juce::PopupMenu::highlightedTextColourId, Colours::accent);
    setColour (juce::PopupMenu::highlightedBackgroundColourId, Colours::buttonBackground);
    setColour (juce::ScrollBar::thumbColourId, Colours::scrollbar);
    setColour (juce::BubbleComponent::backgroundColourId, Colours::controlLabelBackground);
    setColour (juce::BubbleComponent::outlineColourId, Colours::controlLabelBackground);
    setColour (juce::TextEditor::textColourId, Colours::primaryText);
    setColour (juce::TextEditor::highlightedTextColourId, juce::Colours::black);
    setColour (juce::CaretComponent::caretColourId, Colours::primaryText);
    setColour (juce::AlertWindow::backgroundColourId, Colours::windowBackground);
    setColour (juce::ProgressBar::backgroundColourId, Colours::buttonBackground);
    setColour (juce::ProgressBar::foregroundColourId, Colours::primaryText);
    setColour (juce::FileSearchPathListComponent::backgroundColourId, Colours::buttonBackground);
}

LookAndFeel_Korvel::~LookAndFeel_Korvel() = default;

juce::Typeface::Ptr LookAndFeel_Korvel::getTypefaceForFont (const juce::Font& font)
{
    // Uses an embedded face when the Fonts singleton has one for this font; otherwise falls back
    // to the V4 lookup.
    if (auto face = Fonts::getInstance()->findEmbeddedTypeface (font))
        return face;
    return juce::LookAndFeel_V4::getTypefaceForFont (font);
}

void LookAndFeel_Korvel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                               bool, bool shouldDrawButtonAsDown)
{
    // A half-pixel inset keeps the edges on pixel centres; jmax stops tiny buttons getting
    // negative sizes.
    const auto bounds = juce::Rectangle<float> (0.5f, 0.5f, juce::jmax (0.0f, (float) button.getWidth() - 1.0f),
                                                juce::jmax (0.0f, (float) button.getHeight() - 1.0f));
    // A pressed button is drawn 5% darker.
    g.setColour (shouldDrawButtonAsDown ? backgroundColour.darker (0.05f) : backgroundColour);

    const bool left = button.isConnectedOnLeft(), right = button.isConnectedOnRight();
    const bool top = button.isConnectedOnTop(), bottom = button.isConnectedOnBottom();
    if (! (left || right || top || bottom))
    {
        g.fillRoundedRectangle (bounds, 2.2f);
        return;
    }

    juce::Path path;
    path.addRoundedRectangle (bounds.getX(), bounds.getY(), bounds.getWidth(), bounds.getHeight(), 2.2f, 2.2f,
                              ! (left || top), ! (right || top), ! (left || bottom), ! (right || bottom));
    g.fillPath (path);
}

juce::Font LookAndFeel_Korvel::getTextButtonFont (juce::TextButton& button, int buttonHeight)
{
    // Large-style underlined tabs get a bold light face at 40% of the button height, for example
    // 12 points on a 30 pixel button.
    if (auto* tab = dynamic_cast<UnderlinedTextButton*> (&button); tab != nullptr && tab->largeStyle)
    {
        auto font = Fonts::getInstance()->light;
        font.setHeight (0.4f * (float) buttonHeight);
        font.setStyleFlags (font.getStyleFlags() | juce::Font::bold);
        return font;
    }
    return Fonts::getInstance()->regular;
}

void LookAndFeel_Korvel::drawButtonText (juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    const auto font = getTextButtonFont (button, button.getHeight());
    g.setFont (font);

    auto colour = button.findColour (button.getToggleState() ? juce::TextButton::textColourOnId : juce::TextButton::textColourOffId);
    if (shouldDrawButtonAsHighlighted && ! button.getToggleState())
        colour = colour.darker (0.4f);
    else
        colour = colour.withMultipliedAlpha (button.isEnabled() ? 1.0f : 0.5f);
    g.setColour (colour);

    const int width = button.getWidth(), height = button.getHeight();
    const int yIndent = juce::jmin (4, juce::roundToInt (0.3 * height));
    const int cornerSize = juce::jmin (width, height) / 2;
    const int fontHeight = juce::roundToInt (0.6f * font.getHeight());
    // Indents shrink on connected sides. Example: at 100 by 30 with a 15 point font, fontHeight is
    // 9 and cornerSize is 15, so each unconnected side gets min(9, 2 + 7) = 9 pixels.
    const int leftIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnLeft() ? 4 : 2));
    const int rightIndent = juce::jmin (fontHeight, 2 + cornerSize / (button.isConnectedOnRight() ? 4 : 2));
    const int textWidth = width - leftIndent - rightIndent;

    auto text = button.getButtonText();
    if (auto* kitButton = dynamic_cast<TextButton*> (&button); kitButton != nullptr && kitButton->upperCaseText)
        text = text.toUpperCase();

    // Buttons too narrow for both indents draw no text.
    if (textWidth > 0)
        g.drawFittedText (text, leftIndent, yIndent, textWidth, height - yIndent * 2, juce::Justification::centred, 2);
}

void LookAndFeel_Korvel::drawToggleButton (juce::Graphics& g, juce::ToggleButton& button, bool shouldDrawButtonAsHighlighted,
                                           bool shouldDrawButtonAsDown)
{
    // Vertical centring uses the clip height, so the switch is centred within the area being
    // painted.
    const int h = g.getClipBounds().getHeight();

    g.setColour (shouldDrawButtonAsDown ? Colours::accent : Colours::controlLabelBackground);
    // The 32 by 16 track takes the accent colour only while pressed.
    g.fillRoundedRectangle (0.0f, (float) ((h - 16) / 2), 32.0f, 16.0f, 8.0f);

    const float opacity = button.isEnabled() ? 1.0f : 0.5f;
    g.setColour (Colours::controlLabelText.withMultipliedAlpha (opacity));
    // The 12 pixel thumb sits at x 18 when on and x 2 when off, 2 pixels inside the track either
    // way.
    g.fillEllipse (button.getToggleState() ? 18.0f : 2.0f, (float) ((h - 12) / 2), 12.0f, 12.0f);

    auto textColour = button.findColour (juce::ToggleButton::textColourId);
    if (! shouldDrawButtonAsHighlighted)
        textColour = textColour.brighter (0.4f);
    g.setColour (textColour.withMultipliedAlpha (opacity));
    g.setFont (Fonts::getInstance()->regular);
    // The label starts at x 42, clear of the switch, and jmax keeps the text width from going
    // negative.
    g.drawFittedText (button.getButtonText(), 42, 0, juce::jmax (button.getWidth() - 42, 2) - 2, button.getHeight(),
                      juce::Justification::centredLeft, 10);
}

void LookAndFeel_Korvel::drawPopupMenuItem (juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool isActive,
                                            bool isHighlighted, bool isTicked, bool hasSubMenu, const juce::String& text,
                                            const juce::String& shortcutKeyText, const juce::Drawable* icon,
                                            const juce::Colour* textColourToUse)
{
    if (isSeparator)
    {
        auto r = area.reduced (5, 0);
        // The separator is a 1 pixel line at the vertical middle of the row, 5 pixels in from each
        // side.
        r.removeFromTop (juce::roundToInt ((float) r.getHeight() * 0.5f - 0.5f));
        g.setColour (findColour (juce::PopupMenu::textColourId).withAlpha ((juce::uint8) 0x4c));
        g.fillRect (r.removeFromTop (1));
        return;
    }

    auto textColour = textColourToUse != nullptr ? *textColourToUse : findColour (juce::PopupMenu::textColourId);
    auto r = area.reduced (1);

    if (isHighlighted && isActive)
    {
        g.setColour (findColour (juce::PopupMenu::highlightedBackgroundColourId));
        // Only rows at least 31 pixels tall get rounded highlights.
        if (r.getHeight() >= 31)
            g.fillRoundedRectangle (r.toFloat(), 4.0f);
        else
            g.fillRect (r);
        g.setColour (findColour (juce::PopupMenu::highlightedTextColourId));
    }
    else
    {
        g.setColour (textColour.withMultipliedAlpha (isActive ? 1.0f : 0.5f));
    }

    r.reduce (juce::jmin (5, area.getWidth() / 20), 0);

    auto font = getPopupMenuFont();
    const auto maxFontHeight = (float) r.getHeight();
    // The font is clamped to the row height so that text never overflows a short row.
    if (font.getHeight() > maxFontHeight)
        font.setHeight (maxFontHeight);
    g.setFont (font);

    // The icon column is square, as wide as the row height, and is reserved even when the row has
    // neither icon nor tick.
    auto iconArea = r.removeFromLeft (juce::roundToInt (maxFontHeight)).toFloat();
    if (icon != nullptr)
    {
        icon->drawWithin (g, iconArea.withHeight (maxFontHeight),
                          juce::RectanglePlacement::centred | juce::RectanglePlacement::onlyReduceInSize, 1.0f);
        // Rows with an icon push their text a further half row height to the right.
        r.removeFromLeft (juce::roundToInt (maxFontHeight * 0.5f));
    }
    else if (isTicked)
    {
        const auto tick = getTickShape (1.0f);
        // The tick is scaled into the icon column after a fifth of its width is removed from each
        // side.
        g.fillPath (tick, tick.getTransformToScaleToFit (iconArea.reduced (iconArea.getWidth() / 5, 0).toFloat(), true));
    }

    if (hasSubMenu)
    {
        const auto arrowH = 0.6f * getPopupMenuFont().getAscent();
        // The arrow area is removed from the right, so the item text and shortcut text stop before
        // the arrow.
        const auto x = (float) r.removeFromRight ((int) arrowH).getX();
        const auto halfH = (float) r.getCentreY();

        juce::Path path;
        path.startNewSubPath (x, halfH - arrowH * 0.5f);
        path.lineTo (x + arrowH * 0.6f, halfH);
        path.lineTo (x, halfH + arrowH * 0.5f);
        g.strokePath (path, juce::PathStrokeType (2.0f));
    }

    r.removeFromRight (3);
    g.drawFittedText (text, r, juce::Justification::centredLeft, 1);

    if (shortcutKeyText.isNotEmpty())
    {
        auto f2 = font;
        f2.setHeight (f2.getHeight() * 0.75f);
        f2.setHorizontalScale (0.95f);
        g.setFont (f2);
        // The shortcut uses a three-quarter-height, slightly narrowed copy of the font,
        // right-aligned in the same area as the item text.
        g.drawText (shortcutKeyText, r, juce::Justification::centredRight, true);
    }
}

juce::Font LookAndFeel_Korvel::getPopupMenuFont()
{
    return Fonts::getInstance()->regular;
}

juce::Font LookAndFeel_Korvel::getComboBoxFont (juce::ComboBox&)
{
    return Fonts::getInstance()->regular;
}

juce::PopupMenu::Options LookAndFeel_Korvel::getOptionsForComboBoxPopupMenu (juce::ComboBox& box, juce::Label& label)
{
    // Keeps the V2 options but sets a standard item height of 22 pixels.
    return juce::LookAndFeel_V2::getOptionsForComboBoxPopupMenu (box, label).withStandardItemHeight (22);
}

void LookAndFeel_Korvel::drawRotarySlider (juce::Graphics& g, int x, int y, int width, int height, float sliderPos,
                                           float rotaryStartAngle, float rotaryEndAngle, juce::Slider& slider)
{
    const auto outline = slider.findColour (juce::Slider::rotarySliderOutlineColourId);
    auto fill = slider.findColour (juce::Slider::rotarySliderFillColourId);

    const auto bounds = juce::Rectangle<float> ((float) x + 2.0f, (float) y + 2.0f, (float) juce::jmax (width - 4, 0),
                                                (float) juce::jmax (height - 4, 0));
    const auto centre = bounds.getCentre();
    const auto d = juce::jmin (bounds.getWidth(), bounds.getHeight());
    const auto radius = d / 2.0f;
    // Example: a 54 by 54 area gives bounds of 50, radius 25, a stroke width of 3.75 and an arc
    // radius of 23.125, so the stroke fits inside the bounds.
    const auto lineW = 0.15f * radius;
    const auto arcRadius = radius - lineW / 2.0f;
    const juce::PathStrokeType stroke (lineW, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path background;
    background.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour (outline);
    g.strokePath (background, stroke);

    const auto toAngle = rotaryStartAngle + sliderPos * (rotaryEndAngle - rotaryStartAngle);

    if (slider.isEnabled())
    {
        const auto type = dynamic_cast<Knob*> (&slider) != nullptr ? static_cast<Knob&> (slider).type : Knob::fromStart;
        float from = rotaryStartAngle, to = toAngle;
        // twoPi is twelve o'clock, the centre of JUCE's default rotary range of 1.2π to 2.8π. The
        // arc therefore spans from the value to the centre, on whichever side the value lies.
        if (type == Knob::fromCentre)
        {
            from = juce::jmin (toAngle, juce::MathConstants<float>::twoPi);
            to = juce::jmax (toAngle, juce::MathConstants<float>::twoPi);
        }
        else if (type == Knob::toEnd)
        {
            from = toAngle;
            // toEnd fills from the value to the end, marking the part of the range that remains.
            to = rotaryEndAngle;
        }

        if (slider.isMouseOverOrDragging())
            fill = fill.brighter (0.2f);

        // A value at twelve o'clock on a centred knob leaves no arc (not even the dot of its rounded ends).
        if (to - from > 1.0e-4f)
        {
            juce::Path valueArc;
            valueArc.addCentredArc (centre.x, centre.y, arcRadius, arcRadius, 0.0f, from, to, true);
            g.setColour (fill);
            g.strokePath (valueArc, stroke);
        }
    }

    // The face is inset by one and a half stroke widths on each side; with d = 50 and a stroke
    // width of 3.75 it is 38.75 across. It is skipped when that size reaches 0.
    const auto s = d - 3.0f * lineW;
    if (knobImage != nullptr && s > 0.0f)
        knobImage->drawWithin (g, juce::Rectangle<float> (s, s).withCentre (centre), juce::RectanglePlacement::stretchToFit, 1.0f);

    g.setColour (Colours::controlLabelText);
    // Rotary angles start at twelve o'clock while cos and sin start at three o'clock, hence the
    // quarter-turn shift.
    const auto theta = toAngle - juce::MathConstants<float>::halfPi;
    const juce::Point<float> direction (std::cos (theta), std::sin (theta));
    // The pointer line runs from 15% to 40% of the face size out from the centre.
    g.drawLine ({ centre + direction * (0.15f * s), centre + direction * (0.4f * s) }, 2.0f);
}

juce::Label* LookAndFeel_Korvel::createSliderTextBox (juce::Slider& slider)
{
    auto* label = juce::LookAndFeel_V4::createSliderTextBox (slider);
    label->setFont (Fonts::getInstance()->regular);
    label->setColour (juce::Label::textColourId, Colours::controlLabelText);
    // Transparent outline and background let the knob's own painted caption background show
    // through.
    label->setColour (juce::Label::outlineColourId, juce::Colours::transparentBlack);
    label->setColour (juce::Label::backgroundColourId, juce::Colours::transparentBlack);
    return label;
}

void LookAndFeel_Korvel::drawTooltip (juce::Graphics& g, const juce::String& text, int width, int height)
{
    g.setColour (findColour (juce::TooltipWindow::backgroundColourId));
    g.fillRoundedRectangle (0.0f, 0.0f, (float) width, (float) height, 2.5f);
    g.setColour (findColour (juce::TooltipWindow::outlineColourId));
    g.drawRoundedRectangle (0.5f, 0.5f, juce::jmax (0.0f, (float) width - 1.0f), juce::jmax (0.0f, (float) height - 1.0f), 2.5f, 1.0f);

    juce::AttributedString s;
    s.setJustification (juce::Justification::centred);
    s.append (text, Fonts::getInstance()->light, findColour (juce::TooltipWindow::textColourId));
    juce::TextLayout layout;
    // Long tooltips wrap into lines of balanced length, each at most 400 pixels wide.
    layout.createLayoutWithBalancedLineLengths (s, 400.0f);
    layout.draw (g, { 0.0f, 0.0f, (float) width, (float) height });
}

void LookAndFeel_Korvel::drawCallOutBoxBackground (juce::CallOutBox& box, juce::Graphics& g, const juce::Path& path, juce::Image& cachedImage)
{
    // The shadow is rendered only while the box's cached image is empty, and later paints reuse
    // it.
    if (cachedImage.isNull())
    {
        cachedImage = juce::Image (juce::Image::ARGB, box.getWidth(), box.getHeight(), true);
        juce::Graphics g2 (cachedImage);
        juce::DropShadow (juce::Colours::black.withAlpha ((juce::uint8) 0xb2), 8, { 0, 2 }).drawForPath (g2, path);
    }

    g.setColour (juce::Colours::black);
    g.drawImageAt (cachedImage, 0, 0);
    g.setColour (Colours::controlLabelBackground.withAlpha ((juce::uint8) 0xcc));
    // The call-out shape is filled with the label background colour at partial alpha on top of the
    // shadow.
    g.fillPath (path);
}
} // namespace korvel
