#pragma once

namespace korvel
{
/** The kit's text label: regular face, primary text colour, background filled by the label itself. */
class Label : public juce::Label
{
public:
    Label();
    ~Label() override = default;

    void paint (juce::Graphics& g) override;

protected:
    void editorShown (juce::TextEditor* editor) override;
};
} // namespace korvel
