/*
 * Builds the Scale page and keeps it in step with the parameter tree. Twelve dials are bound to
 * the scale module's tuning parameters; they also write the edited degree into liveScale and mark
 * the scale "Custom". The root and transposition steppers set parameters and follow them back
 * without notifying. Changes to liveScale and the Reset button schedule an async refresh of the
 * title and layout. resized() lays out from the bottom up: title, button strip, keyboard, then
 * dials placed from the keyboard's key positions.
 */
#include "ScaleComponent.h"

#include "FileSaveNameSelection.h"

#include <ApplicationDefinitions.h>
#include <Definitions.h>

#include <cmath>

void TuningKnob::mouseDown (const juce::MouseEvent& e)
{
    // The kit turns a Ctrl-press into text entry; these dials have none, so Ctrl starts a (fine) drag instead.
    if (e.mods.isCommandDown())
    {
        juce::Slider::mouseDown (e);
        return;
    }
    korvel::Knob::mouseDown (e);
}

//==============================================================================
juce::String ScaleComponent::dialText (double cents)
{
    // Rounds half away from zero: 0.6 gives "+1", 0.4 gives "0" and -2.5 gives "-3".
    const auto whole = std::round (cents);
    const auto text = juce::String ((juce::int64) whole);
    return whole >= 1.0 ? "+" + text : text;
}

// Requires a digit after an optional sign and dot: "-.5" passes, while "+-1", "abc" and empty text
// do not.
std::optional<double> ScaleComponent::dialValueFromText (const juce::String& text)
{
    auto t = text.trimStart();
    if (t.startsWithChar ('+') || t.startsWithChar ('-'))
        t = t.substring (1).trimStart();
    if (t.startsWithChar ('.'))
        t = t.substring (1);
    if (! juce::CharacterFunctions::isDigit (t[0]))
        return std::nullopt;
    // Parses the whole trimmed text, then passes it through float, the type liveScale's tunings
    // are held in.
    return (double) (float) text.trim().getDoubleValue();
}

//==============================================================================
ScaleComponent::ScaleComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, false),
      liveScale (registry),
      keyboard (&keyboardState, registry, &liveScale),
      resetButton (registry, false),
      saveButton (registry, false)
{
    // Notes 60..71 are one octave from C; resized() indexes tuningKnobs by note - 60.
    keyboard.setAvailableRange (60, 71);
    keyboard.setColour (juce::MidiKeyboardComponent::textLabelColourId, juce::Colours::transparentWhite);
    keyboard.setScrollButtonsVisible (false);
    addAndMakeVisible (keyboard);

    const auto firstTuning = parameterRegistry != nullptr
                                 ? parameterRegistry->getParameterNode (modules::MODULE_SCALE, params::TUNING_VALUES_C_DO)
                                 : juce::ValueTree();
    // A tree without a range for the tunings still gets a usable dial.
    auto minimum = (double) firstTuning.getProperty (params::PARAM_MIN, -100.0);
    auto maximum = (double) firstTuning.getProperty (params::PARAM_MAX, 100.0);
    // Equal or reversed bounds, such as 50..50, fall back too.
    if (! (maximum > minimum))
        minimum = -100.0, maximum = 100.0;

    for (int i = 0; i < 12; ++i)
    {
        auto* dial = new TuningKnob (registry);
        dial->type = korvel::Knob::fromCentre;
        dial->textEntryEnabled = false;
        dial->textAndValueLabel.setVisible (false);
        // Interval 0 keeps the dials continuous; snapping to whole cents is done in dialChanged.
        dial->setRange (minimum, maximum, 0.0);
        dial->textFromValueFunction = [] (double v) { return dialText (v); };
        dial->valueFromTextFunction = [dial] (const juce::String& text)
        {
            // Text that is no number leaves the tuning alone rather than zeroing the degree.
            return dialValueFromText (text).value_or (dial->getValue());
        };
        addSliderListener (dial, modules::MODULE_SCALE, korvel::ScaleWithListener::TUNING_PARAMETER_NAMES[i], true);
        dial->onValueChange = [this, i, dial] { dialChanged (i, *dial); };
        dial->updateText();
        addAndMakeVisible (dial);
        tuningKnobs.add (dial);
    }

    juce::StringArray roots;
    for (auto& root : korvel::Scale::ALL_ROOTS)
        roots.add (root);
    rootStepper.setItemList (roots);
    addAndMakeVisible (rootStepper);
    rootStepper.stepper.captionLabel.setText ("Scale Root", juce::dontSendNotification);
    // The stepper index is the chosen root plus one in both directions: index 3 sets root 2, and
    // root 2 selects index 3.
    rootStepper.onIndexChanged = [this] { liveScale.setChosenRoot (rootStepper.currentIndex - 1); };
    addParameter (modules::MODULE_SCALE, params::CHOSEN_ROOT, [this] (juce::var value, bool)
    {
        // Selected without notification, so following the parameter does not set the root again.
        rootStepper.selectIndex ((int) value + 1, juce::dontSendNotification);
    });

    resetButton.setButtonText ("Reset");
    resetButton.setClickingTogglesState (false);
    addAndMakeVisible (resetButton);
    resetButton.onClick = [this]
    {
        liveScale.reset();
        triggerAsyncUpdate();
    };

    addAndMakeVisible (saveButton);
    saveButton.setButtonText ("Save Scale");
    saveButton.setClickingTogglesState (false);
    // The click handler does nothing once the page is gone.
    juce::WeakReference<ScaleComponent> weakThis (this);
    saveButton.onClick = [weakThis]
    {
        if (auto* self = weakThis.get())
            self->openSaveScalePage();
    };

    titleLabel.setColour (juce::Label::textColourId, korvel::Colours::controlLabelText);
    titleLabel.setFont (korvel::Fonts::getInstance()->regular);
    titleLabel.setJustificationType (juce::Justification::centred);
    addAndMakeVisible (titleLabel);
    titleLabel.setText ("Scale: " + liveScale.name, juce::dontSendNotification);

    addAndMakeVisible (transpositionStepper);
    transpositionStepper.stepper.captionLabel.setText ("Transposition", juce::dontSendNotification);
    juce::StringArray transpositions;
    // Items run from -11 to 11, so index = value + 11: index 0 sends -11 and index 11 sends 0.
    for (int t = -maxTransposition; t <= maxTransposition; ++t)
        transpositions.add (juce::String (t));
    transpositionStepper.setItemList (transpositions);
    // One step past "11" must never become -11: a jump of 22 semitones in the middle of playing.
    transpositionStepper.wrapsAround = false;
    transpositionStepper.onIndexChanged = [this]
    {
        setParameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION,
                      transpositionStepper.currentIndex - maxTransposition);
    };
    addParameter (modules::MODULE_MIDI_OPTIONS, params::SEMITONE_TRANSPOSITION, [this] (juce::var value, bool)
    {
        // Stored before the thread check, so the updater shows the newest value when several
        // arrive before it runs.
        pendingTransposition.store ((int) value);
        if (juce::MessageManager::getInstance()->isThisTheMessageThread())
            showTransposition ((int) value);
        else
            transpositionUpdater.triggerAsyncUpdate();
    });

    liveScale.changeListeners.add (new korvel::ScaleWithListener::ChangeListener { this, [this] { triggerAsyncUpdate(); } });
    // The initial refresh makes the first title and layout follow the starting scale.
    triggerAsyncUpdate();
}

ScaleComponent::~ScaleComponent()
{
    transpositionUpdater.cancelPendingUpdate();
    cancelPendingUpdate();
}

void ScaleComponent::showTransposition (int value)
{
    // Stored values keep their meaning; one outside what the stepper lists shows as the nearest end.
    const int shown = juce::jlimit (-maxTransposition, maxTransposition, value);
    transpositionStepper.selectIndex (shown + maxTransposition, juce::dontSendNotification);
}

void ScaleComponent::dialChanged (int pitchClass, korvel::Knob& dial)
{
    // Modifiers are read from the global state because onValueChange carries no event; holding
    // Ctrl, Alt or Command keeps fractional cents.
    const auto mods = juce::ModifierKeys::currentModifiers;
    const bool fine = mods.isCtrlDown() || mods.isAltDown() || mods.isCommandDown();
    if (! fine)
    {
        // Otherwise 12.4 snaps to 12; the nested call then sees a whole value and carries on.
        const auto v = dial.getValue();
        const auto whole = std::round (v);
        if (whole != v)
            dial.setValue (whole, juce::sendNotificationSync); // runs the binder and this callback again
    }

    // Converts the dial's pitch class to a degree of the current root: with root 2, dial 0 writes
    // degree 10.
    const int root = juce::jlimit (0, 11, liveScale.getRoot());
    const int degree = ((pitchClass - root) % 12 + 12) % 12;
    liveScale.tuningValues[(size_t) degree] = (float) dial.getValue();
    repaint();
    keyboard.repaint();
    setParameter (modules::MODULE_SCALE, params::CHOSEN_SCALE, "Custom");
}

void ScaleComponent::openSaveScalePage()
{
    FileSaveNameSelection::open (commonObjects);
}

void ScaleComponent::handleAsyncUpdate()
{
    titleLabel.setText ("Scale: " + liveScale.name, juce::dontSendNotification);
    resized();
    repaint();
    keyboard.resized();
}

void ScaleComponent::resized()
{
    // Works inside a 15-pixel margin: d and innerH are the inner size, and landscape compares
    // them.
    const int W = getWidth(), H = getHeight();
    const int d = juce::jmax (W - 30, 0);
    const int innerH = juce::jmax (H - 30, 0);
    const bool landscape = W - 30 > innerH;

    // The title gets up to 29 pixels at the bottom; R1 is the height above it.
    const int titleH = juce::jmin (innerH, 29);
    const int R1 = innerH - titleH;
    titleLabel.setBounds (15, 15 + R1, d, titleH);

    // A strip of up to 58 pixels above the title holds the buttons and steppers at fixed offsets
    // from the centre m; R2 is what is left for the keyboard and dials.
    const int stripH = juce::jmin (R1, 58);
    const int R2 = R1 - stripH;
    const int m = d / 2;
    const int y = R2 + 29;
    resetButton.setBounds (m - 186, y, 73, 29);
    rootStepper.setBounds (m - 108, y, 121, 44);
    transpositionStepper.setBounds (m + 18, y, 121, 44);
    saveButton.setBounds (m + 144, y, 73, 29);

    // The keyboard width is the inner width capped at 560, less 20. Block height B is that width
    // times 0.55 in landscape, else 0.66, clamped to R2. For d 800 in landscape: kw is 540 and B
    // is 297.
    const int kw = juce::jmax (juce::jmin (d, 560) - 20, 0);
    const double factor = landscape ? (double) 0.55f : 0.66;
    const int B = juce::jlimit (0, juce::jmax (R2, 0), (int) ((double) kw * factor));
    const int top = 15 + R2 / 2 - B / 2;
    // Up to 63 pixels at the block's top go to the black-key dials and up to 63 at its bottom to
    // the white-key dials; B 297 leaves the keyboard 171.
    const int a = juce::jmin (B, 63);
    const int b = juce::jmin (B - a, 63);
    keyboard.setBounds (m - kw / 2 + 15, top + a, kw, B - a - b);

    const float keyWidth = (float) keyboard.getWidth() / 7.0f;
    // Seven white keys fill the keyboard, so 540 wide gives about 77.14 per key.
    if (keyWidth > 0.0f && keyWidth != lastKeyWidth)
    {
        lastKeyWidth = keyWidth;
        keyboard.setKeyWidth (keyWidth);
    }

    // The dial index is note - 60. Each dial is 50 wide and roughly centred on its key, with
    // black-key dials above the keyboard and white-key dials below, keeping 5 or 7 pixels clear.
    for (int note : { 60, 62, 64, 65, 67, 69, 71, 61, 63, 66, 68, 70 })
    {
        auto* dial = tuningKnobs[note - 60];
        const bool black = juce::MidiMessage::isMidiNoteBlack (note);
        const float kwNow = keyboard.getKeyWidth();
        const int s = (int) ((float) keyboard.getX() + keyboard.getKeyStartPosition (note));
        if (black)
        {
            const float offset = (kwNow * keyboard.getBlackNoteWidthProportion() - 50.6f) / 2.0f;
            dial->setBounds ((int) ((float) s + offset), top, 50, juce::jmax (a, 5) - 5);
        }
        else
        {
            const float offset = (kwNow - 50.6f) / 2.0f;
            dial->setBounds ((int) ((float) s + offset), keyboard.getBottom() + 7, 50, juce::jmax (b, 7) - 7);
        }

        const auto style = black ? juce::Slider::TextBoxAbove : juce::Slider::TextBoxBelow;
        // The style is applied only when it differs, so repeated layouts leave a matching dial
        // untouched.
        if (dial->getTextBoxPosition() != style || dial->isTextBoxEditable() == false
            || dial->getTextBoxWidth() != 50)
            dial->setTextBoxStyle (style, false, 50, dial->labelHeight);
    }
}
