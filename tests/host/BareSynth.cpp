// A VST3 instrument made without the class library: a factory with one instrument class, which it never makes. A
// host that loads it runs its own side of a VST3 load and nothing of a plug-in's; the factory says on standard error
// when it is asked for the instrument, which a host does only after making its host context.
#include <pluginterfaces/base/ipluginbase.h>

#include <cstdio>

using namespace Steinberg;

namespace
{
struct Factory final : public IPluginFactory
{
    tresult PLUGIN_API queryInterface (const TUID, void** object) override
    {
        *object = nullptr;
        return kNoInterface;
    }

    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API getFactoryInfo (PFactoryInfo* info) override
    {
        *info = PFactoryInfo ("Quellgrade tests", "", "", PFactoryInfo::kNoFlags);
        return kResultOk;
    }

    int32 PLUGIN_API countClasses() override { return 1; }

    tresult PLUGIN_API getClassInfo (int32 index, PClassInfo* info) override
    {
        if (index != 0)
            return kInvalidArgument;

        *info = PClassInfo ("QgBareSynthClass", PClassInfo::kManyInstances, "Audio Module Class", "Bare Synth");
        return kResultOk;
    }

    tresult PLUGIN_API createInstance (FIDString, FIDString, void** object) override
    {
        std::fputs ("Bare Synth: instance requested\n", stderr);
        *object = nullptr;
        return kNotImplemented;
    }
};
} // namespace

extern "C" __attribute__ ((visibility ("default"))) IPluginFactory* PLUGIN_API GetPluginFactory()
{
    static Factory factory;
    return &factory;
}
