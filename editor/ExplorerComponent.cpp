#include "ExplorerComponent.h"

#include <Definitions.h>

ExplorerComponent::ExplorerComponent (korvel::CommonObjects* registry)
    : korvel::Panel (registry, false),
      list (registry),
      liveScale (registry)
{
    addAndMakeVisible (list);

    list.onScaleChosen = [this] (korvel::Scale& scale)
    {
        // The chosen root is the user's and stays; everything else of the scale is written.
        liveScale.setScale (scale);
    };

    addParameter (modules::MODULE_SCALE, params::CHOSEN_SCALE, [this] (juce::var value, bool)
    {
        // The list may be rebuilt by the same change that names the scale (a save): the highlight is looked for
        // once that has happened.
        juce::WeakReference<ExplorerComponent> weak (this);
        const auto name = value.toString();
        juce::MessageManager::callAsync ([weak, name]
        {
            if (auto* self = weak.get())
                self->list.showCurrentScale (name);
        });
    });
}

ExplorerComponent::~ExplorerComponent() = default;

void ExplorerComponent::resized()
{
    const int x = (int) (getWidth() * 0.075 + 5.0);
    const int y = (int) (getHeight() * 0.05 + 5.0);
    list.setBounds (x, y, juce::jmax (getWidth() - 2 * x, 0), juce::jmax (getHeight() - 2 * y, 0));
}

void ExplorerComponent::visibilityChanged()
{
    // Other programs (the app, plug-in instances in hosts) may have saved or deleted scales since the list was read.
    if (isVisible())
        list.reloadScales();
}
