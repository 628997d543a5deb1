#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

#include <array>

/** One guide of the Help page: three rows, each an explanatory text beside a picture. The guides differ only
    in their texts, their pictures and which side the picture is on. */
class HelpGuide : public korvel::BaseComponent
{
public:
    struct Row
    {
        const char* text;
        const char* picture;
        int pictureSize;
    };

    HelpGuide (korvel::CommonObjects* registry, const std::array<Row, 3>& rows, bool neverSqueezeText);
    ~HelpGuide() override;

    static constexpr int rowHeight = 120;
    static constexpr int height = 3 * rowHeight;

    juce::StringArray texts;
    std::array<juce::Label, 3> labels;
    std::array<juce::ImageComponent, 3> images;

protected:
    /** Lays the rows out with the text on the left and the picture on the right, or mirrored. */
    void layOutRows (bool pictureOnLeft);

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpGuide)
};
