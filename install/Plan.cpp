#include "install/Plan.h"

namespace plan
{
const juce::String productName ("Ombrix");
const juce::String version ("1.0.0");
juce::String Part::fullPath (Os os) const { return folder + (os == Os::Windows ? "\\" : "/") + item; }
std::vector<Part> parts (Os) { return {}; }
juce::StringArray mockFiles (const Part&) { return {}; }
} // namespace plan
