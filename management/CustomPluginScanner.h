#pragma once

#include "RealFolders.h"
#include "Superprocess.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>
#include <functional>
#include <mutex>

/** Scans every plug-in file in the separate scanner process, so that a plug-in that crashes or hangs while
    it is examined takes down only that process. Install it on the known-plug-in list, which then owns it. */
class CustomPluginScanner : public juce::KnownPluginList::CustomScanner
{
public:
    static constexpr int defaultTimeLimitMs = 60 * 1000;
    static constexpr int waitSliceMs = 50;

    /** The scanner beside the running app. */
    CustomPluginScanner();

    /** The scanner beside the given app executable; where there is none, a scan says why. */
    explicit CustomPluginScanner (const korvel::OwnBinary& app);

    /** The given scanner executable; where it is none (an empty path), a scan says why, as whyNone has it. */
    explicit CustomPluginScanner (juce::File scannerExecutable,
                                  korvel::OwnBinary::Outcome whyNone = korvel::OwnBinary::Outcome::notFound);
    ~CustomPluginScanner() override;

    bool findPluginTypesFor (juce::AudioPluginFormat& format,
                             juce::OwnedArray<juce::PluginDescription>& result,
                             const juce::String& fileOrIdentifier) override;

    void scanFinished() override;

    /** The scanner that belongs to the given app executable: "../../Plugins/QuellgradePluginScanner"
        taken from the executable's file, i.e. a folder "Plugins" beside the folder that holds it. None (a File
        with an empty path) for an executable whose path is not known. */
    static juce::File getScannerExecutableFor (const juce::File& appExecutable);

    /** Adds the descriptions a scanner's answer holds to the result; children that are no description are
        left out. A null answer adds nothing. */
    static void readAnswer (const juce::XmlElement* answer, juce::OwnedArray<juce::PluginDescription>& result);

    /** The scanner that belongs to the running executable; none when the executable's path cannot be named as
        text or cannot be found, which a scan then reports. */
    static juce::File getDefaultScannerExecutable();

    /** How long one file may take before its scanner is ended and the file counts as failed. */
    void setTimeLimitPerFile (int milliseconds) noexcept;
    int getTimeLimitPerFile() const noexcept;

    juce::File getScannerExecutable() const { return executable; }

    /** Why there is no scanner executable, when there is none. */
    korvel::OwnBinary::Outcome getWhyNoExecutable() const { return whyNoExecutable; }

    /** Called (on the scanning thread) once per scan when the scanner cannot be started; that scan's
        files are then neither listed nor blacklisted. */
    std::function<void (const juce::String& message)> onScannerUnavailable;

    /** The id of the attached scanner process, 0 when none is attached. */
    int getScannerProcessId() const noexcept { return attachedProcessId; }

    /** True from the first file a scan hands over until that scan has finished. */
    bool isScanActive() const noexcept { return scanActive; }

    /** Makes the scanner the list's custom scanner, which destroys the one the list held. A scanner of ours that
        a running scan is using stays, and the new one is dropped: the scan would go on with a destroyed object.
        Returns whether the new scanner was installed. Message thread. */
    static bool installOn (juce::KnownPluginList& list, std::unique_ptr<CustomPluginScanner> scanner);

    /** The scanner installOn() put on the list, while it lives; null when there is none. */
    static CustomPluginScanner* getInstalledOn (const juce::KnownPluginList& list);

private:
    void giveUpScannerProcess();

    const juce::File executable;
    // Why there is no executable to start, when there is none.
    const korvel::OwnBinary::Outcome whyNoExecutable;
    std::atomic<int> timeLimitMs { defaultTimeLimitMs };

    // One scan at a time: a second scan waits here (still honouring its cancellation).
    std::mutex scanLock;
    std::unique_ptr<Superprocess> scannerProcess;
    bool scannerUnavailable = false;
    bool requestOutstanding = false;
    std::atomic<int> attachedProcessId { 0 };
    std::atomic<bool> scanActive { false };

    // The list this scanner was installed on by installOn(), null for one used on its own.
    const juce::KnownPluginList* installedOn = nullptr;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CustomPluginScanner)
};
