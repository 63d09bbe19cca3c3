#pragma once

#include "payload/Manifest.h"

namespace payload
{

/** Reads a manifest's JSON text into a freshly constructed manifest.

    Returns the empty text on success, otherwise a short lower-case diagnostic that is
    never shown to the user. Appends to the manifest's lists and never touches
    payloadFile or payloadOffset, which the loaders fill in.
*/
juce::String parse (const juce::String& text, Manifest& manifest);

} // namespace payload
