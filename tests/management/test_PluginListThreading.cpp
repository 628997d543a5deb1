// A scan on the pool thread, through the real scanner, while the message thread paints the table, edits the list
// and the processor rewrites the list file at every change. Run under ThreadSanitizer.
#include "PluginListTestSupport.h"

using namespace pluginlisttest;

namespace
{
// Before main(), so the atoms exist when JUCE connects to the display.
const korvel::WindowManagerAtoms atoms;

/** A copy of the test instrument under another bundle name (the library inside is named after the bundle). */
juce::File copySynthAs (const juce::String& name, const juce::File& into)
{
    const auto bundle = into.getChildFile (name + ".vst3");
    testSynthBundle().copyDirectoryTo (bundle);
    const auto libraries = bundle.getChildFile ("Contents/x86_64-linux");
    for (auto& library : libraries.findChildFiles (juce::File::findFiles, false, "*.so"))
        library.moveFileTo (libraries.getChildFile (name + ".so"));
    return bundle;
}
} // namespace

TEST (PluginListThreading, PoolScanWhileTheTablePaintsAndTheListIsWritten)
{
    PageHost host (testsupport::patienceMs);
    auto& list = host.processor->knownPluginList;
    auto& page = *host.page;
    page.setSize (600, 400);

    // Given files, and a folder the pool thread searches first.
    TempFolder plugins;
    const auto synths = plugins.folder.getChildFile ("synths");
    for (auto name : { "SynthA", "SynthB", "SynthC" })
        copySynthAs (name, synths);
    const auto crasher = copyBundle (bundleOf (QG_CRASHER_LIBRARY), plugins.folder);
    const juce::StringArray files { crasher.getFullPathName(),
                                    copyBundle (bundleOf (QG_NOT_A_PLUGIN_LIBRARY), plugins.folder).getFullPathName() };

    ASSERT_TRUE (page.scanFor (host.format ("VST3"), files, juce::FileSearchPath (synths.getFullPathName())));

    const auto listFile = MidiHostPluginAudioProcessor::getPluginListFile();
    int paints = 0, edits = 0;
    while (page.hasActiveScan())
    {
        auto image = page.createComponentSnapshot (page.getLocalBounds());
        ++paints;

        // The user edits the list meanwhile, from the first paint on: a blacklisted entry comes and goes.
        if (paints % 10 == 1)
        {
            list.addToBlacklist ("/p/Edited" + juce::String (edits++) + ".vst3");
            list.removeFromBlacklist ("/p/Edited" + juce::String (edits - 2) + ".vst3");
        }

        juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
        ASSERT_LT (paints, 20000) << "the scan did not end";
    }
    testsupport::pumpPosted (50);

    // However few paints a loaded machine fits into the scan, it painted more than once and edited meanwhile.
    EXPECT_GT (paints, 1);
    for (auto name : { "SynthA", "SynthB", "SynthC" })
        EXPECT_NE (list.getTypeForFile (synths.getChildFile (juce::String (name) + ".vst3").getFullPathName()), nullptr) << name;
    EXPECT_TRUE (list.getBlacklistedFiles().contains (crasher.getFullPathName()));

    juce::KnownPluginList reread;
    if (auto xml = juce::parseXML (listFile))
        reread.recreateFromXml (*xml);
    EXPECT_EQ (reread.getNumTypes(), list.getNumTypes());
    EXPECT_EQ (reread.getBlacklistedFiles(), list.getBlacklistedFiles());
}
