// The built LV2 bundle as the LV2 tools read it: the validator finds nothing but what JUCE 7.0.5 itself writes
// into every bundle, and a host lists the plug-in as a MIDI plug-in with sane metadata.
#include <juce_core/juce_core.h>
#include <gtest/gtest.h>

namespace
{
// The bundle path comes from the build definition QG_FILTER_LV2, so both tests read the bundle the
// build produced.
const juce::File bundle = juce::File (QG_FILTER_LV2);
// lv2info is asked about this URI, and the known <URI:Program> errors below spell it out in full.
const juce::String uri = "https://korv.el/plugins/quellgrade-filter";

// Reads stdout and stderr together until the child closes them, then waits at most 60 s for it to
// end; a command that cannot start yields a message instead of output, which the callers' content
// checks then reject.
juce::String run (const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return "could not start " + command[0];
    auto output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    return output;
}

// One validator error: its message and the subject, predicate and object of the statement it
// names, any of which stay empty when the validator printed fewer lines.
struct ValidatorError
{
    juce::String message, subject, predicate, object;
    juce::String describe() const { return message + " | " + subject + " | " + predicate + " | " + object; }
};

/** Each "error: ..." line of the validator, with the statement it names on the indented lines after it. */
std::vector<ValidatorError> parseErrors (const juce::String& output)
{
    // Indented lines gather in statement until flush hands its first three to the last error, and
    // only if that error has no subject yet; a StringArray read past its end gives an empty
    // string, so a short statement leaves the later fields empty.
    std::vector<ValidatorError> errors;
    juce::StringArray statement;
    const auto flush = [&]
    {
        if (! errors.empty() && errors.back().subject.isEmpty())
        {
            errors.back().subject = statement[0];
            errors.back().predicate = statement[1];
            errors.back().object = statement[2];
        }
        statement.clear();
    };
    // For "error: Use of undefined property" followed by three indented lines and then an
    // unindented line, the unindented line flushes them into subject, predicate and object; empty
    // lines neither add nor flush.
    for (auto& line : juce::StringArray::fromLines (output))
    {
        if (line.startsWith ("error: "))
        {
            flush();
            errors.push_back ({ line.fromFirstOccurrenceOf ("error: ", false, false).trim(), {}, {}, {} });
        }
        else if (line.startsWithChar (' ') && line.trim().isNotEmpty())
        {
            statement.add (line.trim());
        }
        else if (! line.startsWithChar (' ') && line.isNotEmpty())
        {
            flush();
        }
    }
    // The last error's statement may run to the end of the output, with no unindented line to
    // flush it.
    flush();
    return errors;
}

/** What JUCE 7.0.5 writes into every bundle and the validator rejects; nothing of it comes from this project. */
struct KnownJuceError
{
    const char* message;
    const char* predicate;
    const char* object; // empty: any
    const char* cause;
};

// Matched on message and predicate, and on object only where one is given; the subject is never
// compared, so each entry covers every parameter, port or program it occurs for.
const KnownJuceError knownJuceErrors[] {
    { "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/ext/port-groups#group", "",
      "dsp.ttl puts every parameter (an lv2:Parameter, not a port) into a port group" },
    { "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/lv2core#portProperty",
      "http://lv2plug.in/ns/lv2core#enumeration", "dsp.ttl gives each on/off parameter the port property lv2:enumeration" },
    { "Subject not in domain <http://lv2plug.in/ns/lv2core#Port>", "http://lv2plug.in/ns/lv2core#portProperty",
      "http://lv2plug.in/ns/lv2core#toggled", "dsp.ttl gives each on/off parameter the port property lv2:toggled" },
    { "Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#maintainer", "",
      "dsp.ttl names a maintainer without typing the plug-in as a doap:Project" },
    { "Subject not in domain <http://usefulinc.com/ns/doap#Project>", "http://usefulinc.com/ns/doap#release", "",
      "dsp.ttl names a release without typing the plug-in as a doap:Project" },
    { "Object not in range <http://lv2plug.in/ns/lv2core#ExtensionData>", "http://lv2plug.in/ns/lv2core#extensionData",
      "http://lv2plug.in/ns/extensions/ui#noUserResize", "ui.ttl lists the feature ui:noUserResize as extension data" },
    { "Object not in range <http://lv2plug.in/ns/lv2core#Feature>", "http://lv2plug.in/ns/lv2core#optionalFeature",
      "http://lv2plug.in/ns/ext/options#interface", "ui.ttl lists the extension data opts:interface as a feature" },
    { "Use of undefined property", "https://korv.el/plugins/quellgrade-filter:Program", "",
      "manifest.ttl keys each program's preset state with <URI:Program>, which nothing defines" },
    { "Property <https://korv.el/plugins/quellgrade-filter:Program> has no label", "https://korv.el/plugins/quellgrade-filter:Program", "",
      "the same <URI:Program> key has no label" },
};

// The first table entry that matches, or null when the error is not one of them.
const KnownJuceError* knownCause (const ValidatorError& e)
{
    for (auto& known : knownJuceErrors)
        if (e.message == known.message && e.predicate == known.predicate
            && (juce::String (known.object).isEmpty() || e.object == known.object))
            return &known;
    return nullptr;
}
} // namespace

TEST (Lv2Bundle, ValidatorFindsOnlyWhatJuceWritesIntoEveryBundle)
{
    ASSERT_TRUE (bundle.isDirectory()) << bundle.getFullPathName();
    ASSERT_TRUE (juce::File ("/usr/bin/lv2_validate").existsAsFile()) << "run ./scripts/setup (lv2-dev, sordi)";

    // The three files are passed to the validator by name.
    juce::StringArray command { "lv2_validate" };
    for (auto* name : { "manifest.ttl", "dsp.ttl", "ui.ttl" })
        command.add (bundle.getChildFile (name).getFullPathName());
    const auto output = run (command);
    // The validator prints "Found " when it has run, while a start failure from run has no such
    // text, so this tells a missing tool apart from a clean result.
    ASSERT_TRUE (output.contains ("Found ")) << output;

    const auto errors = parseErrors (output);
    // Errors are counted per known cause, and an unknown error fails the test on its own line.
    std::map<juce::String, int> causes;
    for (auto& e : errors)
    {
        if (auto* known = knownCause (e))
            ++causes[known->cause];
        else
            ADD_FAILURE() << "not from JUCE's own description: " << e.describe();
    }
    for (auto& [cause, count] : causes)
        std::cout << count << " x " << cause << "\n";

    // The counts tie each kind to what this plug-in has: 25 parameters, 12 of them on/off, one program.
    EXPECT_EQ (causes["dsp.ttl puts every parameter (an lv2:Parameter, not a port) into a port group"], 25);
    // Only the toggled count is checked; the enumeration entry comes from the same on/off
    // parameters.
    EXPECT_EQ (causes["dsp.ttl gives each on/off parameter the port property lv2:toggled"], 12);
    // 55 is 25 port-group errors, 12 enumeration and 12 toggled errors, plus one each of the six
    // other kinds.
    EXPECT_EQ ((int) errors.size(), 55) << output.getLastCharacters (300);
}

TEST (Lv2Bundle, HostsListAMidiPluginWithItsMakerAndANamedPreset)
{
    // The LV2_PATH on the next line puts the build folder first and keeps the system bundles that
    // define the plug-in classes.
    ASSERT_TRUE (juce::File ("/usr/bin/lv2info").existsAsFile()) << "run ./scripts/setup (lilv-utils)";
    // The LV2 specification bundles name the classes; the build folder holds ours.
    const auto info = run ({ "env", "LV2_PATH=" + bundle.getParentDirectory().getFullPathName() + ":/usr/lib/lv2", "lv2info", uri });

    // lv2info aligns its values in a column, so the spaces after each label must match exactly.
    EXPECT_TRUE (info.contains ("Name:              QuellGrade Filter")) << info;
    // On failure, only the part before the port list is shown.
    EXPECT_TRUE (info.contains ("Class:             MIDI Plugin")) << info.upToFirstOccurrenceOf ("Port 0", false, false);
    EXPECT_TRUE (info.contains ("Author:            Korv.el"));
    EXPECT_TRUE (info.contains ("Author Homepage:   https://korv.el/"));
    EXPECT_FALSE (info.contains ("Author Email")) << "the bundle has no e-mail to give, and must not give a file instead";

    // One line per preset after the header, up to the empty line; an unnamed preset is a line of blanks.
    const auto lines = juce::StringArray::fromLines (info.fromFirstOccurrenceOf ("Presets:", false, false));
    juce::StringArray names;
    for (int i = 1; i < lines.size() && lines[i].isNotEmpty(); ++i)
        names.add (lines[i].trim());
    // Exactly one preset, with this name; a blank line would trim to an empty name and fail here.
    EXPECT_EQ (names, juce::StringArray { "QuellGrade Filter" }) << names.joinIntoString ("|");
}
