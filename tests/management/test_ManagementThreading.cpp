// Threads meeting the graph document: a scan running on a pool thread while an editor's document installs its
// scanner, and a bypass parameter changed off the message thread while its node box lives and dies.
#include "GraphEditorTestSupport.h"
#include "TempFolder.h"

#include <CustomPluginScanner.h>
#include <GraphDocumentComponent.h>

#include <atomic>
#include <thread>

using namespace graphtest;

namespace
{
/** A stand-in scanner that connects and then never answers, like one stuck in a plug-in. */
struct StuckScanner
{
    StuckScanner()
    {
        script = own.folder.getChildFile ("QuellgradePluginScanner");
        script.replaceWithText ("#!/bin/sh\n"
                                "base=\"${1#--quellgradeHost:}\"\n"
                                "exec cat <>\"${base}_out\" >/dev/null\n",
                                false, false, "\n");
        script.setExecutePermission (true);
    }

    testsupport::TempFolder own { "quellgrade-stuck-scanner-" };
    juce::File script;
};
} // namespace

TEST (GraphDocumentThreading, ScannerInUseByARunningScanIsNotReplaced)
{
    StuckScanner stuck;
    Graph graph;
    juce::KnownPluginList list;

    auto owned = std::make_unique<CustomPluginScanner> (stuck.script);
    auto* running = owned.get();
    ASSERT_TRUE (CustomPluginScanner::installOn (list, std::move (owned)));
    EXPECT_FALSE (running->isScanActive());

    std::atomic<bool> scanDone { false };
    juce::ThreadPool pool (1);
    pool.addJob ([&]
    {
        juce::VST3PluginFormat vst3;
        juce::OwnedArray<juce::PluginDescription> found;
        list.scanAndAddFile ("/nonexistent/Stuck.vst3", false, found, vst3);
        list.scanFinished();
        scanDone = true;
    });

    // The request is with the scanner, which will not answer.
    ASSERT_TRUE (testsupport::pumpUntil ([running] { return running->getScannerProcessId() != 0; }));
    const auto pid = running->getScannerProcessId();

    {
        GraphDocumentComponent document (*graph.graph, list);
        EXPECT_EQ (CustomPluginScanner::getInstalledOn (list), running);
        EXPECT_TRUE (running->isScanActive());
        EXPECT_EQ (running->getScannerProcessId(), pid);
    }

    // Cancelled, the scan returns and finishes; the next document installs its own scanner.
    pool.removeAllJobs (true, 10000);
    ASSERT_TRUE (scanDone);
    EXPECT_FALSE (running->isScanActive());
    EXPECT_EQ (running->getScannerProcessId(), 0);

    GraphDocumentComponent document (*graph.graph, list);
    auto* replacement = CustomPluginScanner::getInstalledOn (list);
    ASSERT_NE (replacement, nullptr);
    EXPECT_NE (replacement, running);
}

TEST (GraphDocumentThreading, BypassChangedOffTheMessageThreadWhileItsBoxComesAndGoes)
{
    Canvas canvas;
    auto node = canvas.add (std::make_unique<BypassableProcessor>(), 20);
    canvas.settle();
    ASSERT_NE (canvas.box (20), nullptr);
    auto* bypass = dynamic_cast<BypassableProcessor*> (node->getProcessor())->bypass;

    std::atomic<bool> stop { false };
    std::thread automation ([&]
    {
        for (int i = 0; ! stop; ++i)
        {
            bypass->setValueNotifyingHost ((float) (i & 1));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }
    });

    testsupport::pumpPosted (100);
    for (int i = 0; i < 5; ++i)
    {
        canvas.box (20)->createComponentSnapshot ({ 0, 0, 20, 20 });
        testsupport::pumpPosted (10);
    }

    // The node leaves the graph while the parameter keeps changing; its box goes and stops listening.
    canvas.processorGraph().removeNode (NodeID (20));
    ASSERT_TRUE (testsupport::pumpUntil ([&] { return canvas.box (20) == nullptr; }));
    testsupport::pumpPosted (50);

    stop = true;
    automation.join();
    testsupport::pumpPosted (20);
}
