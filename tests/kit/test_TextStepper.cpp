/*
 * Tests the text stepper and its list-driven variant through layout, button clicks, slider values
 * and wheel moves. The stepper alternates between two value labels, so a new value fades in while
 * the old one is hidden. The list variant maps its slider value to an index into its items, either
 * wrapping at the ends or holding there, and reports changes through onIndexChanged. Button clicks
 * arrive through posted messages, so each click is followed by pumping them before the index is
 * read.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

using KitStepper = KitFixture;

TEST_F (KitStepper, Layout)
{
    TextStepper stepper;
    stepper.setSize (200, 40);
    // In a 200 × 40 stepper the arrows and value take 24 + 32 + 24 = 80 pixels, centred at (200 −
    // 80) / 2 = 60. The caption takes the bottom 13 rows, starting at 27.
    EXPECT_EQ (stepper.leftButton.getBounds(), juce::Rectangle<int> (60, 0, 24, 24));
    EXPECT_EQ (stepper.valueLabels[0]->getBounds(), juce::Rectangle<int> (84, 0, 32, 24));
    EXPECT_EQ (stepper.valueLabels[1]->getBounds(), juce::Rectangle<int> (84, 0, 32, 24));
    EXPECT_EQ (stepper.rightButton.getBounds(), juce::Rectangle<int> (116, 0, 24, 24));
    EXPECT_EQ (stepper.captionLabel.getBounds(), juce::Rectangle<int> (0, 27, 200, 13));
    // This is the same translucent background that the palette test expects for
    // Colours::controlTranslucentBackground.
    EXPECT_EQ (stepper.valueLabels[0]->findColour (juce::Label::backgroundColourId).getARGB(), 0x11000000u);

    // At 16 high the 13-high caption is aligned to the bottom at y 3, and the arrows and value
    // labels collapse to zero height.
    stepper.setSize (200, 16); // too low for arrows: only the caption strip
    EXPECT_EQ (stepper.leftButton.getHeight(), 0);
    EXPECT_EQ (stepper.valueLabels[0]->getHeight(), 0);
    EXPECT_EQ (stepper.captionLabel.getBounds(), juce::Rectangle<int> (0, 3, 200, 13));
}

TEST_F (KitStepper, ValueChangesCrossFade)
{
    TextStepper stepper;
    stepper.setSize (200, 40);
    auto* first = stepper.valueLabels[0].get();
    auto* second = stepper.valueLabels[1].get();

    // The first value goes to the second label and is shown at once, with no animation running.
    stepper.setValue ("C");
    EXPECT_EQ (stepper.currentLabel.get(), second);
    EXPECT_EQ (second->getText(), "C");
    EXPECT_FALSE (first->isVisible());
    EXPECT_FALSE (stepper.animator.isAnimating()); // shown at once

    // Setting identical text changes nothing: the same label stays current and no animation
    // starts.
    stepper.setValue ("C");
    EXPECT_EQ (stepper.currentLabel.get(), second); // unchanged text: nothing happens
    EXPECT_FALSE (stepper.animator.isAnimating());

    // Each changed value moves to the other label, hides the previous label at once and fades the
    // new one in. A change made during a fade switches labels again, so after D then E the second
    // label ends up showing E at full alpha.
    stepper.setValue ("D");
    EXPECT_EQ (stepper.currentLabel.get(), first);
    EXPECT_FALSE (second->isVisible());
    EXPECT_TRUE (stepper.animator.isAnimating (first));
    stepper.setValue ("E");
    EXPECT_EQ (stepper.currentLabel.get(), second);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! stepper.animator.isAnimating(); }));
    EXPECT_EQ (second->getText(), "E");
    EXPECT_EQ (second->getAlpha(), 1.0f);
    EXPECT_FALSE (first->isVisible());
}

TEST_F (KitStepper, ListWrapsAroundBothEnds)
{
    TextStepperWithList list;
    list.setSize (200, 40);
    int calls = 0;
    list.setItemList ({ "one", "two", "three" });
    list.onIndexChanged = [&] { ++calls; };
    // With three items the slider runs from −3000 to 3000, so its value can move far beyond the
    // indices in either direction.
    EXPECT_DOUBLE_EQ (list.getMaximum(), 3000.0);
    EXPECT_DOUBLE_EQ (list.getMinimum(), -3000.0);

    // Index 2 is the last item; stepping right from it wraps to 0 and reports once.
    list.selectIndex (2, juce::dontSendNotification);
    list.stepper.rightButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (list.currentIndex, 0);
    EXPECT_EQ (list.stepper.currentLabel->getText(), "one");
    EXPECT_EQ (calls, 1);

    list.stepper.leftButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (list.currentIndex, 2);
    EXPECT_EQ (calls, 2);

    // −4 wraps to −4 + 6 = 2 without notification, so calls stays at 2.
    list.selectIndex (-4, juce::dontSendNotification);
    EXPECT_EQ (list.currentIndex, 2);
    EXPECT_EQ (calls, 2);

    // 5 wraps to 5 − 3 = 2 and shows "three", while the slider keeps the raw value 5;
    // sendNotification makes this the third report.
    list.selectIndex (5, juce::sendNotification);
    EXPECT_EQ (list.currentIndex, 2);
    EXPECT_EQ (list.stepper.currentLabel->getText(), "three");
    EXPECT_DOUBLE_EQ (list.getValue(), 5.0);
    EXPECT_EQ (calls, 3);

    // The slider as step counter: one step up from index 2 shows index 0; the ends jump back into range.
    list.selectIndex (2, juce::dontSendNotification);
    list.setValue (3.0, juce::sendNotificationSync);
    EXPECT_EQ (list.currentIndex, 0);
    // 3000 wraps to index 0, and the slider value is reset to 0; −3000 lands on index 2.
    list.setValue (3000.0, juce::sendNotificationSync);
    EXPECT_EQ (list.currentIndex, 0);
    EXPECT_DOUBLE_EQ (list.getValue(), 0.0);
    list.setValue (-3000.0, juce::sendNotificationSync);
    EXPECT_EQ (list.currentIndex, 2);

    // A wheel delta of 0.2 from index 1 must change the index; the test does not check which way
    // it moves.
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.2f;
    list.selectIndex (1, juce::dontSendNotification);
    list.mouseWheelMove (mouseEvent (list, { 100, 10 }), wheel);
    EXPECT_NE (list.currentIndex, 1);
}

TEST_F (KitStepper, ListThatStopsAtItsEnds)
{
    TextStepperWithList list;
    list.setSize (200, 40);
    int calls = 0;
    list.setItemList ({ "one", "two", "three" });
    list.wrapsAround = false;
    list.onIndexChanged = [&] { ++calls; };

    // Each end holds against the arrow, the slider and the wheel, and reports nothing; the other way steps on.
    struct End { int index; juce::Button& outward; juce::Button& inward; double beyond; float wheel; int inwardIndex; };
    for (auto end : { End { 2, list.stepper.rightButton, list.stepper.leftButton, 3.0, 0.2f, 1 },
                      End { 0, list.stepper.leftButton, list.stepper.rightButton, -1.0, -0.2f, 1 } })
    {
        SCOPED_TRACE (end.index);
        list.selectIndex (end.index, juce::dontSendNotification);
        // calls is reset for each end, so the outward attempts must report nothing.
        calls = 0;
        end.outward.triggerClick();
        testsupport::pumpPosted();
        EXPECT_EQ (list.currentIndex, end.index);
        list.setValue (end.beyond, juce::sendNotificationSync);
        EXPECT_EQ (list.currentIndex, end.index);
        // The slider is pulled back to the end index instead of keeping the value beyond it.
        EXPECT_DOUBLE_EQ (list.getValue(), (double) end.index);
        juce::MouseWheelDetails wheel {};
        wheel.deltaY = end.wheel;
        list.mouseWheelMove (mouseEvent (list, { 100, 10 }), wheel);
        EXPECT_EQ (list.currentIndex, end.index);
        EXPECT_EQ (list.stepper.currentLabel->getText(), list.itemList[end.index]);
        EXPECT_EQ (calls, 0);

        end.inward.triggerClick();
        testsupport::pumpPosted();
        EXPECT_EQ (list.currentIndex, end.inwardIndex);
        EXPECT_EQ (calls, 1);
    }

    // An index from elsewhere beyond the list shows the nearest end.
    list.selectIndex (7, juce::dontSendNotification);
    EXPECT_EQ (list.currentIndex, 2);
    list.selectIndex (-7, juce::dontSendNotification);
    EXPECT_EQ (list.currentIndex, 0);
}

TEST_F (KitStepper, EmptyListNeitherDividesByZeroNorCrashes)
{
    TextStepperWithList list;
    int calls = 0;
    list.onIndexChanged = [&] { ++calls; };
    // With no items, selectIndex(3) leaves index 0 and an empty label, and neither setValue nor
    // clicks in either direction move the index.
    list.setItemList ({});
    list.selectIndex (3, juce::sendNotification);
    EXPECT_EQ (list.currentIndex, 0);
    EXPECT_EQ (list.stepper.currentLabel->getText(), "");
    list.setValue (7.0, juce::sendNotificationSync);
    list.stepper.rightButton.triggerClick();
    list.stepper.leftButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (list.currentIndex, 0);

    // Installing a shorter list while the index lies beyond it starts again at 0.
    list.setItemList ({ "a", "b", "c" });
    list.selectIndex (2, juce::dontSendNotification);
    // A one-item list leaves only index 0 valid, so the old index 2 cannot be kept.
    list.setItemList ({ "x" });
    EXPECT_EQ (list.currentIndex, 0);
}
