#pragma once

#include <juce_core/juce_core.h>

/** Texts that may come from an installer file (a path it lists, its version, a loader's
    reason) as they go to the terminal or into the install log.
*/
namespace printable
{

/** The text as one line that a terminal shows as it stands: every control character but the
    tab (U+0001 to U+001F, U+007F, and U+0080 to U+009F) is written as a visible escape,
    "\x" and two upper-case hexadecimal digits below U+0080 ("\x1B" for ESC, "\x0A" for a
    line feed), "\u" and four above ("\u009B"). Everything else is kept as it is, so that no
    text can move the cursor, clear a line or begin a line of its own.
*/
juce::String oneLine (const juce::String& text);

} // namespace printable
