#include "app/CommandLine.h"

CommandLine CommandLine::parse (const juce::String&) { return {}; }
juce::String CommandLine::join (const juce::StringArray& arguments) { return arguments.joinIntoString (" "); }
