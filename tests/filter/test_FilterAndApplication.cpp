/*
 * Two tests, each holding a testsupport::ScopedTempHome for its whole run, check that the
 * application edition and the filter edition each read the state and the user scales the other
 * saved. OpenEdition puts both editions' processor and open editor behind one interface, so a loop
 * can let either one write and the other read. Its saveFromThePage drives the Scale save page much
 * as a user does and waits for the flash message that answers the save. timesSaved reads the
 * shared user-scales file itself, so a count holds whatever either editor shows.
 */
#include "FilterTestSupport.h"
#include "ApplicationDefinitions.h"
#include "FileSaveNameSelection.h"
#include "MidiHostPluginAudioProcessor.h"
#include "MidiHostPluginAudioProcessorEditor.h"
#include "QuellgradeAudioProcessor.h"
#include "QuellgradeAudioProcessorEditor.h"
#include <RealFolders.h>
#include <gtest/gtest.h>

using testsupport::pumpPosted;
using testsupport::pumpUntil;

namespace
{
// Reads one parameter's PARAM_VALUE property from the registry's node for that module and id, as
// text, so the tests can compare it with the strings they set.
juce::String parameter (korvel::KorvelParameters& registry, const juce::Identifier& module, const juce::Identifier& id)
{
    return registry.getParameterNode (module, id).getProperty (params::PARAM_VALUE).toString();
}

/** An edition's processor with its editor open, reached the same way for both editions. */
struct OpenEdition
{
    virtual ~OpenEdition() = default;
    virtual korvel::CommonObjects& registry() = 0;
    virtual korvel::ButtonGroup& tabs() = 0;
    virtual ExplorerListBoxModel& explorer() = 0;
    virtual ScaleComponent& scalePage() = 0;
    virtual korvel::FlashComponent& flash() = 0;
    virtual korvel::PageOverlayComponent& overlay() = 0;
    virtual const char* name() const = 0;

    juce::String chosenScale()
    {
        // With no "Parameters" object in the registry the result is an empty string, which cannot
        // equal the non-empty scale names the test saves.
        auto* parameters = registry().getObject<korvel::KorvelParameters> ("Parameters");
        return parameters != nullptr ? parameter (*parameters, modules::MODULE_SCALE, params::CHOSEN_SCALE) : juce::String();
    }

    bool explorerShows (const juce::String& scaleName)
    {
        // Looks only at the scales the Explorer has loaded, not at the file; that is why a scale
        // saved while the Explorer stays hidden is expected to be missing here.
        for (auto& scale : explorer().scales)
            if (scale.name == scaleName)
                return true;
        return false;
    }

    /** Types the name into the Scale page's save page and clicks its "Save Scale". */
    void saveFromThePage (const juce::String& scaleName)
    {
        // Tab 1 is selected before the save page opens, and 30 rounds of posted messages let the
        // page be built into the overlay before the search below.
        tabs().selectItem (1);
        scalePage().openSaveScalePage();
        pumpPosted (30);
        FileSaveNameSelection* page = nullptr;
        // The save page sits two levels below the overlay; if several match, the last one found is
        // used.
        for (auto* c : overlay().getChildren())
            for (auto* d : c->getChildren())
                if (auto* p = dynamic_cast<FileSaveNameSelection*> (d))
                    page = p;
        ASSERT_NE (page, nullptr) << name();
        // The label is cleared first so that the wait below ends on the message this save
        // produces, not on one left from an earlier save.
        flash().messageComponent.label.setText ({}, juce::dontSendNotification);
        page->nameBox.setText (scaleName, juce::dontSendNotification);
        // Calls the click handler directly, so the test does not depend on the button's place on
        // screen.
        page->saveClicked();
        pumpUntil ([this] { return flash().messageComponent.label.getText().isNotEmpty(); });
        pumpPosted (30);
    }
};

struct OpenApplication : OpenEdition
{
    OpenApplication()
    {
        // Something was scanned before, so the editor asks for no scan in the overlay.
        juce::PluginDescription scanned;
        scanned.name = "Scanned Before";
        scanned.pluginFormatName = "VST3";
        scanned.fileOrIdentifier = "/nonexistent/ScannedBefore.vst3";
        processor.knownPluginList.addType (scanned);
        pumpPosted();
        // The editor must be a MidiHostPluginAudioProcessorEditor: the dynamic_cast would give
        // null for any other type, and the next line would then dereference it.
        editor.reset (dynamic_cast<MidiHostPluginAudioProcessorEditor*> (processor.createEditor()));
        editor->setVisible (true);
        pumpPosted();
    }
    // The editor goes first, then posted messages run while the processor still exists, so nothing
    // queued by the editor outlives what it points to.
    ~OpenApplication() override { editor.reset(); pumpPosted(); }

    korvel::CommonObjects& registry() override { return processor.commonObjects; }
    korvel::ButtonGroup& tabs() override { return editor->header.buttonGroup; }
    ExplorerListBoxModel& explorer() override { return editor->pages.explorerPage.list; }
    ScaleComponent& scalePage() override { return editor->pages.scalePage; }
    korvel::FlashComponent& flash() override { return editor->flash; }
    korvel::PageOverlayComponent& overlay() override { return editor->pageOverlay; }
    const char* name() const override { return "application"; }

    MidiHostPluginAudioProcessor processor;
    std::unique_ptr<MidiHostPluginAudioProcessorEditor> editor;
};

struct OpenFilter : OpenEdition
{
    OpenFilter()
    {
        pumpPosted();
        editor.reset (dynamic_cast<QuellgradeAudioProcessorEditor*> (processor.createEditor()));
        editor->setVisible (true);
        pumpPosted();
    }
    ~OpenFilter() override { editor.reset(); pumpPosted(); }

    korvel::CommonObjects& registry() override { return processor.commonObjects; }
    korvel::ButtonGroup& tabs() override { return editor->header.buttonGroup; }
    ExplorerListBoxModel& explorer() override { return editor->explorerPage.list; }
    ScaleComponent& scalePage() override { return editor->scalePage; }
    korvel::FlashComponent& flash() override { return editor->flash; }
    korvel::PageOverlayComponent& overlay() override { return editor->pageOverlay; }
    const char* name() const override { return "filter"; }

    QuellgradeAudioProcessor processor;
    std::unique_ptr<QuellgradeAudioProcessorEditor> editor;
};

// Counts the entries named scaleName in the file's JSON array, and gives 0 when the file holds no
// array. A count of 1 proves one save wrote one entry; after a refused save it must stay 1.
int timesSaved (const juce::String& scaleName)
{
    int count = 0;
    const auto parsed = juce::JSON::parse (korvel::getUserScalesFile());
    if (auto* list = parsed.getArray())
        for (auto& scale : *list)
            count += scale["name"].toString() == scaleName ? 1 : 0;
    return count;
}
} // namespace

// The two editions read each other's state: the edition ignores the application's graph, the application
// restores the edition's parameters and leaves its graph alone.
TEST (FilterAndApplication, EachEditionReadsTheOthersState)
{
    testsupport::ScopedTempHome home;
    MidiHostPluginAudioProcessor application;
    QuellgradeAudioProcessor filter;
    pumpPosted();

    // MPE and a bend range of 12 are set on the application, whose saved data must hold a
    // FILTERGRAPH, so that the filter's restore is seen to take the parameters and ignore the
    // graph.
    application.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT).setProperty (params::PARAM_VALUE, "MPE", nullptr);
    application.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE).setProperty (params::PARAM_VALUE, "12", nullptr);
    const auto applicationState = application.createSaveData();
    ASSERT_TRUE (applicationState.toString().contains ("<FILTERGRAPH"));

    filter.setStateInformation (applicationState.getData(), (int) applicationState.getSize());
    pumpPosted();
    EXPECT_EQ (parameter (filter.parameters, modules::MODULE_MIDI_OPTIONS, params::MIDI_FORMAT), "MPE");
    EXPECT_EQ (parameter (filter.parameters, modules::MODULE_MIDI_OPTIONS, params::PITCH_BEND_RANGE), "12");
    juce::MemoryBlock filterState;
    filter.getStateInformation (filterState);
    EXPECT_FALSE (filterState.toString().contains ("FILTERGRAPH"));
    EXPECT_TRUE (filterState.toString().contains ("PLUGIN_NAME=\"QuellGrade Filter\""));

    filter.parameters.getParameterNode (modules::MODULE_MIDI_OPTIONS, params::MONO_TYPE_OPTIONS).setProperty (params::PARAM_VALUE, "MONO_LOW", nullptr);
    filter.getStateInformation (filterState);
    // Taken before the restore, so the check at the end shows that loading the filter's state
    // neither readies nor clears the application's graph.
    const bool wasReady = application.graphReady.load();
    application.setStateInformation (filterState.getData(), (int) filterState.getSize());
    pumpPosted();
    EXPECT_EQ (parameter (application.parameters, modules::MODULE_MIDI_OPTIONS, params::MONO_TYPE_OPTIONS), "MONO_LOW");
    // The filter's state names "QuellGrade Filter", yet the application keeps its own plugin name
    // after restoring it.
    EXPECT_EQ (application.parameters.currParameters.getProperty (params::PARAM_PLUGIN_NAME).toString(), "QuellGrade");
    EXPECT_EQ (application.graphReady.load(), wasReady);
}

// The editions share the user-scale file and each reads it into a processor that lives long: a scale one of them
// saves shows in the other's Explorer when it is shown, and the other's save page refuses its name.
TEST (FilterAndApplication, EachEditionSeesTheScalesTheOtherSaved)
{
    testsupport::ScopedTempHome home;
    OpenApplication application;
    OpenFilter filter;

    // Both orders run within the same two open editions, so the second pass also sees the files
    // and Explorers the first pass left.
    for (auto [writer, reader] : { std::pair<OpenEdition*, OpenEdition*> { &application, &filter },
                                   std::pair<OpenEdition*, OpenEdition*> { &filter, &application } })
    {
        SCOPED_TRACE (juce::String (writer->name()) + " writes, " + reader->name() + " reads");
        // The reader's Explorer stays hidden while the writer saves; selecting tab 2 then shows
        // it, and the check below expects the new scale there.
        reader->tabs().selectItem (1);
        const auto shown = juce::String ("Shown from the ") + writer->name();
        writer->saveFromThePage (shown);
        ASSERT_EQ (timesSaved (shown), 1);

        reader->tabs().selectItem (2);
        pumpPosted (30);
        EXPECT_TRUE (reader->explorerShows (shown));
        reader->tabs().selectItem (1);

        // Saved while the reader's Explorer stays hidden: only the file knows the name.
        const auto taken = juce::String ("Taken by the ") + writer->name();
        writer->saveFromThePage (taken);
        ASSERT_EQ (timesSaved (taken), 1);
        EXPECT_FALSE (reader->explorerShows (taken));

        // The reader, unaware of the name, tries to save it: the flash must refuse it, the file
        // must keep one entry, and the reader's chosen scale must not become it.
        reader->saveFromThePage (taken);
        EXPECT_EQ (reader->flash().messageComponent.label.getText(), "'" + taken + "' already exists");
        EXPECT_EQ (timesSaved (taken), 1);
        EXPECT_NE (reader->chosenScale(), taken);
    }
}
