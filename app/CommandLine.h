#pragma once

#include "install/Plan.h"

/** The switches of the installer's command line.

    The framework hands initialise one text: the arguments joined by blanks, each argument
    that holds a blank wrapped in double quotes. It is split into tokens at blanks outside
    double quotes; a switch is a whole token, matched exactly, first occurrence; its value
    is the next token, whatever that is.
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
};
