// The scale readers: a scale list in the format of the embedded built-in scales, and "UserScales.json", which
// people exchange and edit by hand (read, and rewritten when a scale is saved).

#include "FuzzSupport.h"

#include "InputGate.h"
#include "ScaleController.h"

#include <memory>

namespace
{
using korvel::Scale;

/** What the pages read of every scale of the list. */
void useScale (Scale scale)
{
    juce::ignoreUnused (Scale::intToNote (scale.getRoot()), scale.name.length());

    for (int note = 0; note < 128; ++note)
        juce::ignoreUnused (scale.getDetuneFromMidiNote (note));

    Scale live;
    live.setScale (scale);
    live.setChosenRoot (scale.getRoot() + 5);
    qgfuzz::require (live.tuningValues.size() == (size_t) Scale::numDegrees
                         && live.tuningEnabled.size() == (size_t) Scale::numDegrees
                         && live.notesInScale.size() == (size_t) Scale::numDegrees,
                     "a scale's degree tables do not hold twelve entries");
}

void useScales (korvel::ScaleController& controller)
{
    for (auto& scale : controller.getAvailableScales())
        useScale (scale);
}

/** True when the scale read back sounds and shows as the one saved. */
bool sameScale (Scale saved, Scale readBack)
{
    if (saved.name != readBack.name || saved.getRoot() != readBack.getRoot() || saved.notesInScale != readBack.notesInScale)
        return false;

    for (int note = 0; note < 12; ++note)
        if (std::abs (saved.getDetuneFromMidiNote (note) - readBack.getDetuneFromMidiNote (note)) > 1.0e-3f)
            return false;

    return true;
}

juce::var builtInScales;

void initialise()
{
    builtInScales = korvel::ScaleController::parseBuiltInScales();
}

void tearDown()
{
    builtInScales = juce::var();
}

void runBuiltInFormat (const uint8_t* data, size_t size)
{
    juce::var parsed;
    korvel::InputGate::parseJson (data, size, parsed);
    korvel::ScaleController controller (nullptr);
    controller.loadAvailableScales (parsed, juce::File());
    useScales (controller);
}

int countUserScales (korvel::ScaleController& scales)
{
    int count = 0;
    for (auto& scale : scales.getAvailableScales())
        count += scale.isUserScale ? 1 : 0;
    return count;
}

void runUserFile (const uint8_t* data, size_t size)
{
    const auto folder = qgfuzz::home().getChildFile ("scales");
    folder.deleteRecursively();
    const auto file = qgfuzz::writeInput ("scales/UserScales.json", data, size);

    // The built-in scales come first in the list; only the user's are read from the file.
    auto controller = std::make_unique<korvel::ScaleController> (nullptr);
    controller->loadAvailableScales ({}, file);
    useScales (*controller);

    // Saving a scale rewrites the file: the user's own scales that were readable stay, the new one is read back
    // as it was saved, and an unreadable file is kept beside it.
    // A file of one scale object rather than a list lists nothing, but the save keeps that object.
    juce::var parsed;
    const bool readable = korvel::InputGate::parseJson (data, size, parsed).wasOk();
    const int before = readable && parsed.isArray() ? countUserScales (*controller)
                     : readable && Scale::isReadable (parsed) ? 1
                     : 0;

    const auto scales = controller->getAvailableScales();
    auto toSave = scales.isEmpty() ? Scale (builtInScales[12], false) : scales.getLast();

    const auto saved = controller->saveToFile (file, toSave);
    if (saved.failed())
        return;

    controller->loadAvailableScales ({}, file);
    const auto after = controller->getAvailableScales();

    qgfuzz::require (countUserScales (*controller) == before + 1,
                     "saving a scale changed the number of user scales from " + juce::String (before) + " to "
                         + juce::String (countUserScales (*controller) - 1) + " (plus the new one)");
    qgfuzz::require (sameScale (toSave, after.getLast()), "the saved scale reads back differently");
}
} // namespace

QG_FUZZ_TARGET (scales_builtin, initialise, runBuiltInFormat, tearDown);
QG_FUZZ_TARGET (scales_user, initialise, runUserFile, tearDown);
