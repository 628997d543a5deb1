#include "ChildProcesses.h"
#include "PagesTestSupport.h"

#include "HostSettingsActions.h"
#include "IOSettingsComponent.h"
#include "StandaloneHolderAccess.h"

// The audio and MIDI device page and its device panel, in real windows under Xvfb: against a device type of
// the test's own (whose devices can be made to fail), and against JUCE's ALSA and JACK types with a JACK server
// that the test starts and ends.
using namespace editortest;
using namespace pagestest;

namespace
{
const korvel::WindowManagerAtoms atoms;

/** What the test's devices do, shared by all of them. */
struct FakeWorld
{
    bool failOpen = false;            // every open fails
    int refusedOutputChannel = -1;    // an open with this output channel on fails
    juce::StringArray outputChannels { "Out 1", "Out 2", "Out 3", "Out 4", "Out 5" };
};

class FakeDevice : public juce::AudioIODevice
{
public:
    FakeDevice (const juce::String& name, const juce::String& typeName, FakeWorld& w) : juce::AudioIODevice (name, typeName), world (w) {}
    ~FakeDevice() override { close(); }

    juce::StringArray getOutputChannelNames() override { return world.outputChannels; }
    juce::StringArray getInputChannelNames() override { return {}; }
    juce::Array<double> getAvailableSampleRates() override { return { 0.3, 44100.0, 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 0, 256, 512 }; }
    int getDefaultBufferSize() override { return 512; }

    juce::String open (const juce::BigInteger&, const juce::BigInteger& outputs, double rate, int size) override
    {
        if (world.failOpen)
            return "The fake device is unplugged";
        if (world.refusedOutputChannel >= 0 && outputs[world.refusedOutputChannel])
            return "The fake device refuses output " + juce::String (world.refusedOutputChannel + 1);
        opened = true;
        active = outputs;
        currentRate = rate;
        currentSize = size;
        return {};
    }

    void close() override { opened = false; }
    bool isOpen() override { return opened; }
    void start (juce::AudioIODeviceCallback* c) override
    {
        callback = c;
        if (callback != nullptr)
            callback->audioDeviceAboutToStart (this);
    }
    void stop() override
    {
        if (auto* c = std::exchange (callback, nullptr))
            c->audioDeviceStopped();
    }
    bool isPlaying() override { return callback != nullptr; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return currentSize; }
    double getCurrentSampleRate() override { return currentRate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return active; }
    juce::BigInteger getActiveInputChannels() const override { return {}; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    FakeWorld& world;
    bool opened = false;
    juce::BigInteger active;
    double currentRate = 0.0;
    int currentSize = 0;
    juce::AudioIODeviceCallback* callback = nullptr;
};

class FakeDeviceType : public juce::AudioIODeviceType
{
public:
    FakeDeviceType (const juce::String& name, FakeWorld& w) : juce::AudioIODeviceType (name), world (w) {}

    void scanForDevices() override {}
    juce::StringArray getDeviceNames (bool input) const override { return input ? juce::StringArray() : names; }
    int getDefaultDeviceIndex (bool input) const override { return input ? -1 : 0; }
    int getIndexOfDevice (juce::AudioIODevice* device, bool input) const override
    {
        return device == nullptr || input ? -1 : names.indexOf (device->getName());
    }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String& output, const juce::String&) override
    {
        return names.contains (output) ? new FakeDevice (output, getTypeName(), world) : nullptr;
    }

    juce::StringArray names { "Fake A", "Fake B" };

private:
    FakeWorld& world;
};

/** A device manager that knows only the test's device types. */
class FakeDeviceManager : public juce::AudioDeviceManager
{
public:
    explicit FakeDeviceManager (FakeWorld& w, juce::StringArray typeNames = { "Fake" }) : world (w), types (typeNames) {}
    ~FakeDeviceManager() override { closeAudioDevice(); }

    void createAudioDeviceTypes (juce::OwnedArray<juce::AudioIODeviceType>& list) override
    {
        for (auto& name : types)
            list.add (new FakeDeviceType (name, world));
    }

private:
    FakeWorld& world;
    juce::StringArray types;
};

/** The page as the application opens it: no inputs, a stereo output, MIDI both ways, stereo pairs. */
std::unique_ptr<IOSettingsComponent> applicationsPage (juce::AudioDeviceManager& manager)
{
    auto page = std::make_unique<IOSettingsComponent> (manager, 0, 0, 0, 2, true, true, true, false);
    page->setSize (700, 400);
    return page;
}

juce::StringArray itemsOf (juce::ComboBox& chooser)
{
    juce::StringArray items;
    for (int i = 0; i < chooser.getNumItems(); ++i)
        items.add (chooser.getItemText (i));
    return items;
}

juce::AlertWindow* openAlert()
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* alert = dynamic_cast<juce::AlertWindow*> (desktop.getComponent (i)))
            return alert;
    return nullptr;
}

/** Whether an error alert came up within the bound (short only where none should come); closes it. */
bool errorWasShown (int withinMs = testsupport::patienceMs)
{
    testsupport::pumpUntil ([] { return openAlert() != nullptr; }, withinMs);
    auto* alert = openAlert();
    if (alert == nullptr)
        return false;
    const bool titled = alert->getName() == "Error when trying to open audio device!";
    alert->exitModalState (0);
    testsupport::pumpPosted (50);
    return titled;
}

struct DevicePage : ::testing::Test
{
    void SetUp() override
    {
        ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";
        juce::AudioDeviceManager::AudioDeviceSetup preferred;
        preferred.sampleRate = 48000.0;
        manager.initialise (0, 2, nullptr, true, {}, &preferred);
    }

    FakeWorld world;
    FakeDeviceManager manager { world };
};
} // namespace

TEST_F (DevicePage, TheApplicationsPageAndPanel)
{
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);
    auto page = applicationsPage (manager);
    auto* panel = page->audioDeviceSettingsComp.get();
    ASSERT_NE (panel, nullptr);

    // One device type: no type chooser. The output side only, with "Test"; channels in stereo pairs.
    EXPECT_EQ (page->deviceTypeDropDown, nullptr);
    ASSERT_NE (panel->outputDeviceDropDown, nullptr);
    EXPECT_EQ (panel->outputDeviceLabel->getText(), "Output:");
    EXPECT_EQ (panel->outputDeviceDropDown->getText(), "Fake A");
    EXPECT_EQ (itemsOf (*panel->outputDeviceDropDown), juce::StringArray ({ "Fake A", "Fake B", "<< none >>" }));
    ASSERT_NE (panel->testButton, nullptr);
    EXPECT_TRUE (panel->testButton->isEnabled());
    EXPECT_EQ (panel->inputDeviceDropDown, nullptr);
    EXPECT_EQ (panel->inputLevelMeter, nullptr);
    EXPECT_EQ (panel->inputChanList, nullptr);
    ASSERT_NE (panel->outputChanList, nullptr);
    EXPECT_EQ (panel->outputChanList->items, juce::StringArray ({ "Out 1 + 2", "Out 3 + 4", "Out 5" }));
    EXPECT_EQ (panel->outputChanList->getHeight(), 70);
    EXPECT_FALSE (panel->noDevicesLabel.isVisible());

    // Rates and sizes that would need the id 0 are left out.
    EXPECT_EQ (itemsOf (*panel->sampleRateDropDown), juce::StringArray ({ "44100 Hz", "48000 Hz" }));
    EXPECT_EQ (itemsOf (*panel->bufferSizeDropDown), juce::StringArray ({ "256 samples (5.3 ms)", "512 samples (10.7 ms)" }));
    EXPECT_EQ (panel->bufferSizeDropDown->getText(), "512 samples (10.7 ms)");

    // Page layout at 700 x 400: from 15 % down, a 500-wide column from x 100, controls at 300, 250 wide.
    EXPECT_EQ (panel->getBounds().withHeight (0), juce::Rectangle<int> (100, 60, 500, 0));
    EXPECT_EQ (panel->outputDeviceDropDown->getX() + panel->getX(), 300);
    auto* midiList = page->midiInputsList.get();
    EXPECT_EQ (midiList->getX(), 300);
    EXPECT_EQ (midiList->getWidth(), 250);
    EXPECT_EQ (midiList->getY(), panel->getBottom() + 7);
    EXPECT_EQ (page->midiInputsLabel->getBounds(), juce::Rectangle<int> (100, midiList->getY(), 200, midiList->getHeight()));
    // The output chooser has a place of its own under the inputs.
    ASSERT_NE (page->midiOutputSelector, nullptr);
    EXPECT_EQ (page->midiOutputSelector->getBounds(), juce::Rectangle<int> (300, midiList->getBottom() + 7, 250, 29));
    EXPECT_TRUE (page->getLocalBounds().contains (page->midiOutputSelector->getBounds()));
    EXPECT_EQ (page->midiOutputLabel->getText(), "MIDI Output:");

    // Choosing the other device and a pair of channels acts on the device manager at once.
    panel->outputDeviceDropDown->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getName(), "Fake B");
    panel->outputChanList->flipEnablement (1);
    EXPECT_TRUE (manager.getAudioDeviceSetup().outputChannels[2]);
    EXPECT_FALSE (manager.getAudioDeviceSetup().outputChannels[0]); // one pair at most: the pair moved
    panel->sampleRateDropDown->setSelectedId (44100, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentSampleRate(), 44100.0);
    panel->bufferSizeDropDown->setSelectedId (256, juce::sendNotificationSync);
    EXPECT_EQ (manager.getCurrentAudioDevice()->getCurrentBufferSizeSamples(), 256);
}

TEST_F (DevicePage, NoMidiInputsSaySoAndTheListKeepsItsHeight)
{
    auto page = applicationsPage (manager);
    page->midiDevices.inputs = [] { return juce::Array<juce::MidiDeviceInfo>(); };
    page->updateAllControls();
    EXPECT_EQ (page->midiInputsList->getNumRows(), 0);
    EXPECT_EQ (page->midiInputsList->noItemsMessage, "(No MIDI inputs available)");
    EXPECT_EQ (page->midiInputsList->getHeight(), 70);

    page->midiDevices.inputs = [] { return juce::Array<juce::MidiDeviceInfo> (juce::MidiDeviceInfo ("Keys", "keys-1"), juce::MidiDeviceInfo ("Pads", "pads-1")); };
    page->timerCallback();
    EXPECT_EQ (page->midiInputsList->getNumRows(), 2);
    EXPECT_EQ (page->midiInputsList->items[1].name, "Pads");
}

TEST_F (DevicePage, WithNoOpenDeviceNothingIsCurrent)
{
    world.failOpen = true;
    manager.closeAudioDevice();
    manager.restartLastAudioDevice();
    ASSERT_EQ (manager.getCurrentAudioDevice(), nullptr);
    auto page = applicationsPage (manager);
    auto* panel = page->audioDeviceSettingsComp.get();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (panel->outputDeviceDropDown->getSelectedId(), -1);
    EXPECT_EQ (panel->outputDeviceDropDown->getText(), "<< none >>");
    EXPECT_FALSE (panel->testButton->isEnabled());
    EXPECT_EQ (panel->outputChanList, nullptr);
    EXPECT_EQ (panel->sampleRateDropDown, nullptr);
    EXPECT_EQ (panel->bufferSizeDropDown, nullptr);
}

TEST_F (DevicePage, RefusedChangesAreShown)
{
    auto page = applicationsPage (manager);
    auto* panel = page->audioDeviceSettingsComp.get();
    ASSERT_FALSE (errorWasShown (1000));

    // A channel set the device refuses.
    world.refusedOutputChannel = 2;
    panel->outputChanList->flipEnablement (1);
    EXPECT_TRUE (errorWasShown());

    // A device that cannot be opened.
    world.failOpen = true;
    panel->outputDeviceDropDown->setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (errorWasShown());
    testsupport::pumpPosted (50);
    EXPECT_EQ (panel->outputDeviceDropDown->getSelectedId(), -1);
}

TEST_F (DevicePage, APanelHeightChangeIsLaidOutAtOnce)
{
    auto page = applicationsPage (manager);
    page->stopTimer();
    auto* panel = page->audioDeviceSettingsComp.get();
    const int heightBefore = panel->getHeight();

    // The device goes, and the panel drops its channel list and choosers before the page hears of it.
    world.failOpen = true;
    manager.closeAudioDevice();
    panel->updateAllControls();
    EXPECT_LT (panel->getHeight(), heightBefore);
    EXPECT_EQ (page->midiInputsList->getY(), panel->getBottom() + 7);
    EXPECT_EQ (page->midiOutputSelector->getY(), page->midiInputsList->getBottom() + 7);
}

// The overlay's real size with the device-type chooser shown (ALSA and JACK, as on most machines) and a device
// open: every list shows three rows and the MIDI output chooser stays on the page.
TEST (DevicePageInTheOverlay, ListsShowThreeRowsAndTheOutputChooserStays)
{
    FakeWorld world;
    FakeDeviceManager manager (world, { "ALSA", "JACK" });
    juce::AudioDeviceManager::AudioDeviceSetup preferred;
    preferred.sampleRate = 48000.0;
    manager.initialise (0, 2, nullptr, true, {}, &preferred);
    ASSERT_NE (manager.getCurrentAudioDevice(), nullptr);

    EditorHost host;
    auto page = std::make_shared<IOSettingsComponent> (manager, 0, 0, 0, 2, true, true, true, false);
    page->midiDevices.inputs = []
    {
        return juce::Array<juce::MidiDeviceInfo> (juce::MidiDeviceInfo ("Midi Through Port-0", "through-0"),
                                                  juce::MidiDeviceInfo ("USB Keyboard MIDI 1", "keys-1"),
                                                  juce::MidiDeviceInfo ("Pad Controller MIDI 1", "pads-1"));
    };
    host.editor->pageOverlay.showOverlay (page, "I/O");
    page->updateAllControls();
    testsupport::pumpPosted (100);
    ASSERT_EQ (page->getLocalBounds(), juce::Rectangle<int> (718, 360));
    ASSERT_NE (page->deviceTypeDropDown, nullptr);
    auto* panel = page->audioDeviceSettingsComp.get();
    ASSERT_NE (panel, nullptr);
    ASSERT_NE (panel->outputChanList, nullptr);
    ASSERT_NE (panel->bufferSizeDropDown, nullptr);

    constexpr int threeRows = 3 * 22 + 2 * 2; // inside an outline of 2
    auto& inputs = *page->midiInputsList;
    EXPECT_EQ (inputs.getNumRows(), 3);
    EXPECT_GE (inputs.getHeight(), threeRows);
    EXPECT_GE (panel->outputChanList->getHeight(), threeRows);

    // Top to bottom without overlaps, all on the page: type, the panel with every control inside it, the MIDI
    // inputs, the MIDI output.
    auto& output = *page->midiOutputSelector;
    EXPECT_LE (page->deviceTypeDropDown->getBottom(), panel->getY());
    EXPECT_LE (panel->getBottom(), inputs.getY());
    EXPECT_LE (inputs.getBottom(), output.getY());
    EXPECT_EQ (output.getHeight(), 29);
    EXPECT_TRUE (page->getLocalBounds().contains (output.getBounds())) << output.getBounds().toString();
    for (auto* control : { (juce::Component*) panel->outputDeviceDropDown.get(), (juce::Component*) panel->outputChanList.get(),
                           (juce::Component*) panel->sampleRateDropDown.get(), (juce::Component*) panel->bufferSizeDropDown.get() })
        EXPECT_TRUE (panel->getLocalBounds().contains (control->getBounds())) << control->getBounds().toString();

    // The layout holds at the next refresh.
    const auto listBounds = inputs.getBounds();
    page->timerCallback();
    EXPECT_EQ (inputs.getBounds(), listBounds);
    writeScreenshot (*host.editor, "device_page_overlay_three_midi_inputs");

    host.editor->pageOverlay.dismissSelf (page.get());
    page.reset();
    testsupport::pumpPosted (50);
}

TEST_F (DevicePage, TheMidiOutputChoiceIsTheUsersOnly)
{
    auto page = applicationsPage (manager);
    juce::String chosen = "synth-b";
    int writes = 0;
    juce::Array<juce::MidiDeviceInfo> outputs (juce::MidiDeviceInfo ("Synth A", "synth-a"), juce::MidiDeviceInfo ("Synth B", "synth-b"));
    page->midiDevices.outputs = [&outputs] { return outputs; };
    page->midiDevices.defaultOutput = [&chosen] { return chosen; };
    page->midiDevices.setDefaultOutput = [&] (const juce::String& id) { chosen = id; ++writes; };
    auto& chooser = *page->midiOutputSelector;

    page->updateAllControls();
    EXPECT_EQ (itemsOf (chooser), juce::StringArray ({ "<< none >>", "Synth A", "Synth B" }));
    EXPECT_EQ (chooser.getText(), "Synth B");

    // The chosen output is gone for a moment: nothing is shown as chosen, but the choice stays.
    outputs.remove (1);
    page->timerCallback();
    testsupport::pumpPosted (50);
    EXPECT_EQ (chooser.getSelectedId(), 0);
    EXPECT_EQ (chosen, "synth-b");
    outputs.add (juce::MidiDeviceInfo ("Synth B", "synth-b"));
    page->timerCallback();
    testsupport::pumpPosted (50);
    EXPECT_EQ (chooser.getText(), "Synth B");
    EXPECT_EQ (writes, 0);

    // Under an open popup the items stay as the popup shows them.
    chooser.showPopup();
    testsupport::pumpPosted (50);
    ASSERT_TRUE (chooser.isPopupActive());
    outputs.insert (0, juce::MidiDeviceInfo ("Synth C", "synth-c"));
    page->timerCallback();
    EXPECT_EQ (itemsOf (chooser), juce::StringArray ({ "<< none >>", "Synth A", "Synth B" }));
    chooser.hidePopup();
    testsupport::pumpPosted (50);
    page->timerCallback();
    EXPECT_EQ (itemsOf (chooser), juce::StringArray ({ "<< none >>", "Synth C", "Synth A", "Synth B" }));
    EXPECT_EQ (chooser.getText(), "Synth B");
    EXPECT_EQ (writes, 0);

    // The user's picks are written.
    chooser.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_EQ (chosen, "synth-a");
    chooser.setSelectedId (-1, juce::sendNotificationSync);
    EXPECT_EQ (chosen, "");
    EXPECT_EQ (writes, 2);
}

TEST_F (DevicePage, TheSettingsPageOpensThePageForTheStandaloneHolderOnly)
{
    // A processor that runs as the standalone application, and a holder around it.
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Standalone);
    EditorHost host;
    juce::AudioProcessor::setTypeOfNextNewPlugin (juce::AudioProcessor::wrapperType_Undefined);
    ASSERT_EQ (host.processor->wrapperType, juce::AudioProcessor::wrapperType_Standalone);

    auto& settings = host.editor->pages.settingsPage;
    ASSERT_TRUE (settings.ioSettingsButton.isVisible());
    EXPECT_EQ (settings.ioSettingsButton.getBounds(), juce::Rectangle<int> (562, 24, 109, 29));

    auto& overlay = host.editor->pageOverlay;
    const auto queuedTitles = [&overlay]
    {
        juce::StringArray titles;
        for (auto& page : overlay.queue)
            titles.add (page.title);
        return titles;
    };

    // Without a holder nothing opens.
    standaloneHolderFinder() = [] { return std::optional<StandaloneHolderView>(); };
    settings.ioSettingsButton.triggerClick();
    testsupport::pumpPosted (50);
    EXPECT_TRUE (overlay.queue.isEmpty());

    standaloneHolderFinder() = [&]
    {
        return std::optional<StandaloneHolderView> (StandaloneHolderView { &manager, host.processor.get(), {} });
    };
    settings.ioSettingsButton.triggerClick();
    testsupport::pumpPosted (100);
    ASSERT_EQ (queuedTitles(), juce::StringArray ("I/O"));
    auto* page = dynamic_cast<IOSettingsComponent*> (overlay.queue.getReference (0).component.get());
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->maxOutputChannels, 2); // the processor's stereo output
    EXPECT_EQ (page->maxInputChannels, 0);
    EXPECT_NE (page->midiOutputSelector, nullptr); // the processor produces MIDI
    writeScreenshot (*host.editor, "device_page_fake");

    overlay.dismissSelf (page);
    testsupport::pumpPosted (50);
    standaloneHolderFinder() = nullptr;
}

TEST (DevicePageOnLinux, AlsaAndJackTypes)
{
    ASSERT_NE (getenv ("DISPLAY"), nullptr) << "run under xvfb-run";
    unsetenv ("JACK_DEFAULT_SERVER");
    setenv ("JACK_NO_START_SERVER", "1", 1);

    juce::AudioDeviceManager manager;
    EditorHost host; // the editor whose overlay shows the page, for the screenshot
    auto page = std::make_shared<IOSettingsComponent> (manager, 0, 0, 0, 2, true, true, true, false);
    host.editor->pageOverlay.showOverlay (page, "I/O");
    testsupport::pumpPosted (100);

    // ALSA and JACK: the type chooser is shown.
    ASSERT_NE (page->deviceTypeDropDown, nullptr);
    const auto types = itemsOf (*page->deviceTypeDropDown);
    ASSERT_TRUE (types.contains ("ALSA") && types.contains ("JACK")) << types.joinIntoString (", ");
    EXPECT_EQ (page->deviceTypeDropDownLabel->getText(), "Audio device type:");

    const auto choose = [&page] (const juce::String& type)
    {
        page->deviceTypeDropDown->setSelectedId (itemsOf (*page->deviceTypeDropDown).indexOf (type) + 1, juce::sendNotificationSync);
        testsupport::pumpPosted (100);
        return page->audioDeviceSettingsComp.get();
    };

    // No sound card: ALSA lists nothing and says so. No JACK server yet: the same for JACK.
    for (auto type : { "ALSA", "JACK" })
    {
        auto* panel = choose (type);
        ASSERT_NE (panel, nullptr) << type;
        EXPECT_EQ (manager.getCurrentAudioDeviceType(), type);
        EXPECT_EQ (manager.getCurrentAudioDevice(), nullptr) << type;
        EXPECT_TRUE (panel->noDevicesLabel.isVisible()) << type;
        EXPECT_EQ (panel->noDevicesLabel.getText(), AudioDeviceSettingsPanel::noDevicesText (type));
        EXPECT_EQ (panel->outputDeviceDropDown->getText(), "<< none >>") << type;
        EXPECT_EQ (panel->sampleRateDropDown, nullptr) << type;
    }
    writeScreenshot (*host.editor, "device_page_no_jack");

    // With a server, the page opened again lists its device; choosing that opens it, and the server's rate
    // and size show.
    testsupport::ScopedJackServer jack (48000, 256);
    ASSERT_TRUE (jack.ready);
    host.editor->pageOverlay.dismissSelf (page.get());
    page = std::make_shared<IOSettingsComponent> (manager, 0, 0, 0, 2, true, true, true, false);
    host.editor->pageOverlay.showOverlay (page, "I/O");
    testsupport::pumpPosted (100);
    auto* panel = page->audioDeviceSettingsComp.get();
    ASSERT_NE (panel, nullptr);
    EXPECT_EQ (page->deviceTypeDropDown->getText(), "JACK");
    EXPECT_FALSE (panel->noDevicesLabel.isVisible());
    ASSERT_GE (panel->outputDeviceDropDown->getNumItems(), 2);
    panel->outputDeviceDropDown->setSelectedId (1, juce::sendNotificationSync);
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return manager.getCurrentAudioDevice() != nullptr; }));
    testsupport::pumpPosted (200);
    EXPECT_FALSE (panel->noDevicesLabel.isVisible());
    EXPECT_EQ (panel->outputDeviceDropDown->getText(), manager.getCurrentAudioDevice()->getName());
    EXPECT_GT (panel->outputDeviceDropDown->getSelectedId(), 0);
    ASSERT_NE (panel->sampleRateDropDown, nullptr);
    EXPECT_EQ (panel->sampleRateDropDown->getText(), "48000 Hz");
    EXPECT_EQ (panel->bufferSizeDropDown->getText(), "256 samples (5.3 ms)");
    EXPECT_TRUE (panel->testButton->isEnabled());
    EXPECT_EQ (panel->showUIButton, nullptr); // JACK has no control panel of its own
    EXPECT_EQ (panel->resetDeviceButton, nullptr);
    writeScreenshot (*host.editor, "device_page_jack");

    host.editor->pageOverlay.dismissSelf (page.get());
    page.reset();
    testsupport::pumpPosted (50);
    manager.closeAudioDevice();
    unsetenv ("JACK_NO_START_SERVER");
}
