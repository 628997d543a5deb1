#pragma once

namespace korvel
{
/** Shows one value as text between a left and a right arrow; a change of text cross-fades. */
class TextStepper : public juce::Component
{
public:
    TextStepper();
    ~TextStepper() override;

    void resized() override;
    void setValue (juce::String text);

    juce::DrawableButton rightButton { {}, juce::DrawableButton::ImageFitted };
    juce::DrawableButton leftButton { {}, juce::DrawableButton::ImageFitted };
    juce::Array<std::shared_ptr<Label>> valueLabels;
    Label captionLabel;
    float captionSpace = 15.4f;
    float stripAspect = 3.3f;
    std::shared_ptr<Label> currentLabel;
    std::shared_ptr<Label> standbyLabel;
    int numValueLabels = 2;
    juce::ComponentAnimator animator;
};

/** A stepper over a fixed list of item texts; the arrows, a drag and the wheel step the index, wrapping around at
    both ends unless the owner makes it stop there. */
class TextStepperWithList : public juce::Slider,
                            public juce::Slider::Listener
{
public:
    TextStepperWithList();
    ~TextStepperWithList() override;

    void mouseDown (const juce::MouseEvent& e) override     { juce::Slider::mouseDown (e); }
    void mouseDrag (const juce::MouseEvent& e) override     { juce::Slider::mouseDrag (e); }
    void mouseUp (const juce::MouseEvent& e) override       { juce::Slider::mouseUp (e); }
    void mouseWheelMove (const juce::MouseEvent& e, const juce::MouseWheelDetails& w) override { juce::Slider::mouseWheelMove (e, w); }
    void resized() override;
    void sliderValueChanged (juce::Slider*) override;

    void setItemList (juce::StringArray items);
    void selectIndex (int index, juce::NotificationType notification);

    int currentIndex = 0;
    juce::StringArray itemList;
    /** False for a list whose ends are far apart in meaning (a step past the last item must not jump to the
        first): stepping then stops at the first and the last item, and selecting an index outside the list
        selects the nearest end. */
    bool wrapsAround = true;
    TextStepper stepper;
    std::function<void()> onIndexChanged;
};
} // namespace korvel
