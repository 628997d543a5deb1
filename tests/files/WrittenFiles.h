#pragma once

// The files the system writes, each with a counter kept in its content, for the kill test and its child. The
// child rewrites one file again and again with the counter one higher each time; the reader gets the counter back
// through the same readers the system uses, or -1 when what is there does not parse.

#include "AtomicFileWriter.h"
#include "InputGate.h"
#include "MidiHostPluginAudioProcessor.h"
#include "ParameterStateXml.h"
#include "Presets.h"
#include "RealFolders.h"
#include "ScaleController.h"

namespace writtenfiles
{
enum class Kind { userScales, pluginList, preset, properties };

struct Described
{
    Kind kind;
    const char* name;
};

inline constexpr Described allKinds[] = { { Kind::userScales, "UserScales.json" },
                                          { Kind::pluginList, "PluginList" },
                                          { Kind::preset, "preset" },
                                          { Kind::properties, "application properties" } };

inline juce::File presetFile() { return korvel::getPresetFolder().getChildFile ("Kill test.quellgrade"); }

inline juce::File fileOf (Kind kind)
{
    switch (kind)
    {
        case Kind::userScales: return korvel::getUserScalesFile();
        case Kind::pluginList: return MidiHostPluginAudioProcessor::getPluginListFile();
        case Kind::preset:     return presetFile();
        case Kind::properties: return korvel::getApplicationPropertiesFile();
    }
    return {};
}

inline const juce::String pluginPrefix ("Kill test ");

inline juce::PluginDescription pluginNumber (int n)
{
    juce::PluginDescription d;
    d.name = d.descriptiveName = pluginPrefix + juce::String (n);
    d.pluginFormatName = "VST3";
    d.category = "Instrument";
    d.manufacturerName = "Quellgrade Tests";
    d.version = "1.0.0";
    d.fileOrIdentifier = "/usr/lib/vst3/kill-test-" + juce::String (n) + ".vst3";
    d.uniqueId = d.deprecatedUid = n;
    d.isInstrument = true;
    d.numOutputChannels = 2;
    return d;
}

/** The counter the file holds: 0 when there is no file or an empty one, -1 when the file does not parse or does not hold a
    consistent content. */
inline int readCounter (Kind kind)
{
    // The processor leaves an empty "PluginList" where there was none. An empty file after a write does not pass
    // for the old content, whose counter is higher.
    const auto file = fileOf (kind);
    if (! file.exists() || file.getSize() == 0)
        return 0;

    switch (kind)
    {
        case Kind::userScales:
        {
            juce::var parsed;
            if (korvel::InputGate::readJsonFile (file, parsed).failed() || ! parsed.isArray())
                return -1;
            korvel::ScaleController controller (nullptr);
            controller.loadAvailableScales (juce::var (juce::Array<juce::var>()), file);
            const auto scales = controller.getAvailableScales();
            if (scales.size() != parsed.size())
                return -1;
            for (int i = 0; i < scales.size(); ++i)
                if (scales[i].name != "Scale " + juce::String (i + 1))
                    return -1;
            return scales.size();
        }
        case Kind::pluginList:
        {
            const auto xml = korvel::InputGate::readXmlFile (file);
            if (xml == nullptr || ! xml->hasTagName ("KNOWNPLUGINS"))
                return -1;
            juce::KnownPluginList list;
            list.recreateFromXml (*xml);
            int count = 0;
            for (auto& type : list.getTypes())
                if (type.name.startsWith (pluginPrefix))
                    ++count;
            for (int n = 1; n <= count; ++n)
                if (list.getTypeForFile (pluginNumber (n).fileOrIdentifier) == nullptr)
                    return -1;
            return count;
        }
        case Kind::preset:
        {
            juce::MemoryBlock bytes;
            if (korvel::InputGate::readFile (file, bytes).failed())
                return -1;
            const auto root = korvel::ParameterStateXml::parseText (bytes);
            if (root == nullptr || ! korvel::ParameterStateXml::isParameterState (*root)
                || root->getChildByName ("FILTERGRAPH") == nullptr)
                return -1;
            return root->getStringAttribute ("PRESET_NAME").getIntValue();
        }
        case Kind::properties:
        {
            const auto xml = korvel::InputGate::readXmlFile (file);
            if (xml == nullptr || ! xml->hasTagName ("PROPERTIES"))
                return -1;
            juce::PropertiesFile properties (korvel::getApplicationPropertiesOptions());
            return properties.getValue ("killTestPadding").length() == 20000 ? properties.getIntValue ("killTestCounter") : -1;
        }
    }
    return -1;
}

/** Writes the file's content for counter n with the system's own writer for it. */
inline bool writeCounter (Kind kind, MidiHostPluginAudioProcessor& processor, int n)
{
    switch (kind)
    {
        case Kind::userScales:
        {
            korvel::Scale scale;
            scale.name = "Scale " + juce::String (n);
            scale.tuningValues[(size_t) (n % 12)] = (float) (n % 100);
            return processor.scaleController.saveToFile (korvel::getUserScalesFile(), scale).wasOk();
        }
        case Kind::pluginList:
            // The processor writes its list file whenever the list tells it of a change.
            processor.knownPluginList.addType (pluginNumber (n));
            processor.knownPluginList.dispatchPendingMessages();
            return true; // a failed write leaves the old content, which the parent sees
        case Kind::preset:
            processor.parameters.currParameters.setProperty ("PRESET_NAME", n, nullptr);
            return Presets::write (processor, presetFile()).wasOk();
        case Kind::properties:
        {
            auto* settings = processor.applicationProperties->getUserSettings();
            settings->setValue ("killTestPadding", juce::String::repeatedString ("0123456789", 2000));
            settings->setValue ("killTestCounter", n);
            return settings->saveIfNeeded();
        }
    }
    return false;
}
} // namespace writtenfiles
