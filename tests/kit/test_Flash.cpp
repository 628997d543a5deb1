#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

namespace
{
struct KitFlash : public KitFixture
{
    KitFlash()
    {
        editor.setSize (950, 550);
        editor.addAndMakeVisible (flash);
        flash.setBounds (20, 490, 910, 40);
    }

    CommonObjects objects;
    juce::Component editor;
    FlashComponent flash { &objects };
};
} // namespace

TEST_F (KitFlash, RegistersAndLaysOutTheQuestionBox)
{
    EXPECT_EQ (objects.getObject<FlashComponent> ("FlashComponent"), &flash);
    EXPECT_FALSE (flash.messageComponent.isVisible());
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    bool self = true, children = false;
    flash.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    auto& box = flash.okCancelComponent;
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 910, 40));
    EXPECT_EQ (box.cancelButton.getBounds(), juce::Rectangle<int> (837, 5, 63, 30));
    EXPECT_EQ (box.okButton.getBounds(), juce::Rectangle<int> (764, 5, 63, 30));
    EXPECT_EQ (box.label.getBounds(), juce::Rectangle<int> (5, 5, 754, 30));
    EXPECT_EQ (box.okButton.getButtonText(), "OK");
    EXPECT_EQ (box.cancelButton.getButtonText(), "Cancel");
    EXPECT_EQ (flash.textEntryComponent.okButton.getBounds(), juce::Rectangle<int> (837, 5, 63, 30));
    EXPECT_EQ (flash.textEntryComponent.textField.getBounds(), juce::Rectangle<int> (655, 5, 172, 30));

    // Boxes are accent, rounded with a corner of a third of their height.
    flash.messageComponent.setVisible (true);
    flash.messageComponent.setAlpha (1.0f);
    auto image = render (flash.messageComponent, juce::Colours::black);
    EXPECT_TRUE (pixelIs (image, 455, 20, Colours::accent));
    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colours::black));
    EXPECT_TRUE (pixelIs (image, 13, 1, Colours::accent, 40));
    flash.messageComponent.setVisible (false);

    {
        CommonObjects other;
        auto local = std::make_unique<FlashComponent> (&other);
        local.reset();
        EXPECT_EQ (other.getObject<FlashComponent> ("FlashComponent"), nullptr);
    }
}

TEST_F (KitFlash, OneMessageAtATimeHiddenAfterItsTime)
{
    const auto start = juce::Time::getMillisecondCounter();
    flash.flashMessage ("Scale saved", 1);
    EXPECT_TRUE (flash.messageComponent.isVisible());
    EXPECT_EQ (flash.messageComponent.label.getText(), "Scale saved");
    bool takesClicks = false, childrenToo = false;
    flash.messageComponent.getInterceptsMouseClicks (takesClicks, childrenToo);
    EXPECT_TRUE (takesClicks && childrenToo);

    flash.flashMessage ("Dropped", 1);
    EXPECT_EQ (flash.messageComponent.label.getText(), "Scale saved");

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.isVisible(); }, 3000));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    EXPECT_GE (elapsed, 950u);
    EXPECT_EQ (flash.messageComponent.label.getText(), "");
    testsupport::pumpPosted (200);
    EXPECT_FALSE (flash.messageComponent.isVisible()); // the dropped one never comes later

    flash.flashMessage ("Next", 1); // shown at once after the previous one went
    EXPECT_EQ (flash.messageComponent.label.getText(), "Next");
    EXPECT_TRUE (flash.messageComponent.isVisible());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.isVisible(); }, 3000)); // no timer left behind
}

TEST_F (KitFlash, TimedHideAfterTheLayerIsGoneDoesNothing)
{
    auto local = std::make_unique<FlashComponent> (&objects);
    local->setSize (300, 40);
    local->flashMessage ("Bye", 1);
    local.reset();
    testsupport::pumpPosted (1200);
    SUCCEED();
}

TEST_F (KitFlash, QuestionsCallBackOnceThenHide)
{
    std::vector<bool> answers;
    flash.showOkCancelBox ("Continue the scan?", [&] (bool ok) { answers.push_back (ok); });
    EXPECT_TRUE (flash.okCancelComponent.isVisible());
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "Continue the scan?");

    flash.okCancelComponent.cancelButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (answers, std::vector<bool> ({ false }));
    EXPECT_FALSE (flash.okCancelComponent.isVisible());

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.animator.isAnimating(); }, 2000));
    flash.showOkCancelBox ("Delete the scale?", [&] (bool ok) { answers.push_back (ok); });
    EXPECT_TRUE (flash.okCancelComponent.isVisible());
    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (answers, std::vector<bool> ({ false, true }));
}

TEST_F (KitFlash, ASecondQuestionReplacesTheFirst)
{
    int first = 0, second = 0;
    flash.showOkCancelBox ("First?", [&] (bool) { ++first; });
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.animator.isAnimating(); }, 2000));
    const auto bounds = flash.okCancelComponent.getBounds();

    flash.showOkCancelBox ("Second?", [&] (bool) { ++second; });
    EXPECT_FALSE (flash.animator.isAnimating (&flash.okCancelComponent)); // fully shown: no second fade
    EXPECT_EQ (flash.okCancelComponent.getBounds(), bounds);
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "Second?");

    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (first, 0);
    EXPECT_EQ (second, 1);

    // A message and a question can show together; the question lies above.
    flash.flashMessage ("Note", 1);
    flash.showOkCancelBox ("Both?", {});
    EXPECT_GT (flash.getIndexOfChildComponent (&flash.okCancelComponent), flash.getIndexOfChildComponent (&flash.messageComponent));
    EXPECT_TRUE (flash.messageComponent.isVisible());
    flash.okCancelComponent.cancelButton.triggerClick(); // empty callback: skipped
    testsupport::pumpPosted();
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.isVisible(); }, 3000)); // no timer left behind
}

// A question asked from inside the previous question's callback replaces it and stays on screen.
TEST_F (KitFlash, QuestionAskedFromTheCallbackStays)
{
    juce::StringArray log;
    flash.showOkCancelBox ("Continue the scan?", [&] (bool ok)
    {
        log.add (ok ? "continue" : "stop");
        flash.showOkCancelBox ("Really?", [&] (bool sure) { log.add (sure ? "sure" : "unsure"); });
    });
    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_TRUE (flash.okCancelComponent.isVisible());
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "Really?");
    flash.okCancelComponent.cancelButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    EXPECT_EQ (log, juce::StringArray ({ "continue", "unsure" }));
}
