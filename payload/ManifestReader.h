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
    could lead outside its part (findUnsafePath) is named in the text. Appends to the
    manifest's lists and never touches payloadFile or payloadOffset, which the loaders fill
    in.
*/
juce::String parse (const juce::String& text, Manifest& manifest);

} // namespace payload
