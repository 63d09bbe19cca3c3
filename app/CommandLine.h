#pragma once

#include "install/Plan.h"

/** The switches of the installer's command line.

    The framework hands initialise one text: the arguments joined by blanks, each argument
    that holds a blank wrapped in double quotes. It is split into tokens at blanks, tabs and
    line breaks outside double quotes; a switch is a whole token, matched exactly and
    case-sensitively, first occurrence; its value is the next token, whatever that is, and
    the empty text when the switch is the last token. Unknown tokens are ignored.
*/
struct CommandLine
{
    plan::Os os = plan::Os::Linux;
    juce::String payload;       /**< --payload, unquoted; empty when absent */
    juce::String embedded;      /**< --embedded, unquoted; empty when absent */
    bool hasDestRoot = false;
    juce::String destRoot;      /**< --dest-root, unquoted */
    bool mock = false;
    bool hasShots = false;
    juce::String shots;         /**< --shots, unquoted */
    bool autoInstall = false;

    /** Splits the text as initialise receives it. */
    static CommandLine parse (const juce::String& commandLine);

    /** The framework's joining of separate arguments into that text, for tests and tools. */
    static juce::String join (const juce::StringArray& arguments);

    /** A folder or file value as a juce::File: the empty text gives the empty juce::File,
        a leading "~" is the home folder and a relative text is taken against the working
        folder.
    */
    static juce::File fileFrom (const juce::String& value);
};
