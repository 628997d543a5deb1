// Makes the Help page's nine pictures from the application's own editor and drawings:
//     make_help_pictures <folder>
// run by scripts/make-help-pictures, which writes them into resources/help.
#include "EditorTestSupport.h"

#include <ArtworkData.h>
#include <HeaderComponent.h>

namespace
{
using editortest::EditorHost;

// The editor's window colour; fit pads with it and the app-hosting drawing fills its back with it,
// so the edges of every picture blend into the editor's own look.
const juce::Colour background = korvel::Colours::windowBackground;

/** The editor (or a part of it, in editor coordinates) drawn at a given scale. */
juce::Image snapshot (juce::Component& c, juce::Rectangle<int> area, float scale)
{
    // The true argument clips the snapshot to the component's bounds, and the conversion to ARGB
    // gives every later step an image with an alpha channel.
    return c.createComponentSnapshot (area, true, scale).convertedToFormat (juce::Image::ARGB);
}

/** An image scaled to fit the size, centred on the editor's background, so every picture has its exact size. */
juce::Image fit (const juce::Image& source, int width, int height)
{
    // The image starts cleared and is then filled with the background, so any part the source does
    // not cover is background colour, not transparent.
    juce::Image out (juce::Image::ARGB, width, height, true);
    juce::Graphics g (out);
    g.fillAll (background);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    // Centred placement scales the source to fit, keeping its proportions; e.g. a 570×295 snapshot
    // into 320×166 scales by min(0.561, 0.563) = 0.561, which leaves under a pixel of background
    // along one edge.
    g.drawImageWithin (source, 0, 0, width, height, juce::RectanglePlacement::centred);
    return out;
}

bool write (const juce::Image& image, const juce::File& file)
{
    // A FileOutputStream on an existing file writes from its end, so without this deletion a
    // second run would leave the old PNG's bytes behind the new one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    // False when the file can't be opened or encoding fails; main folds each result into its ok
    // flag.
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}

void drawLogo (juce::Graphics& g, juce::Rectangle<float> area)
{
    // The drawable is built again on every call, then scaled to fit centred in the area at full
    // opacity.
    auto logo = editorArtwork::make (ArtworkData::logo_quellgrade_svg);
    logo->drawWithin (g, area, juce::RectanglePlacement::centred, 1.0f);
}

/** The application hosting an instrument: the app's mark above a synth with its keys. */
juce::Image drawAppHostingAnInstrument (int width, int height)
{
    // Drawn at 4× and reduced with high-quality resampling so thin lines stay smooth; at 110×74
    // the working image is 440×296.
    const float s = 4.0f; // drawn large, then scaled down smoothly
    juce::Image big (juce::Image::ARGB, (int) (width * s), (int) (height * s), true);
    {
        juce::Graphics g (big);
        // All coordinates below are in final-picture units, and each one covers s pixels of the
        // big image.
        g.addTransform (juce::AffineTransform::scale (s));
        g.fillAll (background);

        juce::Rectangle<float> app (6.0f, 4.0f, (float) width - 12.0f, 26.0f);
        g.setColour (korvel::Colours::BasePalette::controlBackground);
        g.fillRoundedRectangle (app, 3.0f);
        drawLogo (g, app.reduced (6.0f, 4.0f));

        g.setColour (korvel::Colours::accent);
        const float cx = (float) width * 0.5f;
        // The arrow runs from just under the app bar (which ends at 30) to just above the synth
        // box (which starts at 43), with a 1.5 line and a head 5 wide and 4 long.
        g.drawArrow ({ cx, 31.0f, cx, 42.0f }, 1.5f, 5.0f, 4.0f);

        // For height 74 the box is 27 units tall, from 43 down to 4 above the bottom.
        juce::Rectangle<float> synth (14.0f, 43.0f, (float) width - 28.0f, (float) height - 47.0f);
        g.setColour (korvel::Colours::BasePalette::controlBackgroundBright);
        g.fillRoundedRectangle (synth, 3.0f);
        // The 8 units trimmed from the top leave room for the accent dot drawn below, which spans
        // 46 to 50, above the keys' top at 55.
        auto keys = synth.reduced (4.0f, 4.0f).withTrimmedTop (8.0f);
        const int whites = 7;
        // For width 110 the box is 82 wide and the keys 74, so each white key is about 10.6 units;
        // the 0.6 taken off each leaves a thin gap showing the box.
        const float kw = keys.getWidth() / whites;
        for (int k = 0; k < whites; ++k)
        {
            g.setColour (juce::Colours::white);
            g.fillRect (keys.getX() + k * kw, keys.getY(), kw - 0.6f, keys.getHeight());
        }
        g.setColour (juce::Colours::black);
        // Each black key starts 0.65 of a key into white key k and is 0.7 wide, so it is centred
        // on the boundary at k + 1; no boundary follows keys 2 and 6.
        for (int k : { 0, 1, 3, 4, 5 })
            g.fillRect (keys.getX() + (k + 0.65f) * kw, keys.getY(), kw * 0.7f, keys.getHeight() * 0.6f);
        g.setColour (korvel::Colours::accent);
        g.fillEllipse (synth.getX() + 5.0f, synth.getY() + 3.0f, 4.0f, 4.0f);
    }
    return big.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

/** A host's track with the MIDI effect inserted before the instrument. Drawn, not taken from any host. */
juce::Image drawTrackWithTheMidiEffect (int width, int height)
{
    // The same draw-large-then-reduce as the app-hosting picture; at 186×122 the working image is
    // 744×488.
    const float s = 4.0f;
    juce::Image big (juce::Image::ARGB, (int) (width * s), (int) (height * s), true);
    {
        juce::Graphics g (big);
        g.addTransform (juce::AffineTransform::scale (s));
        g.fillAll (juce::Colour (0xff2a2d33));

        auto font = korvel::Fonts::getInstance()->regular;

        // The track: a header, its region with notes.
        juce::Rectangle<float> header (4.0f, 6.0f, 56.0f, 30.0f);
        g.setColour (juce::Colour (0xff3c414a));
        g.fillRoundedRectangle (header, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.setFont (font.withHeight (8.0f));
        g.drawText ("MIDI Track", header.reduced (4.0f, 2.0f).removeFromTop (12.0f), juce::Justification::centredLeft);
        g.setColour (korvel::Colours::accent);
        g.fillRoundedRectangle (header.getX() + 4.0f, header.getBottom() - 10.0f, 18.0f, 6.0f, 1.5f);

        // The region starts 4 units after the header, which ends at 60, and stops 4 short of the
        // right edge.
        juce::Rectangle<float> region (64.0f, 6.0f, (float) width - 68.0f, 30.0f);
        g.setColour (juce::Colour (0xff4e7fa8));
        g.fillRoundedRectangle (region, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.8f));
        // A fixed seed gives the same note heights on every run, so the picture does not change
        // between runs; the nine 9-unit bars 12 apart end 109 units in, inside the 118-unit region
        // at width 186.
        juce::Random random (7);
        for (int n = 0; n < 9; ++n)
            g.fillRect (region.getX() + 4.0f + n * 12.0f, region.getY() + 4.0f + (float) random.nextInt (20), 9.0f, 2.0f);

        // The track's plug-in chain: the MIDI effect first, then the instrument.
        juce::Rectangle<float> chain (4.0f, 44.0f, (float) width - 8.0f, (float) height - 48.0f);
        g.setColour (juce::Colour (0xff1f2227));
        g.fillRoundedRectangle (chain, 3.0f);
        g.setColour (juce::Colours::white.withAlpha (0.6f));
        g.setFont (font.withHeight (7.5f));
        g.drawText ("Track plug-ins", chain.reduced (6.0f, 3.0f).removeFromTop (10.0f), juce::Justification::centredLeft);

        auto slots = chain.reduced (6.0f, 4.0f).withTrimmedTop (12.0f);
        // Two equal slots with an 8-unit gap between them; at height 122 the chain is 74 tall, the
        // slots get 54, and each slot is (54 − 8) / 2 = 23.
        const float slotHeight = (slots.getHeight() - 8.0f) / 2.0f;
        auto effect = slots.removeFromTop (slotHeight);
        slots.removeFromTop (8.0f);
        auto instrument = slots.removeFromTop (slotHeight);

        g.setColour (korvel::Colours::accent);
        g.fillRoundedRectangle (effect, 2.0f);
        g.setColour (juce::Colours::white);
        g.setFont (font.withHeight (9.0f));
        g.drawText ("1  QuellGrade Filter", effect.reduced (6.0f, 0.0f), juce::Justification::centredLeft);

        g.setColour (juce::Colour (0xff3c414a));
        g.fillRoundedRectangle (instrument, 2.0f);
        g.setColour (juce::Colours::white.withAlpha (0.85f));
        g.drawText ("2  Instrument", instrument.reduced (6.0f, 0.0f), juce::Justification::centredLeft);

        g.setColour (juce::Colours::white.withAlpha (0.7f));
        // 14 units in from the effect slot's right edge, the arrow spans exactly the 8-unit gap
        // between the two slots.
        const float x = effect.getRight() - 14.0f;
        g.drawArrow ({ x, effect.getBottom(), x, instrument.getY() }, 1.0f, 4.0f, 4.0f);
    }
    return big.rescaled (width, height, juce::Graphics::highResamplingQuality);
}

/** The app's icon: its mark on a rounded square. */
juce::Image drawIcon (int size)
{
    juce::Image image (juce::Image::ARGB, size, size, true);
    juce::Graphics g (image);
    const auto area = juce::Rectangle<float> (0.0f, 0.0f, (float) size, (float) size);
    g.setGradientFill (juce::ColourGradient (juce::Colour (0xff2a2a2a), 0.0f, 0.0f, juce::Colour (0xff111111), 0.0f, (float) size, false));
    // For 1024 pixels the square is inset by about 41 and its corners have a radius of about 205.
    g.fillRoundedRectangle (area.reduced (size * 0.04f), size * 0.2f);
    g.setColour (korvel::Colours::accent);
    // The bar is the bottom 2.5% strip of the square inset by 22%, moved down 6%; at 1024 it spans
    // y 834.6 to 860.2, so its lower edge meets the lower edge of the logo's area.
    g.fillRect (area.reduced (size * 0.22f).removeFromBottom (size * 0.025f).translated (0.0f, size * 0.06f));
    drawLogo (g, area.reduced (size * 0.16f));
    return image;
}

/** The whole editor in a window frame. */
juce::Image drawWholeApp (juce::Component& editor, int width, int height)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    g.fillAll (juce::Colour (0xff0d0d0d));

    const int margin = 20, titleHeight = 40;
    // The snapshot fills the width between the margins: at 1360 wide that is 1320 pixels divided
    // by the editor's width.
    const float scale = (float) (width - 2 * margin) / (float) editor.getWidth();
    const auto content = snapshot (editor, editor.getLocalBounds(), scale);
    const int windowHeight = titleHeight + content.getHeight();
    // Integer division centres the title bar and content vertically; content taller than height −
    // 40 makes top negative and is clipped.
    const int top = (height - windowHeight) / 2;

    juce::Rectangle<int> title (margin, top, width - 2 * margin, titleHeight);
    g.setColour (juce::Colour (0xff2b2b2b));
    g.fillRect (title);
    g.setColour (juce::Colours::white.withAlpha (0.85f));
    g.setFont (korvel::Fonts::getInstance()->regular.withHeight (20.0f));
    g.drawText ("Quellgrade", title, juce::Justification::centred);
    for (int b = 0; b < 3; ++b)
    {
        g.setColour (b == 0 ? korvel::Colours::accent : juce::Colour (0xff5a5a5a));
        // Three 16-unit circles, 28 apart, the first 30 from the title's right edge; only the
        // rightmost uses the accent colour.
        g.fillEllipse ((float) (title.getRight() - 30 - 28 * b), (float) title.getCentreY() - 8.0f, 16.0f, 16.0f);
    }
    g.drawImageAt (content, margin, top + titleHeight);
    return image;
}
} // namespace

int main (int argc, char** argv)
{
    // Exactly one argument, the output folder; exit code 2 here stays apart from 1, which means a
    // failed write.
    if (argc != 2)
    {
        std::cerr << "usage: make_help_pictures <folder>\n";
        return 2;
    }

    // Must exist before any component, image or font is made, and it outlives the inner scope, so
    // the host is destroyed while it still exists.
    juce::ScopedJuceInitialiser_GUI gui;
    // A relative argument resolves against the working directory; an absolute one is used as it
    // stands.
    const juce::File folder (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    folder.createDirectory();

    // Every write is folded in with &=, so one failure does not stop the other pictures but still
    // ends in exit code 1.
    bool ok = true;
    {
        // Not a first start, so the list already holds an entry and no scan prompt covers the
        // pages; the scope destroys the host before the drawn pictures, which need no editor.
        EditorHost host;
        auto& editor = *host.editor;
        auto& processor = *host.processor;

        // A scale with offsets on most degrees, so the dials and keys show what they do.
        for (auto& scale : processor.scaleController.getAvailableScales())
            if (scale.name == "Just Intonation Major")
                processor.scaleModel.setScale (scale);
        // If no scale has that name the current one stays; the pump lets the change reach the page
        // before any snapshot.
        testsupport::pumpPosted (200);

        const auto pages = editor.pages.getBounds();
        // Snapshot areas are in editor coordinates, so positions given within the pages component
        // are moved by that component's position.
        const auto inPage = [&pages] (int x, int y, int w, int h) { return juce::Rectangle<int> (x, y, w, h) + pages.getPosition(); };

        editor.header.buttonGroup.selectItem (1);
        testsupport::pumpPosted (300);
        ok &= write (fit (snapshot (editor, inPage (80, 0, 570, 295), 1.0f), 320, 166), folder.getChildFile ("setup_dial.png"));

        // Two degrees switched off beside ones that are on.
        for (int degree : { 2, 9 })
            processor.scaleModel.setTuningEnabled (degree, false);
        testsupport::pumpPosted (300);
        // Taken at 1.5×, the 380×229 area becomes about 570×344 and is then fitted down to
        // 506×305.
        ok &= write (fit (snapshot (editor, inPage (160, 72, 380, 229), 1.5f), 506, 305), folder.getChildFile ("setup_enabled_key.png"));
        // Taken after the degree change, so the whole-app picture shows the same keys switched
        // off.
        ok &= write (drawWholeApp (editor, 1360, 895), folder.getChildFile ("setup_main.png"));

        editor.header.buttonGroup.selectItem (3);
        // The value goes in as text through the path a host or preset would use, and the longer
        // pump lets it reach the page.
        processor.parameters.writeFromAnyThread (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE, "12");
        testsupport::pumpPosted (400);
        ok &= write (fit (snapshot (editor, inPage (52, 10, 230, 87), 1.5f), 285, 108), folder.getChildFile ("setup_mono_mpe.png"));
        // The small area is taken at 2.6× (676×260) and only then fitted slightly down to 667×257.
        ok &= write (fit (snapshot (editor, inPage (52, 147, 260, 100), 2.6f), 667, 257), folder.getChildFile ("setup_pitch_range.png"));

        // The plug-in list page as "Manage Plugins" opens it, with the test instrument found.
        processor.knownPluginList.removeType (EditorHost::scannedBefore());
        processor.knownPluginList.addType (hosttest::testSynth());
        if (const auto calf = hosttest::calfMonosynth(); calf.name.isNotEmpty())
            processor.knownPluginList.addType (calf);
        editor.pages.settingsPage.managePluginsButton.triggerClick();
        testsupport::pumpPosted (500);
        // The queue's first entry is taken as the page just opened; with an empty queue the
        // snapshot is still written and only the dismissal below is skipped.
        auto list = editor.pageOverlay.queue.isEmpty() ? nullptr : editor.pageOverlay.queue.getReference (0).component;
        // The area is the overlay's page display converted into editor coordinates.
        const auto frame = editor.getLocalArea (&editor.pageOverlay.pageDisplay, editor.pageOverlay.pageDisplay.getLocalBounds());
        ok &= write (fit (snapshot (editor, frame, 1.0f), 436, 310), folder.getChildFile ("setup_scan_image.png"));
        if (list != nullptr)
            editor.pageOverlay.dismissSelf (list.get());
        testsupport::pumpPosted (100);
    }

    ok &= write (drawAppHostingAnInstrument (110, 74), folder.getChildFile ("setup_logic.png"));
    ok &= write (drawTrackWithTheMidiEffect (186, 122), folder.getChildFile ("setup_reaper.png"));
    ok &= write (drawIcon (1024), folder.getChildFile ("appstore.png"));

    // One message covers any number of failed writes.
    if (! ok)
        std::cerr << "could not write every picture into " << folder.getFullPathName() << "\n";
    return ok ? 0 : 1;
}
