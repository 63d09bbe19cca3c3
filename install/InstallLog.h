#pragma once

#include <juce_core/juce_core.h>

/** The install log: plain text appended to below the user's home folder, one line per
    entry, ended by CR LF. Written only from the install job's thread.
*/
namespace installlog
{

/** "~/.cache/Ombrix Installer.log", with "~" taken from the HOME of this moment. */
juce::File file();

/** The date and time as the header line shows them: "9 Dec 2025 7:05:03pm" (12-hour
    clock, hour 0 as 12am, seconds always shown).
*/
juce::String dateText (juce::Time time);

/** Appends text as one line, ended by CR LF, to logFile, making its folder when missing;
    a control character inside text is written as a visible escape (printable::oneLine).
    A symbolic link at logFile's place is never followed. A line that cannot be written (a
    link there included) is lost without a word: logging never fails an install.
*/
void append (const juce::File& logFile, const juce::String& text);

} // namespace installlog
