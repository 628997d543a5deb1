/*
 * Tests FlashComponent, a layer registered in CommonObjects under "FlashComponent" that shows
 * timed messages and OK/Cancel questions. The fixture places a 910 by 40 strip near the bottom of
 * a 950 by 550 editor. Only one message shows at a time, and others sent meanwhile are dropped.
 * Questions wait in a queue instead: each callback runs once, the next question opens after an
 * answer, and a question asked again with the same words and the same target is dropped. A
 * question asked from inside a callback goes ahead of those already waiting. When the layer is
 * destroyed, it unregisters, and its timers and waiting questions end without running callbacks.
 */
#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

namespace
{
// The strip's bounds, 20, 490, 910, 40, give the box layout checked in the first test.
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
    // Construction alone registers the layer, and both boxes start hidden.
    EXPECT_EQ (objects.getObject<FlashComponent> ("FlashComponent"), &flash);
    EXPECT_FALSE (flash.messageComponent.isVisible());
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    bool self = true, children = false;
    // The layer lets clicks through to what lies below it, but its children still take clicks.
    flash.getInterceptsMouseClicks (self, children);
    EXPECT_FALSE (self);
    EXPECT_TRUE (children);

    auto& box = flash.okCancelComponent;
    // Worked layout: the box fills 910 by 40 with 5 pixels above and below. Cancel takes 837 to
    // 900, OK takes 764 to 827 with a 10-pixel gap, and the label takes 5 to 759.
    EXPECT_EQ (box.getBounds(), juce::Rectangle<int> (0, 0, 910, 40));
    EXPECT_EQ (box.cancelButton.getBounds(), juce::Rectangle<int> (837, 5, 63, 30));
    EXPECT_EQ (box.okButton.getBounds(), juce::Rectangle<int> (764, 5, 63, 30));
    EXPECT_EQ (box.label.getBounds(), juce::Rectangle<int> (5, 5, 754, 30));
    EXPECT_EQ (box.okButton.getButtonText(), "OK");
    EXPECT_EQ (box.cancelButton.getButtonText(), "Cancel");
    // In the text entry box, OK takes Cancel's place at 837, and the text field fills 655 to 827
    // to its left.
    EXPECT_EQ (flash.textEntryComponent.okButton.getBounds(), juce::Rectangle<int> (837, 5, 63, 30));
    EXPECT_EQ (flash.textEntryComponent.textField.getBounds(), juce::Rectangle<int> (655, 5, 172, 30));

    // Boxes are accent, rounded with a corner of a third of their height.
    flash.messageComponent.setVisible (true);
    flash.messageComponent.setAlpha (1.0f);
    auto image = render (flash.messageComponent, juce::Colours::black);
    // The centre is accent, the very corner shows the black background, and x 13 on row 1 is
    // accent again. This matches a corner radius of about 40 / 3.
    EXPECT_TRUE (pixelIs (image, 455, 20, Colours::accent));
    EXPECT_TRUE (pixelIs (image, 0, 0, juce::Colours::black));
    EXPECT_TRUE (pixelIs (image, 13, 1, Colours::accent, 40));
    flash.messageComponent.setVisible (false);

    {
        // A separate registry is used, so destroying this layer cannot remove the fixture's entry.
        CommonObjects other;
        auto local = std::make_unique<FlashComponent> (&other);
        local.reset();
        EXPECT_EQ (other.getObject<FlashComponent> ("FlashComponent"), nullptr);
    }
}

TEST_F (KitFlash, OneMessageAtATimeHiddenAfterItsTime)
{
    const auto start = juce::Time::getMillisecondCounter();
    // The second argument is the display time in seconds, as the elapsed time checked below shows.
    flash.flashMessage ("Scale saved", 1);
    EXPECT_TRUE (flash.messageComponent.isVisible());
    EXPECT_EQ (flash.messageComponent.label.getText(), "Scale saved");
    bool takesClicks = false, childrenToo = false;
    flash.messageComponent.getInterceptsMouseClicks (takesClicks, childrenToo);
    // Unlike the layer itself, the message box takes clicks for itself and its children.
    EXPECT_TRUE (takesClicks && childrenToo);

    // Sent while another message is showing, this one is dropped and never shown.
    flash.flashMessage ("Dropped", 1);
    EXPECT_EQ (flash.messageComponent.label.getText(), "Scale saved");

    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.isVisible(); }));
    const auto elapsed = juce::Time::getMillisecondCounter() - start;
    // The message stays up for at least about one second; 950 leaves room for the resolution of
    // the millisecond counter.
    EXPECT_GE (elapsed, 950u);
    // Hiding clears the label, and pumping 200 ms longer shows that the dropped message does not
    // appear afterwards.
    EXPECT_EQ (flash.messageComponent.label.getText(), "");
    testsupport::pumpPosted (200);
    EXPECT_FALSE (flash.messageComponent.isVisible()); // the dropped one never comes later

    // With nothing showing, a new message appears at once, and its own timer hides it again.
    flash.flashMessage ("Next", 1); // shown at once after the previous one went
    EXPECT_EQ (flash.messageComponent.label.getText(), "Next");
    EXPECT_TRUE (flash.messageComponent.isVisible());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.isVisible(); })); // no timer left behind
}

TEST_F (KitFlash, TimedHideAfterTheLayerIsGoneDoesNothing)
{
    // Destroyed while its one-second timer is still pending; the test passes if pumping past that
    // second causes no crash.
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

    // Cancel passes false to the callback once and hides the box.
    flash.okCancelComponent.cancelButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (answers, std::vector<bool> ({ false }));
    EXPECT_FALSE (flash.okCancelComponent.isVisible());

    // The second question is asked only after the hide animation has ended.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.animator.isAnimating(); }));
    flash.showOkCancelBox ("Delete the scale?", [&] (bool ok) { answers.push_back (ok); });
    EXPECT_TRUE (flash.okCancelComponent.isVisible());
    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (answers, std::vector<bool> ({ false, true }));
}

// A question is never dropped for a later one: the asker's action hangs on its answer.
TEST_F (KitFlash, ASecondQuestionWaitsForTheAnswerToTheFirst)
{
    juce::StringArray log;
    // note returns a callback that logs its tag and the answer, so the log shows which question
    // ran and in what order.
    const auto note = [&log] (juce::String question) { return [&log, question] (bool ok) { log.add (question + (ok ? " OK" : " Cancel")); }; };

    flash.showOkCancelBox ("First?", note ("first"));
    // Waiting out the animation lets the open box's bounds be recorded at rest.
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! flash.animator.isAnimating(); }));
    const auto bounds = flash.okCancelComponent.getBounds();

    flash.showOkCancelBox ("Second?", note ("second"));
    // These repeat the open question and the waiting one, so both are dropped, and the open box is
    // neither animated nor moved.
    flash.showOkCancelBox ("First?", note ("first again"));   // open already: not asked twice
    flash.showOkCancelBox ("Second?", note ("second again")); // waiting already
    EXPECT_FALSE (flash.animator.isAnimating (&flash.okCancelComponent)); // the open one neither moves nor fades
    EXPECT_EQ (flash.okCancelComponent.getBounds(), bounds);
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "First?");

    // Answering the first question logs only its own callback, then opens the waiting question in
    // the same box.
    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (log, juce::StringArray ({ "first OK" }));
    EXPECT_TRUE (flash.okCancelComponent.isVisible());
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "Second?");

    flash.okCancelComponent.cancelButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_EQ (log, juce::StringArray ({ "first OK", "second Cancel" }));
    EXPECT_FALSE (flash.okCancelComponent.isVisible());

    // Questions still waiting go with the layer, unanswered.
    {
        // One question is open and one is waiting when the layer is destroyed; neither callback
        // runs, so the log keeps its two entries.
        auto local = std::make_unique<FlashComponent> (&objects);
        local->setSize (910, 40);
        local->showOkCancelBox ("Open?", note ("open"));
        local->showOkCancelBox ("Waiting?", note ("waiting"));
        local.reset();
        testsupport::pumpPosted (50);
        EXPECT_EQ (log.size(), 2);
    }

    // A message and a question can show together; the question lies above.
    flash.flashMessage ("Note", 1);
    // The question is asked while the message shows and ends up as a later child, so it is drawn
    // above the message.
    flash.showOkCancelBox ("Both?", {});
    EXPECT_GT (flash.getIndexOfChildComponent (&flash.okCancelComponent), flash.getIndexOfChildComponent (&flash.messageComponent));
    EXPECT_TRUE (flash.messageComponent.isVisible());
    // The callback is empty, so Cancel only hides the box, and the message's timer still hides the
    // message later.
    flash.okCancelComponent.cancelButton.triggerClick(); // empty callback: skipped
    testsupport::pumpPosted();
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    EXPECT_TRUE (testsupport::pumpUntil ([&] { return ! flash.messageComponent.isVisible(); })); // no timer left behind
}

// A question asked from inside the previous question's callback replaces it and stays on screen, ahead of
// questions that were already waiting.
TEST_F (KitFlash, QuestionAskedFromTheCallbackStays)
{
    juce::StringArray log;
    // This callback asks a new question while answering the first one.
    flash.showOkCancelBox ("Continue the scan?", [&] (bool ok)
    {
        log.add (ok ? "continue" : "stop");
        flash.showOkCancelBox ("Really?", [&] (bool sure) { log.add (sure ? "sure" : "unsure"); });
    });
    // Waits behind the first question.
    flash.showOkCancelBox ("Delete the scale?", [&] (bool ok) { log.add (ok ? "delete" : "keep"); });
    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_TRUE (flash.okCancelComponent.isVisible());
    // The question asked from the callback is shown next, ahead of the delete question that was
    // already waiting.
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "Really?");
    flash.okCancelComponent.cancelButton.triggerClick();
    testsupport::pumpPosted();
    // Only after "Really?" has been answered does the waiting question open.
    EXPECT_EQ (flash.okCancelComponent.label.getText(), "Delete the scale?");
    flash.okCancelComponent.okButton.triggerClick();
    testsupport::pumpPosted();
    EXPECT_FALSE (flash.okCancelComponent.isVisible());
    EXPECT_EQ (log, juce::StringArray ({ "continue", "unsure", "delete" }));
}

// A question is dropped only when one asking the same thing about the same target is open or waiting: the same
// words about another file are another question, whose own action hangs on its own answer.
TEST_F (KitFlash, SameTextAboutAnotherTargetIsAskedInTurn)
{
    struct Question { const char* text; const char* target; };
    struct Case
    {
        const char* name;
        std::vector<Question> asked; // the first opens, the rest come while it is open
        juce::StringArray answered;  // the actions that ran, answering OK, Cancel, OK, … in turn
    };
    // Each answered entry is the index of the question whose callback ran, followed by the answer.
    // Answers go OK, Cancel, OK in turn, so for the four-question case, questions 0, 1 and 3 run
    // with OK, Cancel and OK, and question 2 repeats question 1.
    const Case cases[] {
        { "same text, same target", { { "Replace?", "/A/x" }, { "Replace?", "/A/x" } }, { "0 OK" } },
        { "same text, other target", { { "Replace?", "/A/x" }, { "Replace?", "/B/x" } }, { "0 OK", "1 Cancel" } },
        { "same text, other target, waiting twice",
          { { "Replace?", "/A/x" }, { "Replace?", "/B/x" }, { "Replace?", "/B/x" }, { "Replace?", "/C/x" } },
          { "0 OK", "1 Cancel", "3 OK" } },
        { "other text, same target", { { "Replace?", "/A/x" }, { "Delete?", "/A/x" } }, { "0 OK", "1 Cancel" } },
        { "other text, no target", { { "First?", "" }, { "Second?", "" }, { "Second?", "" } }, { "0 OK", "1 Cancel" } },
        { "same text, no target", { { "First?", "" }, { "First?", "" } }, { "0 OK" } },
    };

    for (auto& c : cases)
    {
        // A new layer for each case, so no queue or open box carries over from one case to the
        // next.
        FlashComponent layer { &objects };
        layer.setBounds (20, 490, 910, 40);
        juce::StringArray log, shown;
        // The target is the third argument; an empty target is treated as a target like any other,
        // so equal text still counts as a repeat.
        for (int i = 0; i < (int) c.asked.size(); ++i)
            layer.showOkCancelBox (c.asked[(size_t) i].text,
                                   [&log, i] (bool ok) { log.add (juce::String (i) + (ok ? " OK" : " Cancel")); },
                                   c.asked[(size_t) i].target);

        // Answers alternate between OK and Cancel until the box stays closed. The cap of 10 ends
        // the loop if the box keeps reopening.
        for (bool ok = true; layer.okCancelComponent.isVisible() && shown.size() < 10; ok = ! ok)
        {
            shown.add (layer.okCancelComponent.label.getText());
            (ok ? layer.okCancelComponent.okButton : layer.okCancelComponent.cancelButton).triggerClick();
            testsupport::pumpPosted();
        }
        EXPECT_EQ (log.joinIntoString (", "), c.answered.joinIntoString (", ")) << c.name;
        EXPECT_EQ (shown.size(), c.answered.size()) << c.name;
        // The index at the start of each answered entry picks the question whose text should have
        // been on screen at that step.
        for (int i = 0; i < shown.size(); ++i) // the words are shown as asked, whatever the target
            EXPECT_EQ (shown[i], juce::String (c.asked[(size_t) c.answered[i].getIntValue()].text)) << c.name;
    }
}
