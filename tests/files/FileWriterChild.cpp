// Rewrites one of the system's files in a loop until it is killed: "ready <counter>" once set up, then for every
// write "writing <counter>" as it starts and the counter alone once it returned. Started by the kill test with the XDG folders pointing at its temporary home.
#include "WrittenFiles.h"
#include <cstdio>
#include <sys/prctl.h>
#include <csignal>

int main (int argc, char** argv)
{
    // Never outlive the test that started us.
    prctl (PR_SET_PDEATHSIG, SIGKILL);

    if (argc != 2)
        return 2;

    const juce::String wanted (argv[1]);
    const writtenfiles::Described* described = nullptr;
    for (auto& d : writtenfiles::allKinds)
        if (wanted == d.name)
            described = &d;
    if (described == nullptr)
        return 2;

    const juce::ScopedJuceInitialiser_GUI juce;
    Presets::prepareFolder();
    auto processor = std::make_unique<MidiHostPluginAudioProcessor>();

    auto n = writtenfiles::readCounter (described->kind);
    if (n < 0)
        return 3;

    std::printf ("ready %d\n", n);
    std::fflush (stdout);

    for (;;)
    {
        std::printf ("writing %d\n", n + 1);
        std::fflush (stdout);
        if (! writtenfiles::writeCounter (described->kind, *processor, ++n))
            return 4;
        std::printf ("%d\n", n);
        std::fflush (stdout);
    }
}
