#pragma once

#include "HostSetupGuide.h"
#include "PluginGuide.h"
#include "QuellgradeGuide.h"

/** The Help page: three illustrated guides, one at a time, chosen by the buttons along the top, and a link to
    the manual installed beside the program. */
class HelpComponent : public korvel::Panel
{
public:
    explicit HelpComponent (korvel::CommonObjects* registry);
    ~HelpComponent() override;

    void resized() override;

    /** Shows guide 0 ("QuellGrade"), 1 ("Plugins") or 2 ("Setup") and underlines its button. */
    void showGuide (int index);

    /** Opens the manual with the desktop's default application; a failure is shown in the message layer. */
    void openManual();

    /** The manual installed beside the program's own binary (the application, or the plug-in's library), or in
        the Resources folder of the VST3 bundle that holds the library. None when the binary's path cannot be
        named as text. */
    static juce::File findManual();

    const juce::String linkText { "More details at the QuellGrade Manual" };
    const juce::File manual;
    korvel::UnderlinedTextButton quellgradeButton, pluginsButton, setupButton;
    QuellgradeGuide quellgradeGuide;
    PluginGuide pluginGuide;
    HostSetupGuide hostSetupGuide;
    juce::Viewport viewport;
    juce::HyperlinkButton manualLink;

    static constexpr const char* manualFileName = "QuellgradeManual.html";

private:
    std::array<korvel::UnderlinedTextButton*, 3> buttons() { return { &quellgradeButton, &pluginsButton, &setupButton }; }
    std::array<HelpGuide*, 3> guides() { return { &quellgradeGuide, &pluginGuide, &hostSetupGuide }; }

    JUCE_DECLARE_WEAK_REFERENCEABLE (HelpComponent)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (HelpComponent)
};
