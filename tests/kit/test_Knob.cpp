#include "KitTestSupport.h"

using namespace korvel;
using namespace kittest;

namespace
{
struct KitKnob : public KitFixture
{
    KitKnob()
    {
        testsupport::pumpPosted(); // the registry's posted load of the defaults
        page = std::make_unique<BaseComponent> (&processor.objects);
        page->addAndMakeVisible (knob);
        page->setSize (100, 100);
        knob.setBounds (0, 0, 50, 63);
        knob.setLabelText ("Gain");
        knob.type = Knob::fromCentre;
    }

    void bindGain()
    {
        page->addSliderListener (&knob, hostModule, gainParameter, false);
        testsupport::pumpPosted();
    }

    double gain() { return (double) processor.node (hostModule, gainParameter).getProperty ("VALUE"); }

    TestProcessor processor;
    std::unique_ptr<BaseComponent> page;
    Knob knob { &processor.objects };

    ~KitKnob() override { page->removeChildComponent (&knob); }
};
} // namespace

TEST_F (KitKnob, TextsOfAnUnboundKnob)
{
    struct Case { double v; const char* text; };
    const Case cases[] = { { 42.125, "42.13" }, { 150.5, "150.5" }, { -3.0, "-3.00" }, { 0.005, "0.01" }, { 100.0, "100.00" } };
    for (auto& c : cases)
        EXPECT_EQ (knob.getTextFromValue (c.v), c.text) << c.v;
    EXPECT_DOUBLE_EQ (knob.getValueFromText ("0.25"), 0.25);
}

TEST_F (KitKnob, TextsOfABoundGainKnobAreInRealUnits)
{
    bindGain();
    ASSERT_NE (knob.widgetListener, nullptr);
    struct Case { double position; const char* text; };
    const Case cases[] = { { 0.5, "1.00" }, { 0.0, "0.0000" }, { 1.0, "2.00" }, { 0.002, "0.0040" }, { 0.25, "0.50" } };
    for (auto& c : cases)
        EXPECT_EQ (knob.getTextFromValue (c.position), c.text) << c.position;

    EXPECT_NEAR (knob.getValueFromText ("1.5"), 0.75, 1e-6);
    EXPECT_NEAR (knob.getValueFromText ("no number"), 0.0, 1e-6);

    // Real values beyond 100 show their integer part, cut towards zero.
    Knob wide (&processor.objects);
    page->addSliderListener (&wide, scaleModule, tuningC, false);
    processor.node (scaleModule, tuningC).setProperty ("MIN", -200.0, nullptr);
    processor.node (scaleModule, tuningC).setProperty ("MAX", 200.0, nullptr);
    EXPECT_EQ (wide.getTextFromValue ((200.0 - 150.7) / 400.0), "-150");
}

TEST_F (KitKnob, BinderKeepsKnobAndParameterInStepWithoutWritingBack)
{
    bindGain();
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    EXPECT_EQ (knob.textAndValueLabel.valueLabel.getText(), "1.00");

    // Parameter -> knob: the knob follows on the message thread and nothing is written back.
    int writes = 0;
    page->addParameter (hostModule, gainParameter, [&] (juce::var, bool) { ++writes; });
    writes = 0;
    processor.node (hostModule, gainParameter).setProperty ("VALUE", 0.25, nullptr);
    EXPECT_EQ (writes, 1);
    testsupport::pumpPosted();
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.25);
    EXPECT_EQ (knob.textAndValueLabel.valueLabel.getText(), "0.50");
    EXPECT_EQ (writes, 1);

    // Knob -> parameter.
    knob.setValue (0.75, juce::sendNotificationSync);
    EXPECT_DOUBLE_EQ (gain(), 0.75);
    EXPECT_EQ (writes, 2);
    testsupport::pumpPosted();
    EXPECT_EQ (writes, 2);
}

TEST_F (KitKnob, TypedEntryConvertsAndCloses)
{
    bindGain();
    knob.setManualEntry (true);
    EXPECT_TRUE (knob.manualEntry);
    EXPECT_FALSE (knob.textAndValueLabel.isVisible());
    auto* box = dynamic_cast<juce::Label*> (knob.getChildComponent (1));
    ASSERT_NE (box, nullptr);
    ASSERT_NE (box->getCurrentTextEditor(), nullptr);
    EXPECT_EQ (box->getWidth(), 37);

    box->getCurrentTextEditor()->setText ("1.5", false);
    box->hideEditor (false); // what Return or a loss of focus does
    testsupport::pumpPosted();
    EXPECT_NEAR (knob.getValue(), 0.75, 1e-6);
    EXPECT_NEAR (gain(), 0.75, 1e-6);
    EXPECT_FALSE (knob.manualEntry);
    EXPECT_TRUE (knob.textAndValueLabel.isVisible());

    // A plain click closes an open box and discards what was typed.
    knob.setManualEntry (true);
    auto* box2 = dynamic_cast<juce::Label*> (knob.getChildComponent (1));
    ASSERT_NE (box2, nullptr);
    box2->getCurrentTextEditor()->setText ("0.2", false);
    knob.mouseDown (mouseEvent (knob, { 25, 25 }));
    knob.mouseUp (mouseEvent (knob, { 25, 25 }));
    testsupport::pumpPosted();
    EXPECT_FALSE (knob.manualEntry);
    EXPECT_NEAR (knob.getValue(), 0.75, 1e-6);

    // Command (Ctrl on Linux) click opens the box without moving the value.
    knob.mouseDown (mouseEvent (knob, { 25, 25 }, juce::ModifierKeys::commandModifier));
    EXPECT_TRUE (knob.manualEntry);
    EXPECT_NEAR (knob.getValue(), 0.75, 1e-6);
}

// The wheel closes an open box through the library, which lands in editorHidden while the box is still closing;
// the entry must be closed (and the box rebuilt) only afterwards. Run under AddressSanitizer.
TEST_F (KitKnob, WheelWhileTheBoxIsOpenKeepsTheTypedValueAndSteps)
{
    bindGain();
    knob.setManualEntry (true);
    auto* box = dynamic_cast<juce::Label*> (knob.getChildComponent (1));
    ASSERT_NE (box, nullptr);
    box->getCurrentTextEditor()->setText ("1.0", false); // position 0.5

    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.1f;
    knob.mouseWheelMove (mouseEvent (knob, { 25, 25 }), wheel);
    testsupport::pumpPosted (80);

    EXPECT_FALSE (knob.manualEntry);
    EXPECT_GT (knob.getValue(), 0.5);   // the wheel step applied on top of the typed value
    EXPECT_LT (knob.getValue(), 0.75);
    EXPECT_NEAR (gain(), knob.getValue(), 1e-6);
}

TEST_F (KitKnob, ResetTogglesBetweenDefaultAndPreviousValue)
{
    knob.setValue (0.8, juce::sendNotificationSync);
    const auto alt = juce::ModifierKeys::altModifier;

    knob.mouseUp (mouseEvent (knob, { 25, 25 }, alt));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    knob.mouseUp (mouseEvent (knob, { 25, 25 }, alt));
    EXPECT_NEAR (knob.getValue(), 0.8, 1e-6);
    knob.toggleReset();
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);

    // A change between toggles becomes the value to return to and arms the default again.
    knob.setValue (0.3, juce::sendNotificationSync);
    knob.toggleReset();
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    knob.toggleReset();
    EXPECT_NEAR (knob.getValue(), 0.3, 1e-6);

    // Double click on the dial toggles too; on the caption strip it opens the text box instead.
    knob.mouseDoubleClick (mouseEvent (knob, { 25, 10 }, {}, 2));
    EXPECT_DOUBLE_EQ (knob.getValue(), 0.5);
    knob.mouseDoubleClick (mouseEvent (knob, { 25, 58 }, {}, 2));
    EXPECT_TRUE (knob.manualEntry);
}

TEST_F (KitKnob, ResetAtTheDefaultLeavesNoStaleFlag)
{
    knob.setValue (0.5, juce::sendNotificationSync);
    knob.toggleReset();                       // already at the default: nothing changes
    EXPECT_FALSE (knob.ignoreNextValueChange);
    knob.setValue (0.9, juce::sendNotificationSync);
    EXPECT_NEAR (knob.valueBeforeReset, 0.9f, 1e-6f);  // the next real change is recorded
    EXPECT_FALSE (knob.hasValueBeforeReset);
    EXPECT_EQ (knob.textAndValueLabel.valueLabel.getText(), "0.90"); // and shown

    knob.toggleReset();
    EXPECT_EQ (knob.textAndValueLabel.valueLabel.getText(), "0.50"); // the default is shown, not the old text
}

TEST_F (KitKnob, TuningDialResetsToZeroCents)
{
    Knob dial (&processor.objects);
    dial.type = Knob::fromCentre;
    dial.textEntryEnabled = false;
    dial.setRange (-100.0, 100.0, 0.0);
    page->addSliderListener (&dial, scaleModule, tuningC, true);
    processor.node (scaleModule, tuningC).setProperty ("VALUE", 0.75, nullptr); // 50 cents
    testsupport::pumpPosted();
    EXPECT_NEAR (dial.getValue(), 50.0, 1e-4);

    dial.mouseUp (mouseEvent (dial, { 25, 25 }, juce::ModifierKeys::altModifier));
    EXPECT_NEAR (dial.getValue(), 0.0, 1e-6);
    EXPECT_NEAR ((double) processor.node (scaleModule, tuningC).getProperty ("VALUE"), 0.5, 1e-6);
    dial.toggleReset();
    EXPECT_NEAR (dial.getValue(), 50.0, 1e-4);

    // Text entry off: a double click does nothing at all.
    dial.mouseDoubleClick (mouseEvent (dial, { 25, 10 }, {}, 2));
    EXPECT_NEAR (dial.getValue(), 50.0, 1e-4);
    EXPECT_FALSE (dial.manualEntry);
}

TEST_F (KitKnob, LabelSizes)
{
    EXPECT_EQ (knob.labelHeight, 13);
    EXPECT_EQ (knob.getTextBoxHeight(), 13);
    EXPECT_EQ (knob.labelBackgroundWidth, (int) Fonts::getStringWidth (Fonts::getInstance()->light, "GainXX"));
    EXPECT_EQ (knob.textAndValueLabel.getBounds(), juce::Rectangle<int> (0, 50, 50, 13));

    knob.setLabelText ("Two\nLines");
    EXPECT_EQ (knob.labelHeight, 26);
    EXPECT_EQ (knob.textAndValueLabel.getBounds(), juce::Rectangle<int> (0, 37, 50, 26));
}

TEST_F (KitKnob, DragShowsTheValueThenTheName)
{
    knob.startedDragging();
    EXPECT_TRUE (knob.textAndValueLabel.showingValue);
    knob.stoppedDragging();
    EXPECT_TRUE (knob.textAndValueLabel.showingValue);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! knob.textAndValueLabel.showingValue; }));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return ! knob.textAndValueLabel.animator.isAnimating(); }));
    EXPECT_EQ (knob.textAndValueLabel.textLabel.getAlpha(), 1.0f);
    EXPECT_FALSE (knob.textAndValueLabel.valueLabel.isVisible());

    // A wheel event that moves nothing (already at the top) flashes the value and fades it out slowly.
    knob.setValue (1.0, juce::sendNotificationSync);
    juce::MouseWheelDetails wheel {};
    wheel.deltaY = 0.5f;
    knob.mouseWheelMove (mouseEvent (knob, { 25, 25 }), wheel);
    EXPECT_TRUE (knob.textAndValueLabel.valueLabel.isVisible() || knob.textAndValueLabel.animator.isAnimating());
    EXPECT_TRUE (knob.textAndValueLabel.animator.isAnimating (&knob.textAndValueLabel.textLabel));

    // The 50 ms callback after a drag does nothing once the knob is gone.
    auto doomed = std::make_unique<Knob> (&processor.objects);
    doomed->startedDragging();
    doomed->stoppedDragging();
    doomed.reset();
    testsupport::pumpPosted (100);
}

TEST_F (KitKnob, DisabledKnobIsVeiled)
{
    knob.setValue (0.9, juce::sendNotificationSync);
    auto enabled = render (knob, juce::Colours::black);
    knob.setEnabled (false);
    auto disabled = render (knob, juce::Colours::black);

    const auto veil = juce::Colours::black.overlaidWith (Colours::panelBackground.withAlpha ((juce::uint8) 0x66));
    EXPECT_TRUE (pixelIs (disabled, 1, 1, veil));
    EXPECT_TRUE (pixelIs (enabled, 1, 1, juce::Colours::black));

    knob.setEnabled (true);
    page->setEnabled (false);
    EXPECT_TRUE (pixelIs (render (knob, juce::Colours::black), 1, 1, veil));
}
