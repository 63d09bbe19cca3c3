#pragma once

#include <juce_core/juce_core.h>

namespace payload
{

/** True when the framework's JSON parser cannot safely be given the text: its bytes are not
    UTF-8, objects and arrays nest deeper than a manifest needs, it names keys by the
    hundred, a number's digits overflow where the parser adds them up, a minus sign stands
    before anything but a digit, or it holds more values (counted by what loading them
    takes in memory) than any manifest that the packer writes up to the loaders' longest
    length. The bound is near what the packer writes: its densest entry (an empty folder
    that is the one-letter item of a one-letter part) counts 99.96 % of the bound's share of
    that entry's length, and a manifest of the longest length filled with the densest
    entries that repeat (empty folders in one item) 92.6 % of the bound. Such a text is no
    format 1 manifest.

    Reads the text once, front to back, the way the parser reads it, in time that grows
    with its length alone.
*/
bool parserCannotTake (const juce::String& text);

} // namespace payload
