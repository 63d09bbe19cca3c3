#pragma once

#include <juce_core/juce_core.h>

namespace payload
{

/** True when the framework's JSON parser cannot safely be given the text: its bytes are not
    UTF-8, objects and arrays nest deeper than a manifest needs, it names keys by the
    hundred, a number's digits overflow where the parser adds them up, or a minus sign stands
    before anything but a digit. Such a text is no format 1 manifest.

    Reads the text once, front to back, the way the parser reads it, in time that grows
    with its length alone.
*/
bool parserCannotTake (const juce::String& text);

} // namespace payload
