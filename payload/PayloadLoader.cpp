#include "payload/PayloadLoader.h"

namespace payload
{
juce::String loadEmbedded (const juce::File& installer, Manifest&) { return "no payload in " + installer.getFileName(); }
juce::String load (const juce::File& folder, Manifest&) { return "no manifest.json in " + folder.getFullPathName(); }
juce::String loadDefault (const juce::String&, Manifest&) { return "no payload"; }
} // namespace payload
