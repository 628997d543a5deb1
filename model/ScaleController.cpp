/*
 * Builds the list of scales the user can pick, built-in scales first and then the user's own, and
 * appends scales to the user-scale file. Loading and saving both take an inter-process lock whose
 * name is derived from the file's path, so the processes that share one file take turns. A save
 * reads the file as it is on disk under that lock, can refuse a name already used, copies
 * unreadable content aside, appends the new scale and rewrites the whole file. Only
 * loadAvailableScales changes the in-memory list, so saving needs a reload to show the new scale.
 */
#include "ScaleController.h"
#include "AtomicFileWriter.h"
#include "InputGate.h"

#include <BinaryData.h>

#include <cmath>

namespace korvel
{
namespace
{
// Writes a scale in the form the Scale reader takes. The "root" is the sharp name of the effective
// root (chosen, else default), and "tuning" always has twelve entries. Degree tables shorter than
// twelve count as in scale, enabled and 0 cents. For example, a degree outside the scale gives
// null, an enabled degree at 12.5 cents gives 12.5, and a disabled degree at 30 cents gives 0, so
// it still plays untuned.
juce::var scaleToJson (Scale& scale)
{
    auto object = std::make_unique<juce::DynamicObject>();
    object->setProperty ("name", scale.name);

    // Wrapping keeps intToNote inside 0..11, where it names a note rather than returning empty
    // text.
    object->setProperty ("root", Scale::intToNote (Scale::wrapRoot (scale.getRoot())));

    juce::Array<juce::var> tuning;

    for (size_t d = 0; d < (size_t) Scale::numDegrees; ++d)
    {
        const bool inScale = d < scale.notesInScale.size() ? (bool) scale.notesInScale[d] : true;
        const bool enabled = d < scale.tuningEnabled.size() ? (bool) scale.tuningEnabled[d] : true;
        const auto cents = d < scale.tuningValues.size() ? (double) scale.tuningValues[d] : 0.0;

        // A non-finite detune is also written as 0, like a disabled degree.
        if (! inScale)
            tuning.add (juce::var());                    // null: the reader takes it as outside the scale
        else if (! enabled || cents == 0.0 || ! std::isfinite (cents))
            tuning.add (0.0);                            // also turns a negative zero into 0
        else
            tuning.add (cents);
    }

    object->setProperty ("tuning", tuning);
    // The var takes ownership of the released object.
    return juce::var (object.release());
}

// True for an empty block and for content made only of whitespace and NUL bytes; such a file is
// overwritten without a copy being kept.
bool isBlank (const juce::MemoryBlock& bytes)
{
    for (size_t i = 0; i < bytes.getSize(); ++i)
        if (! juce::CharacterFunctions::isWhitespace ((char) bytes[i]) && bytes[i] != 0)
            return false;
    return true;
}
} // namespace

ScaleController::ScaleController (CommonObjects* objects)
    : commonObjects (objects)
{
}

ScaleController::~ScaleController() = default;

// The list is emptied and its storage freed before each rebuild. When the user file is missing,
// the list holds only built-in scales and onScalesChanged is not called.
void ScaleController::loadAvailableScales (juce::var builtInScales, juce::File userScalesFile)
{
    scales.clearQuick();
    scales.minimiseStorageOverheads();

    if (const auto* builtIn = builtInScales.getArray())
        for (const auto& element : *builtIn)
            if (Scale::isReadable (element))
                scales.add (Scale (element, false));

    if (! userScalesFile.existsAsFile())
        return;

    juce::var parsed;
    juce::Result parseResult = juce::Result::ok();
    {
        // Every writer replaces the file whole with a rename, so a read that waited in vain for the lock (a writer
        // that hangs) still sees a whole file: it goes ahead rather than show none of the user's scales.
        juce::InterProcessLock lock (userScalesLockNameFor (userScalesFile));
        // The lock lives only until the end of this block, so it is released before the scales are
        // built.
        [[maybe_unused]] const bool locked = lock.enter (userScalesLockTimeoutMs);
        parseResult = InputGate::readJsonFile (userScalesFile, parsed);
    }

    // A parse failure, or a top level that is not a list (even a lone scale object), adds no user
    // scales here, whereas append keeps a lone object.
    if (const auto* userList = parseResult.wasOk() ? parsed.getArray() : nullptr)
        for (const auto& element : *userList)
            if (Scale::isReadable (element))
                scales.add (Scale (element, true));

    if (onScalesChanged)
        onScalesChanged();
}

juce::var ScaleController::parseBuiltInScales()
{
    juce::var parsed;
    // The result is not checked; callers use the value only when it is an array.
    InputGate::parseJson (BinaryData::scales_json, (size_t) BinaryData::scales_jsonSize, parsed);
    return parsed;
}

juce::Array<Scale> ScaleController::getAvailableScales()
{
    // Scale's copy constructor drops the chosen root, so every returned scale starts without one.
    return scales;
}

juce::Result ScaleController::writeUserScales (juce::File userScalesFile, const juce::Array<juce::var>& list)
{
    // false asks for multi-line output, and 15 is the largest number of decimal places written for
    // a detune.
    return AtomicFileWriter::writeText (userScalesFile, juce::JSON::toString (juce::var (list), false, 15), "\r\n");
}

juce::String ScaleController::userScalesLockNameFor (const juce::File& userScalesFile)
{
    // The class library makes the lock a file of this name in a folder every user shares.
    return juce::String (userScalesLockName) + "."
         + juce::String::toHexString ((juce::int64) userScalesFile.getFullPathName().hashCode64());
}

juce::Result ScaleController::saveToFile (juce::File userScalesFile, Scale& scale)
{
    // No name check is made, so the flag append sets is discarded.
    bool nameTaken = false;
    return append (userScalesFile, scale, false, nameTaken);
}

juce::Result ScaleController::saveNewScale (juce::File userScalesFile, Scale& scale, bool& nameTaken)
{
    return append (userScalesFile, scale, true, nameTaken);
}

juce::Result ScaleController::append (juce::File userScalesFile, Scale& scale, bool refuseTakenName, bool& nameTaken)
{
    nameTaken = false;

    if (userScalesFile.getFullPathName().isEmpty())
        return juce::Result::fail ("No file to save the scale to");

    // Each entry is read through the Scale constructor so that its name is compared as the reader
    // sees it; the match is exact and case-sensitive.
    const auto nameTakenBy = [&] (const juce::var& scales, bool userScales)
    {
        if (const auto* array = scales.getArray())
            for (const auto& element : *array)
                if (Scale::isReadable (element) && Scale (element, userScales).name == scale.name)
                    return true;
        return false;
    };
    const auto refuse = [&]
    {
        nameTaken = true;
        return juce::Result::fail ("'" + scale.name + "' already exists");
    };

    // The built-in scales come from embedded data, so this check needs no lock.
    if (refuseTakenName && nameTakenBy (parseBuiltInScales(), false))
        return refuse();

    // The app and every plug-in instance in every host write this file; without the lock two of them could
    // each read the old list and one would lose the other's scale.
    juce::InterProcessLock lock (userScalesLockNameFor (userScalesFile));
    // On timeout the file is not touched.
    if (! lock.enter (userScalesLockTimeoutMs))
        return juce::Result::fail ("Another program is writing " + userScalesFile.getFullPathName());

    juce::Array<juce::var> list;
    bool keepUnreadableAside = false;

    if (userScalesFile.existsAsFile())
    {
        juce::MemoryBlock bytes;

        // A failed read returns before anything is kept aside or written.
        if (const auto read = InputGate::readFile (userScalesFile, bytes); read.failed())
            return read;

        juce::var parsed;
        const auto parseResult = InputGate::parseJson (bytes.getData(), bytes.getSize(), parsed);

        if (parseResult.wasOk() && parsed.isArray())
        {
            // Existing entries are copied unchanged, including values that are not scale objects.
            list = *parsed.getArray();
        }
        else if (parseResult.wasOk() && Scale::isReadable (parsed))
        {
            list.add (parsed);
        }
        else
        {
            // Reached on a parse failure or a top-level value that is neither a list nor an
            // object. The list stays empty, so only the built-in names can clash.
            keepUnreadableAside = ! isBlank (bytes);
        }
    }
    else if (! userScalesFile.getParentDirectory().createDirectory())
    {
        return juce::Result::fail ("Could not create the folder " + userScalesFile.getParentDirectory().getFullPathName());
    }

    if (refuseTakenName && nameTakenBy (juce::var (list), true))
        return refuse();

    // The copy is made only after the name check passes, so a refused save leaves no copy behind.
    // A failed copy returns before the write, so the old content survives.
    if (keepUnreadableAside)
        if (const auto kept = InputGate::keepAside (userScalesFile); kept.failed())
            return kept;

    list.add (scaleToJson (scale));
    // The lock is still held during the write and is released when this function returns.
    return writeUserScales (userScalesFile, list);
}
} // namespace korvel
