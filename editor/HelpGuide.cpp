/*
 * Builds one help guide from three rows, each a label and an embedded picture, and lays the rows
 * out in bands of up to 120 px. Subclasses choose the picture's side by calling layOutRows from
 * their own resized.
 */
#include "HelpGuide.h"

HelpGuide::HelpGuide (korvel::CommonObjects* registry, const std::array<Row, 3>& rows, bool neverSqueezeText)
    : korvel::BaseComponent (registry)
{
    for (size_t i = 0; i < rows.size(); ++i)
    {
        // The labels take their text from the copies kept in texts.
        texts.add (rows[i].text);

        auto& label = labels[i];
        label.setText (texts[(int) i], juce::dontSendNotification);
        label.setColour (juce::Label::textColourId, korvel::Colours::primaryText);
        label.setFont (korvel::Fonts::getInstance()->light.withHeight (17.0f));
        // A minimum scale of 1 stops the label from squeezing its text narrower to fit.
        if (neverSqueezeText)
            label.setMinimumHorizontalScale (1.0f);
        addAndMakeVisible (label);

        images[i].setImage (juce::ImageCache::getFromMemory (rows[i].picture, rows[i].pictureSize));
        addAndMakeVisible (images[i]);
    }
}

HelpGuide::~HelpGuide() = default;

void HelpGuide::layOutRows (bool pictureOnLeft)
{
    const int w = getWidth(), h = getHeight();
    // Text takes 66% of the width: at w = 660, a = 435, and each picture is 660 - 435 - 20 = 205
    // px wide. Rows beyond the height get what is left, down to zero.
    const int a = juce::jmin (w, (int) (w * 0.66));
    int top = 0, remaining = h;

    for (size_t i = 0; i < labels.size(); ++i)
    {
        const int r = juce::jmin (remaining, rowHeight);
        const int pictureWidth = juce::jmax (w - a - 20, 0);
        const int pictureHeight = juce::jmax (r - 20, 0);

        if (pictureOnLeft)
        {
            labels[i].setBounds (w - a, top, a, r);
            images[i].setBounds (10, top + 10, pictureWidth, pictureHeight);
        }
        else
        {
            labels[i].setBounds (5, top + 5, juce::jmax (a - 10, 0), juce::jmax (r - 10, 0));
            images[i].setBounds (a + 10, top + 10, pictureWidth, pictureHeight);
        }

        top += r;
        remaining -= r;
    }
}
