#pragma once

#include <korvel_juce_gui/korvel_juce_gui.h>

/**
    The page on which the user chooses the hosted instrument: manufacturers on the left, their instruments on the
    right, one row per plug-in and format. "Select" replaces the graph's instrument node and closes the page;
    "No Plugin" removes the instrument and leaves the page open. The lists are a snapshot of the known-plug-in
    list taken when the page is built.
*/
class PluginSelectorComponent : public korvel::BaseComponent
{
public:
    /** A row of the plug-in list with the type it stands for, so picking never has to parse the text back. */
    struct PluginRow
    {
        juce::String text;
        juce::PluginDescription description;
    };

    explicit PluginSelectorComponent (korvel::CommonObjects* registry);
    ~PluginSelectorComponent() override = default;

    /** Refills the plug-in list with the instruments of one manufacturer. */
    void updatePlugins (const juce::String& manufacturer);

    void manufacturerChosen (int row);

    /** Replaces the instrument by the chosen row's type, when the live list still trusts that type. */
    void pickSelected();

    /** Removes the instrument. */
    void removePlugin();

    void paint (juce::Graphics& g) override;
    void resized() override;

    static juce::String rowTextFor (const juce::PluginDescription& description);

    korvel::ListBox manufacturerList;
    korvel::ListBox pluginList;
    korvel::Label pluginLabel;
    korvel::TextButton selectButton;
    korvel::TextButton noPluginButton;

    juce::Array<juce::PluginDescription> allTypes;
    juce::Array<juce::PluginDescription> manufacturerTypes;
    std::vector<PluginRow> pluginRows;

private:
    void showMessage (const juce::String& text, int seconds);

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (PluginSelectorComponent)
};
