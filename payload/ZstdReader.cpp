#include "payload/ZstdReader.h"

namespace payload
{
ZstdReader::ZstdReader (const juce::File& file, juce::int64, juce::int64 length) : input (file), remaining (length) {}
ZstdReader::~ZstdReader() = default;
bool ZstdReader::read (juce::int64, juce::OutputStream*, const std::function<void (long long)>&) { return false; }
bool ZstdReader::fill() { return false; }
} // namespace payload
