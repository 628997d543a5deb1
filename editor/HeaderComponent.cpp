/*
 * Builds the editor's top strip from embedded drawings and four tab buttons held in a button
 * group. resized places them left to right: the logo at the left, the brand mark at the right end,
 * and the tab group in the space between.
 */
#include "HeaderComponent.h"

#include <ArtworkData.h>

namespace editorArtwork
{
std::unique_ptr<juce::Drawable> make (const char* svgText)
{
    // A drawing that cannot be made falls back to an empty composite.
    if (auto drawable = korvel::gui::makeSvgDrawable (svgText))
        return drawable;
    return std::make_unique<juce::DrawableComposite>();
}
} // namespace editorArtwork

HeaderComponent::HeaderComponent (korvel::CommonObjects* objects)
    : korvel::BaseComponent (objects),
      logo (editorArtwork::make (ArtworkData::logo_quellgrade_svg)),
      brandMark (editorArtwork::make (ArtworkData::temp1))
{
    addAndMakeVisible (*logo);
    addAndMakeVisible (*brandMark);

    juce::Array<juce::Button*> tabs;
    tabs.add (new korvel::UnderlinedTextButton ("Scale", editorArtwork::make (ArtworkData::tab_scale_svg), true));
    tabs.add (new korvel::UnderlinedTextButton ("Explorer", editorArtwork::make (ArtworkData::tab_explorer_svg), true));
    tabs.add (new korvel::UnderlinedTextButton ("Settings", editorArtwork::make (ArtworkData::tab_settings_svg), true));
    tabs.add (new korvel::UnderlinedTextButton ("Help", editorArtwork::make (ArtworkData::tab_help_svg), true));
    buttonGroup.addItemArray (tabs, tabs.size());
    addAndMakeVisible (buttonGroup);
}

HeaderComponent::~HeaderComponent() = default;

static void fitInto (juce::Drawable& drawable, juce::Rectangle<int> area)
{
    // A fit into nothing would scale by zero; the drawing keeps its last placement instead.
    if (area.isEmpty())
        return;
    drawable.setTransformToFit (area.toFloat(), juce::RectanglePlacement::centred);
}

void HeaderComponent::resized()
{
    const int W = getWidth(), H = getHeight();

    const auto logoBounds = logo->getDrawableBounds();
    const int logoW = (int) logoBounds.getWidth(), logoH = (int) logoBounds.getHeight();
    // The logo's width is its aspect ratio rounded down to a whole number, times the strip's
    // height: a 300 x 100 drawing gives q = 3, so at H = 60 the logo is 180 px wide. A drawing
    // with no height gets no width.
    const int q = logoH > 0 ? logoW / logoH : 0;
    const int L = juce::jmin (W, q * H);
    logoArea = { 0, 0, L, H };
    fitInto (*logo, logoArea);

    const int rest = W - L;
    // A 5 px gap is left. The brand mark takes at most twice the height at the right end of R, and
    // S is what remains for the tabs.
    const int R = juce::jmax (0, rest - 5);
    const int B = juce::jmin (R, (int) (2.0f * (float) H));
    brandMarkArea = { L + R - B, 0, B, H };
    fitInto (*brandMark, brandMarkArea);
    const int S = R - B;

    const auto n = (double) buttonGroup.getButtonsAsVector().size();
    // The tabs ask for 110 px each, or 60% of S if that is more. At S = 600 with four tabs, G =
    // 440 and o = 80, so the group is 440 px wide and centred. When G exceeds S, o goes negative
    // and the group starts left of S.
    const double G = juce::jmax (n * 110.0, 0.6 * (double) S);
    const int o = juce::jmin (S, (int) (((double) S - G) * 0.5));
    buttonGroup.setBounds (L + o, 0, juce::jmin (S - o, (int) G), H);
}
