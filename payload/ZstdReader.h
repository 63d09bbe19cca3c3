#pragma once

#include <juce_core/juce_core.h>

#include <functional>

#include <zstd.h>

namespace payload
{

/** Streams the decoded bytes of one byte range of a file that holds zstd frames.

    Made, used and destroyed by one function on the install job's thread. Three outcomes
    are told apart: damaged data and a refused write each leave their own text in `error`;
    a range that runs out leaves `error` empty.
*/
struct ZstdReader
{
    ZstdReader (const juce::File& file, juce::int64 offset, juce::int64 length);
    ~ZstdReader();

    /** Hands the next count decoded bytes to out, or skips them when out is null, calling
        progress with the size of every piece handed out. True when all count bytes went.
    */
    bool read (juce::int64 count, juce::OutputStream* out, const std::function<void (long long)>& progress);

    /** Drops what is left in outBuffer and decodes the next non-empty piece into it.
        True when there was such a piece. Call only when outPos equals outSize.
    */
    bool fill();

    juce::String error;
    juce::FileInputStream input;
    ZSTD_DStream* dstream = nullptr;
    juce::MemoryBlock inBuffer;
    juce::MemoryBlock outBuffer;
    juce::uint64 inPos = 0;
    juce::uint64 inSize = 0;
    juce::uint64 outPos = 0;
    juce::uint64 outSize = 0;
    juce::int64 remaining = 0;

    JUCE_DECLARE_NON_COPYABLE (ZstdReader)
};

} // namespace payload
