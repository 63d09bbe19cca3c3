#pragma once

#include <juce_core/juce_core.h>

#include <string>

/** How a test frame is compressed. */
struct FrameOptions
{
    int level = 3;
    bool checksum = true;       /**< a 32-bit content checksum at the end of the frame */
    bool contentSize = false;   /**< the decoded size in the frame header */
    int windowLog = 0;          /**< 0 lets the level choose */
};

/** One complete zstd frame holding data, made with libzstd's streaming compressor. */
std::string zstdFrame (const std::string& data, const FrameOptions& options = {});

/** Compressible, product-like bytes (text and binary runs), the same for the same seed. */
std::string sampleBytes (size_t size, juce::int64 seed = 1);

/** Replaces the file's contents with the bytes; fails the calling test when that fails. */
void writeBytes (const juce::File& file, const std::string& bytes);
