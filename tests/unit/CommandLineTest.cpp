/*
 * Table-driven tests of CommandLine: parse splits the one text the application receives into
 * switches and values, join builds that text from separate arguments, and fileFrom turns a value
 * into a file. Each join case is also run through the framework's own getCommandLineParameters by
 * pointing juce_argv and juce_argc at the case's arguments for one call, so join must match it
 * exactly. The round-trip cases feed join's output back into parse to show which values come
 * through the framework's quoting.
 */
#include "app/CommandLine.h"

#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

#include <optional>
#include <vector>

namespace juce
{
// The framework keeps the process's arguments here (set by JUCEApplicationBase::main).
extern const char* const* juce_argv;
extern int juce_argc;
} // namespace juce

namespace
{
//==============================================================================
// Splitting the text that initialise receives into switches.

struct ParseCase
{
    const char* name;
    const char* text;
    // Stays Linux when no --os appears; as the table shows, a present --os whose value is not
    // exactly "windows" or "linux", or that has no value, gives MacOS.
    plan::Os os = plan::Os::Linux;
    const char* payload = "";
    const char* embedded = "";
    std::optional<const char*> destRoot = std::nullopt;  // nullopt: switch absent
    bool mock = false;
    // Like destRoot: nullopt means no --shots, and "" means the switch with an empty or missing
    // value.
    std::optional<const char*> shots = std::nullopt;
    bool autoInstall = false;
};

// A value-taking switch takes the next token and the first occurrence wins. Blanks, tabs, line
// feeds and carriage returns separate tokens, so "\r\n" leaves an empty token between them.
// Switches are matched as whole tokens before quotes come off, and anywhere, even where an earlier
// switch took them as its value, as in payloadSwallowsAuto and osValueIsNextSwitch.
const std::vector<ParseCase> parseCases = {
    { "nothing", "" },
    { "osWindows", "--os windows", plan::Os::Windows },
    { "osLinux", "--os linux", plan::Os::Linux },
    { "osLinuxCapitalised", "--os Linux", plan::Os::MacOS },
    { "osOtherWord", "--os macos", plan::Os::MacOS },
    { "osLastToken", "--auto --os", plan::Os::MacOS, "", "", std::nullopt, false, std::nullopt, true },
    { "osNotUnquoted", "--os \"windows\"", plan::Os::MacOS },
    { "osFirstWins", "--os windows --os linux", plan::Os::Windows },
    { "osValueIsNextSwitch", "--os --mock", plan::Os::MacOS, "", "", std::nullopt, true },
    { "payloadThenAuto", "--payload /p --auto", plan::Os::Linux, "/p", "", std::nullopt, false, std::nullopt, true },
    { "payloadSwallowsAuto", "--payload --auto", plan::Os::Linux, "--auto", "", std::nullopt, false, std::nullopt, true },
    { "payloadFirstWins", "--payload /one --payload /two", plan::Os::Linux, "/one" },
    { "payloadLastToken", "--mock --payload", plan::Os::Linux, "", "", std::nullopt, true },
    { "embeddedAndPayload", "--payload /p --embedded /e", plan::Os::Linux, "/p", "/e" },
    { "doubleQuotesRemoved", "--payload \"/a b/c\"", plan::Os::Linux, "/a b/c" },
    { "singleQuotesRemoved", "--embedded '/a/b'", plan::Os::Linux, "", "/a/b" },
    { "leadingQuoteAlone", "--payload \"/a/b", plan::Os::Linux, "/a/b" },
    { "trailingQuoteAloneKept", "--payload /a/b\"", plan::Os::Linux, "/a/b\"" },
    { "quoteInsideKept", "--payload \"/a b\"/c", plan::Os::Linux, "/a b\"/c" },
    { "emptyQuotes", "--embedded \"\" --auto", plan::Os::Linux, "", "", std::nullopt, false, std::nullopt, true },
    { "singleQuotedBlankSplits", "--payload '/a b'", plan::Os::Linux, "/a" },
    { "unclosedQuoteRunsToTheEnd", "--payload \" --auto", plan::Os::Linux, " --auto" },
    { "destRoot", "--dest-root /tmp/t", plan::Os::Linux, "", "", "/tmp/t" },
    { "destRootQuoted", "--dest-root '/tmp/t u'", plan::Os::Linux, "", "", "/tmp/t" },
    { "destRootLastToken", "--auto --dest-root", plan::Os::Linux, "", "", "", false, std::nullopt, true },
    { "shotsAndAuto", "--auto --shots /s", plan::Os::Linux, "", "", std::nullopt, false, "/s", true },
    { "shotsLastToken", "--shots", plan::Os::Linux, "", "", std::nullopt, false, "" },
    { "shotsEmptyArgument", "--shots  --auto", plan::Os::Linux, "", "", std::nullopt, false, "", true },
    { "shotsQuoted", "--shots \"/s t\"", plan::Os::Linux, "", "", std::nullopt, false, "/s t" },
    { "mockAnywhere", "x --mock y", plan::Os::Linux, "", "", std::nullopt, true },
    { "tabsSeparate", "--payload\t/x\t--auto", plan::Os::Linux, "/x", "", std::nullopt, false, std::nullopt, true },
    { "lineFeedSeparates", "--dest-root\n/x", plan::Os::Linux, "", "", "/x" },
    { "crLfLeavesAnEmptyValue", "--dest-root\r\n/x", plan::Os::Linux, "", "", "" },
    { "blankInsideQuotesDoesNotSplit", "--payload \"/a --auto\"", plan::Os::Linux, "/a --auto" },
    { "switchesAreCaseSensitive", "--AUTO --Mock --Payload /x --OS windows --Shots /s", plan::Os::Linux },
    { "switchIsAWholeToken", "--payload=/x --autox -auto \"--auto\"", plan::Os::Linux },
    { "everything", "--os linux --embedded /e --payload /p --dest-root /d --mock --shots /s --auto",
      plan::Os::Linux, "/p", "/e", "/d", true, "/s", true },
};

// Names a failing case by its name alone in the test output, instead of gtest printing the
// struct's bytes.
void PrintTo (const ParseCase& c, std::ostream* os) { *os << c.name; }

class CommandLineParse : public ::testing::TestWithParam<ParseCase> {};

TEST_P (CommandLineParse, Switches)
{
    const auto& c = GetParam();
    // Only double quotes keep blanks inside one token. A token that starts with either quote loses
    // it, and loses a closing quote only when it also began with one, so '/a b' yields /a and an
    // unclosed double quote runs to the end of the text.
    const auto line = CommandLine::parse (c.text);

    EXPECT_EQ (line.os, c.os);
    EXPECT_EQ (line.payload, juce::String (c.payload));
    EXPECT_EQ (line.embedded, juce::String (c.embedded));
    // hasDestRoot tells an absent switch from one given with no value, since both leave destRoot
    // empty.
    EXPECT_EQ (line.hasDestRoot, c.destRoot.has_value());
    EXPECT_EQ (line.destRoot, juce::String (c.destRoot.value_or ("")));
    EXPECT_EQ (line.mock, c.mock);
    EXPECT_EQ (line.hasShots, c.shots.has_value());
    EXPECT_EQ (line.shots, juce::String (c.shots.value_or ("")));
    EXPECT_EQ (line.autoInstall, c.autoInstall);
}

// Each row's name becomes the test's name, so names in the table must be unique and made of
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P (Table, CommandLineParse, ::testing::ValuesIn (parseCases),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// Joining separate arguments into that text, as the framework does.

struct JoinCase
{
    const char* name;
    std::vector<const char*> arguments;
    const char* text;
};

// join separates arguments with one blank and trims the whole text. An argument holding a blank is
// double-quoted unless it already starts with a quote after any leading whitespace, and a quote
// already at one end is not added again. Tabs cause no quoting, and empty arguments leave doubled
// blanks inside but vanish at the ends.
const std::vector<JoinCase> joinCases = {
    { "none", {}, "" },
    { "one", { "--auto" }, "--auto" },
    { "blankGetsQuoted", { "--payload", "/a b" }, "--payload \"/a b\"" },
    { "singleQuotedStaysAsItIs", { "--payload", "'/a b'" }, "--payload '/a b'" },
    { "leadingDoubleQuoteStays", { "--payload", "\"/a b" }, "--payload \"/a b" },
    { "trailingQuoteNotDoubled", { "--payload", "/a b\"" }, "--payload \"/a b\"" },
    { "quoteAfterLeadingBlank", { " '/a b" }, "'/a b" },
    { "leadingBlankGetsQuoted", { " --auto" }, "\" --auto\"" },
    { "tabIsNoBlank", { "--payload", "/a\tb" }, "--payload /a\tb" },
    { "emptyArgumentInside", { "--shots", "", "--auto" }, "--shots  --auto" },
    { "emptyArgumentFirst", { "", "--auto" }, "--auto" },
    { "emptyArgumentLast", { "--shots", "" }, "--shots" },
    { "trailingWhitespaceTrimmed", { "--auto", "\t" }, "--auto" },
};

void PrintTo (const JoinCase& c, std::ostream* os) { *os << c.name; }

class CommandLineJoin : public ::testing::TestWithParam<JoinCase> {};

TEST_P (CommandLineJoin, MatchesTheFrameworksText)
{
    const auto& c = GetParam();
    juce::StringArray arguments;
    for (auto* a : c.arguments)
        arguments.add (juce::CharPointer_UTF8 (a));

    // CharPointer_UTF8 makes both sides read their bytes as UTF-8 rather than as plain ASCII.
    EXPECT_EQ (CommandLine::join (arguments), juce::String (juce::CharPointer_UTF8 (c.text)));

    // The framework's own joining of the process's arguments gives the same text.
    std::vector<const char*> argv { "ombrix-installer" };
    argv.insert (argv.end(), c.arguments.begin(), c.arguments.end());
    const auto savedArgv = juce::juce_argv;
    const auto savedArgc = juce::juce_argc;
    // The globals point into a local vector only for this one call and are restored straight
    // after, so later code sees the real arguments and keeps no pointer into the vector.
    juce::juce_argv = argv.data();
    juce::juce_argc = (int) argv.size();
    const auto framework = juce::JUCEApplicationBase::getCommandLineParameters();
    juce::juce_argv = savedArgv;
    juce::juce_argc = savedArgc;

    EXPECT_EQ (framework, CommandLine::join (arguments));
}

INSTANTIATE_TEST_SUITE_P (Table, CommandLineJoin, ::testing::ValuesIn (joinCases),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// From separate arguments to a value: the framework's quotes come off again.

struct RoundTripCase
{
    const char* name;
    std::vector<const char*> arguments;
    const char* payload;
    bool autoInstall;
};

// singleQuotedWithBlank loses everything after the blank: join leaves a single-quoted argument
// alone and parse splits it there. blankBeforeSwitch sets neither, since the quoted token "
// --auto" is no switch.
const std::vector<RoundTripCase> roundTripCases = {
    { "folderWithBlanks", { "--payload", "/tmp/my payload/x y", "--auto" }, "/tmp/my payload/x y", true },
    { "apostropheInside", { "--payload", "/tmp/it's here" }, "/tmp/it's here", false },
    { "singleQuotedWithBlank", { "--payload", "'/a b'", "--auto" }, "/a", true },
    { "emptyValue", { "--payload", "", "--auto" }, "", true },
    { "emptyValueLast", { "--auto", "--payload", "" }, "", true },
    { "valueIsTheNextSwitch", { "--payload", "--auto" }, "--auto", true },
    { "blankBeforeSwitch", { " --auto" }, "", false },
};

void PrintTo (const RoundTripCase& c, std::ostream* os) { *os << c.name; }

class CommandLineRoundTrip : public ::testing::TestWithParam<RoundTripCase> {};

TEST_P (CommandLineRoundTrip, ArgumentsToSwitches)
{
    const auto& c = GetParam();
    juce::StringArray arguments;
    for (auto* a : c.arguments)
        arguments.add (juce::CharPointer_UTF8 (a));

    // As the application sees values passed as separate arguments: joined by the framework's rule,
    // then parsed.
    const auto line = CommandLine::parse (CommandLine::join (arguments));
    EXPECT_EQ (line.payload, juce::String (juce::CharPointer_UTF8 (c.payload)));
    EXPECT_EQ (line.autoInstall, c.autoInstall);
}

INSTANTIATE_TEST_SUITE_P (Table, CommandLineRoundTrip, ::testing::ValuesIn (roundTripCases),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
TEST (CommandLineFile, ValuesBecomeFilesAsTheFrameworkMakesThem)
{
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto cwd = juce::File::getCurrentWorkingDirectory();

    // The empty text gives the default File, not the working folder.
    EXPECT_EQ (CommandLine::fileFrom (""), juce::File());
    // A trailing slash is dropped.
    EXPECT_EQ (CommandLine::fileFrom ("/tmp/a b/"), juce::File ("/tmp/a b"));
    // A leading ~ stands for the home folder. Any other relative text, even one that looks like a
    // switch, is taken below the working folder, and .. climbs out of it.
    EXPECT_EQ (CommandLine::fileFrom ("~"), home);
    EXPECT_EQ (CommandLine::fileFrom ("~/x/y"), home.getChildFile ("x/y"));
    EXPECT_EQ (CommandLine::fileFrom ("rel/x"), cwd.getChildFile ("rel").getChildFile ("x"));
    EXPECT_EQ (CommandLine::fileFrom ("--auto"), cwd.getChildFile ("--auto"));
    EXPECT_EQ (CommandLine::fileFrom ("../up"), cwd.getParentDirectory().getChildFile ("up"));
}

} // namespace
