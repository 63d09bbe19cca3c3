#pragma once

#include "payload/Manifest.h"

namespace payload
{

/** Reads a manifest's JSON text into a freshly constructed manifest.

    Returns the empty text on success, otherwise a short lower-case diagnostic that the
    window never shows (the unattended install prints it as its reason). Text that is not
    UTF-8, nests deeper than a manifest needs, names keys by the hundred, holds a number
    that does not fit its field or the framework's parser, or a minus sign before anything
    but a digit, is no format 1 manifest and leaves the manifest untouched; a path that
    could lead outside its part, or an item that two of its parts name (findUnsafePath), is
    named in the text. Appends to the manifest's lists and never touches payloadFile or
    payloadOffset, which the loaders fill in.
*/
juce::String parse (const juce::String& text, Manifest& manifest);

/** As parse, also setting payloadFile to the manifest's payload.file as text (where a
    payload folder names its stream file), so that the text is parsed only once. Meaningful
    only when the empty text is returned.
*/
juce::String parse (const juce::String& text, Manifest& manifest, juce::String& payloadFile);

/** What parse returns for a text that is no format 1 manifest. */
constexpr const char* notFormatOneText = "the manifest isn't a format 1 manifest";

} // namespace payload
