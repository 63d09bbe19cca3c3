#include "app/CommandLine.h"

namespace
{
/** The token after the first token equal to name: empty when the switch is absent or last. */
juce::String valueOf (const juce::StringArray& tokens, const char* name, bool& present)
{
    auto index = tokens.indexOf (name);
    present = index >= 0;
    return present ? tokens[index + 1] : juce::String();
}

juce::String valueOf (const juce::StringArray& tokens, const char* name)
{
    bool present = false;
    return valueOf (tokens, name, present);
}
} // namespace

CommandLine CommandLine::parse (const juce::String& commandLine)
{
    // Blanks, tabs, CR and LF break tokens; a double-quoted stretch stays in its token,
    // quotes included. Two breaks in a row give an empty token.
    auto tokens = juce::StringArray::fromTokens (commandLine, true);

    CommandLine result;

    bool hasOs = false;
    auto osName = valueOf (tokens, "--os", hasOs);
    if (hasOs)
        result.os = osName == "windows" ? plan::Os::Windows
                  : osName == "linux"   ? plan::Os::Linux
                                        : plan::Os::MacOS;

    result.payload = valueOf (tokens, "--payload").unquoted();
    result.embedded = valueOf (tokens, "--embedded").unquoted();
    result.destRoot = valueOf (tokens, "--dest-root", result.hasDestRoot).unquoted();
    result.shots = valueOf (tokens, "--shots", result.hasShots).unquoted();
    result.mock = tokens.contains ("--mock");
    result.autoInstall = tokens.contains ("--auto");
    return result;
}

juce::String CommandLine::join (const juce::StringArray& arguments)
{
    // The framework's own rule: an argument holding a blank is wrapped in double quotes
    // unless its first non-blank character is already a quote; quoting adds a quote only
    // at an end that lacks one.
    juce::String text;

    for (const auto& argument : arguments)
    {
        const auto withQuotes = argument.containsChar (' ') && ! argument.isQuotedString()
                              ? argument.quoted ('"')
                              : argument;
        text << withQuotes << ' ';
    }

    return text.trim();
}

juce::File CommandLine::fileFrom (const juce::String& value)
{
    // getChildFile takes "/" and "~" texts as they stand, so that a relative text never
    // reaches the juce::File constructor, which would log an assertion.
    if (value.isEmpty())
        return {};

    return juce::File::getCurrentWorkingDirectory().getChildFile (value);
}
