#include "payload/ManifestReader.h"

namespace payload
{
juce::String parse (const juce::String&, Manifest&) { return "the manifest isn't a format 1 manifest"; }
} // namespace payload
