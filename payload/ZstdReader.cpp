#include "payload/ZstdReader.h"

namespace payload
{
namespace
{
const char* const damagedText = "The installer's files are damaged. Please download the installer again.";
const char* const writeFailedText = "couldn't write (disk full?)";

/** Frames with windows up to 2 GiB decode; larger ones count as damage. */
constexpr int windowLogLimit = 31;
} // namespace

ZstdReader::ZstdReader (const juce::File& file, juce::int64 offset, juce::int64 length)
    : input (file), remaining (length)
{
    if (input.openedOk())
        input.setPosition (offset);

    // Any set-up step that fails leaves dstream null; fill() then reports the stream as
    // damaged instead of decoding, so the user stops with a message and nothing is written.
    dstream = ZSTD_createDStream();

    if (dstream != nullptr
        && (ZSTD_isError (ZSTD_DCtx_setParameter (dstream, ZSTD_d_windowLogMax, windowLogLimit))
            || ZSTD_isError (ZSTD_initDStream (dstream))))
    {
        ZSTD_freeDStream (dstream);
        dstream = nullptr;
    }

    // Neither buffer is cleared: every byte is written by the file or the decoder before it is read.
    inBuffer.setSize (ZSTD_DStreamInSize(), false);
    outBuffer.setSize (ZSTD_DStreamOutSize(), false);
}

ZstdReader::~ZstdReader()
{
    ZSTD_freeDStream (dstream);
}

bool ZstdReader::fill()
{
    outPos = 0;
    outSize = 0;

    if (dstream == nullptr || inBuffer.getData() == nullptr || outBuffer.getData() == nullptr)
    {
        error = damagedText;
        return false;
    }

    for (;;)
    {
        if (inPos == inSize)
        {
            // The end of the range, a file shorter than the range and a read error all end
            // the stream alike: false with the error left as it is.
            auto wanted = juce::jmin (remaining, (juce::int64) inBuffer.getSize());
            int got = 0;

            if (wanted > 0 && input.openedOk())
                got = juce::jmax (0, input.read (inBuffer.getData(), (int) wanted));

            remaining -= got;
            inSize = (juce::uint64) got;
            inPos = 0;

            if (got == 0)
                return false;
        }

        ZSTD_outBuffer decoded { outBuffer.getData(), outBuffer.getSize(), 0 };
        ZSTD_inBuffer compressed { inBuffer.getData(), (size_t) inSize, (size_t) inPos };
        auto result = ZSTD_decompressStream (dstream, &decoded, &compressed);
        inPos = compressed.pos;

        if (ZSTD_isError (result))
        {
            error = damagedText;
            return false;
        }

        if (decoded.pos > 0)
        {
            outSize = decoded.pos;
            return true;
        }
    }
}

bool ZstdReader::read (juce::int64 count, juce::OutputStream* out, const std::function<void (long long)>& progress)
{
    while (count > 0)
    {
        while (outPos == outSize)
            if (! fill())
                return false;

        auto piece = juce::jmin ((juce::int64) (outSize - outPos), count);

        if (out != nullptr
            && ! out->write (juce::addBytesToPointer (outBuffer.getData(), outPos), (size_t) piece))
        {
            error = writeFailedText;
            return false;
        }

        outPos += (juce::uint64) piece;
        count -= piece;

        if (progress)
            progress (piece);
    }

    return true;
}

} // namespace payload
