/*
 * Helpers that make zstd input and files for tests. zstdFrame compresses a whole string into one
 * frame with the settings in FrameOptions, and zstd errors become non-fatal test failures.
 * sampleBytes makes repeatable, text-like data with noisy runs from a seed. writeBytes stores the
 * bytes in a file, creating its folder, and uses test assertions for every step.
 */
#include "tests/support/ZstdFrames.h"

#include <gtest/gtest.h>
#include <zstd.h>

#include <memory>

std::string zstdFrame (const std::string& data, const FrameOptions& options)
{
    // ZSTD_freeCCtx runs on every return path through the unique_ptr.
    std::unique_ptr<ZSTD_CCtx, size_t (*) (ZSTD_CCtx*)> context (ZSTD_createCCtx(), ZSTD_freeCCtx);
    EXPECT_NE (context, nullptr);
    if (context == nullptr)
        return {};

    auto check = [] (size_t result) { EXPECT_FALSE (ZSTD_isError (result)) << ZSTD_getErrorName (result); };
    check (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_compressionLevel, options.level));
    check (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_checksumFlag, options.checksum ? 1 : 0));
    check (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_contentSizeFlag, options.contentSize ? 1 : 0));
    // A windowLog of 0 leaves the library's default window.
    if (options.windowLog != 0)
        check (ZSTD_CCtx_setParameter (context.get(), ZSTD_c_windowLog, options.windowLog));
    // The pledged size lets the content size be written into the frame header when the data is
    // streamed.
    if (options.contentSize)
        check (ZSTD_CCtx_setPledgedSrcSize (context.get(), data.size()));

    std::string frame;
    std::string buffer (ZSTD_CStreamOutSize(), '\0');
    ZSTD_inBuffer in { data.data(), data.size(), 0 };

    for (;;)
    {
        ZSTD_outBuffer out { buffer.data(), buffer.size(), 0 };
        // With ZSTD_e_end the result is the number of bytes still to flush; 0 means the frame is
        // complete. On an error the partial frame gathered so far is returned.
        auto left = ZSTD_compressStream2 (context.get(), &out, &in, ZSTD_e_end);
        check (left);
        frame.append (buffer.data(), out.pos);
        if (left == 0 || ZSTD_isError (left))
            break;
    }
    return frame;
}

std::string sampleBytes (size_t size, juce::int64 seed)
{
    static const char* const words[] = { "cabinet ", "impulse ", "capture ", "preset ", "gain=0.75\n",
                                         "<param id=\"drive\" value=\"", "\"/>\n", "Ombrix ", "ir_", ".wav\n" };
    juce::Random random (seed);
    std::string bytes;
    bytes.reserve (size);

    while (bytes.size() < size)
    {
        if (random.nextInt (4) == 0)
        {
            // A short run of noisy samples, like the PCM data of an impulse response.
            auto run = (size_t) random.nextInt (200);
            for (size_t i = 0; i < run; ++i)
                bytes.push_back ((char) (random.nextInt (16) + (i % 7) * 3));
        }
        else
        {
            // Picks one of the ten words, each equally likely.
            bytes += words[random.nextInt ((int) (sizeof (words) / sizeof (words[0])))];
        }
    }
    // The last piece can overshoot, so the result is cut to exactly size bytes; the same seed
    // always gives the same bytes.
    bytes.resize (size);
    return bytes;
}

void writeBytes (const juce::File& file, const std::string& bytes)
{
    // An assertion failure here returns from writeBytes at once.
    ASSERT_TRUE (file.getParentDirectory().createDirectory());
    // replaceWithData deletes the file for zero bytes, so an empty file is made by hand.
    if (bytes.empty())
    {
        // deleteFile also succeeds when no file existed, so create then always starts from
        // nothing.
        ASSERT_TRUE (file.deleteFile() && file.create()) << file.getFullPathName();
        return;
    }
    ASSERT_TRUE (file.replaceWithData (bytes.data(), bytes.size())) << file.getFullPathName();
}
