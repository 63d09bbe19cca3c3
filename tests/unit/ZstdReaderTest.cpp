/*
 * Checks a reader that decodes a byte range of a file as one stream of zstd frames placed one
 * after another. Each test builds a Payload file whose range sits between unrelated bytes and
 * opens a ZstdReader on that offset and length. It then calls read with a count, an optional
 * output stream and a piece callback, and inspects the reader's buffer positions, remaining count
 * and error text. The end test is outPos reaching outSize, then a fill that returns false with no
 * error, and damage must show by then at the latest. Running out of input is told apart from
 * damage by an empty error text.
 */
#include "payload/ZstdReader.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZstdFrames.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
// The exact text the reader must set for every kind of damaged input, compared as it stands in the
// damage and window tests.
const juce::String damaged = "The installer's files are damaged. Please download the installer again.";
// The output buffer size the reader must allocate; it bounds every callback piece, and the first
// test's counts 1 and 131071 add up to it.
constexpr juce::int64 outBufferSize = 131072;

/** An output stream that takes a given number of writes and refuses every one after. */
class RefusingStream : public juce::OutputStream
{
public:
    explicit RefusingStream (int writesAccepted) : accepted (writesAccepted) {}

    bool write (const void* data, size_t size) override
    {
        // The post-decrement also counts refused calls. With writesAccepted 1 the first write sees
        // 1 and is kept, and every later one sees 0 or less and fails; with 0 the very first write
        // fails.
        if (accepted-- <= 0)
            return false;
        bytes.append (static_cast<const char*> (data), size);
        return true;
    }

    void flush() override {}
    bool setPosition (juce::int64) override { return false; }
    // Reports how many bytes were kept, since the stream cannot seek.
    juce::int64 getPosition() override { return (juce::int64) bytes.size(); }

    std::string bytes;

private:
    int accepted;
};

/** A file holding some unrelated bytes, then the compressed range, then more unrelated
    bytes: the reader must see only the range.
*/
struct Payload
{
    // Members are initialised in declaration order, so before is set before offset reads its size,
    // and folder exists before file is built from it; reordering the fields would break both. Here
    // offset is 33, the length of before.
    explicit Payload (const std::string& compressed, const std::string& after = "trailing bytes")
        : file (folder / "installer.bin"), offset ((juce::int64) before.size()), length ((juce::int64) compressed.size())
    {
        writeBytes (file, before + compressed + after);
    }

    TempFolder folder;
    std::string before = "an executable image would be here";
    juce::File file;
    juce::int64 offset, length;
};

struct Recorder
{
    std::vector<long long> pieces;
    // The lambda captures this, so a Recorder must be used where it was made: a copy's callback
    // would still push into the original's pieces.
    std::function<void (long long)> callback = [this] (long long n) { pieces.push_back (n); };
};

// Reads count decoded bytes into memory and returns them, printing reader.error when read fails,
// so a test can compare the text with its source data.
std::string readAll (payload::ZstdReader& reader, juce::int64 count)
{
    juce::MemoryOutputStream out;
    EXPECT_TRUE (reader.read (count, &out, {})) << reader.error;
    return std::string (static_cast<const char*> (out.getData()), out.getDataSize());
}

// Every decoded byte in the output buffer has been handed out, fill finds nothing more, and no
// error was recorded.
void expectCleanEnd (payload::ZstdReader& reader)
{
    EXPECT_EQ (reader.outPos, reader.outSize);
    EXPECT_FALSE (reader.fill());
    EXPECT_EQ (reader.error, juce::String());
}
} // namespace

TEST (ZstdReader, FramesInARowDecodeAsOneStreamInsideTheirRange)
{
    auto first = sampleBytes (300000, 1);
    auto second = sampleBytes (1000, 2);
    auto third = sampleBytes (200000, 3);
    FrameOptions noChecksum;
    noChecksum.checksum = false;
    FrameOptions wide;
    wide.windowLog = 27;
    wide.contentSize = true;
    // The three frames differ in their checksum, window and content-size header fields, so the
    // reader must carry on across frames whose headers differ.
    Payload payload (zstdFrame (first) + zstdFrame (second, noChecksum) + zstdFrame (third, wide));

    payload::ZstdReader reader (payload.file, payload.offset, payload.length);
    ASSERT_TRUE (reader.input.openedOk());

    // Counts that straddle both frame ends and buffer ends.
    auto whole = first + second + third;
    std::string decoded;
    // The running totals 1, 131072, 331072, 401072 and 500072 cross the 131072-byte buffer end and
    // both frame ends, at 300000 and 301000.
    for (juce::int64 count : { 1, 131071, 200000, 70000, 99000 })
        decoded += readAll (reader, count);
    // Takes the last 928 of the 501000 bytes.
    decoded += readAll (reader, (juce::int64) (whole.size() - decoded.size()));

    EXPECT_TRUE (decoded == whole);
    // remaining counts the range's compressed bytes not yet taken from the file, so zero means the
    // whole range was read.
    EXPECT_EQ (reader.remaining, 0);
    expectCleanEnd (reader);
}

TEST (ZstdReader, FramesWithoutChecksumLoseNoBytesAtTheirEnd)
{
    // With no checksum the frame's last bytes are block data; everything decoded must
    // still come out before the range reports its end.
    FrameOptions options;
    options.checksum = false;
    options.level = 1;
    auto data = sampleBytes (900000, 4);
    // An empty trailer puts the range end at the file end, so no bytes past the frame can hide a
    // lost tail.
    Payload payload (zstdFrame (data, options), "");

    payload::ZstdReader reader (payload.file, payload.offset, payload.length);
    EXPECT_TRUE (readAll (reader, (juce::int64) data.size()) == data);
    expectCleanEnd (reader);
}

TEST (ZstdReader, PiecesAreNeverEmptyNorLargerThanTheOutputBuffer)
{
    auto data = sampleBytes (700000, 5);
    Payload payload (zstdFrame (data));
    payload::ZstdReader reader (payload.file, payload.offset, payload.length);
    EXPECT_EQ (reader.inBuffer.getSize(), ZSTD_DStreamInSize());
    EXPECT_EQ ((juce::int64) reader.outBuffer.getSize(), outBufferSize);

    Recorder recorder;
    juce::MemoryOutputStream out;
    ASSERT_TRUE (reader.read ((juce::int64) data.size(), &out, recorder.callback));

    // 700000 bytes need at least six pieces of at most 131072, since five hold only 655360.
    EXPECT_GE (recorder.pieces.size(), (size_t) 6);
    long long sum = 0;
    for (auto piece : recorder.pieces)
    {
        EXPECT_GT (piece, 0);
        EXPECT_LE (piece, outBufferSize);
        sum += piece;
    }
    EXPECT_EQ (sum, (long long) data.size());
    EXPECT_EQ (out.getDataSize(), data.size());
}

TEST (ZstdReader, SkippingAndWritingLeaveTheSameStateAndCallbacks)
{
    auto data = sampleBytes (400000, 6);
    Payload payload (zstdFrame (data));
    payload::ZstdReader writer (payload.file, payload.offset, payload.length);
    payload::ZstdReader skipper (payload.file, payload.offset, payload.length);

    // The counts start and stop at different points within pieces, one of them exactly the buffer
    // size, and after each count both readers must agree on every position.
    for (juce::int64 count : { 5, 150000, 131072, 3 })
    {
        Recorder written, skipped;
        juce::MemoryOutputStream out;
        ASSERT_TRUE (writer.read (count, &out, written.callback));
        // A null stream skips the bytes, yet the callback must still see the same pieces.
        ASSERT_TRUE (skipper.read (count, nullptr, skipped.callback));

        EXPECT_EQ (written.pieces, skipped.pieces);
        EXPECT_EQ (writer.outPos, skipper.outPos);
        EXPECT_EQ (writer.outSize, skipper.outSize);
        EXPECT_EQ (writer.inPos, skipper.inPos);
        EXPECT_EQ (writer.inSize, skipper.inSize);
        EXPECT_EQ (writer.remaining, skipper.remaining);
    }

    // What follows a skip is exactly what follows the written bytes.
    auto rest = (juce::int64) data.size() - (5 + 150000 + 131072 + 3);
    // rest is 400000 − 281080 = 118920 bytes.
    auto fromWriter = readAll (writer, rest);
    EXPECT_TRUE (fromWriter == readAll (skipper, rest));
    EXPECT_TRUE (fromWriter == data.substr (data.size() - (size_t) rest));
}

TEST (ZstdReader, ACountOfZeroOrLessConsumesNothing)
{
    Payload payload (zstdFrame (sampleBytes (1000)));
    payload::ZstdReader reader (payload.file, payload.offset, payload.length);
    Recorder recorder;

    EXPECT_TRUE (reader.read (0, nullptr, recorder.callback));
    EXPECT_TRUE (reader.read (-7, nullptr, recorder.callback));
    EXPECT_TRUE (recorder.pieces.empty());
    // Neither buffer was filled and no compressed byte was taken from the range.
    EXPECT_EQ (reader.inSize, 0u);
    EXPECT_EQ (reader.outSize, 0u);
    EXPECT_EQ (reader.remaining, payload.length);
}

TEST (ZstdReader, AnEmptyRangeEndsAtOnceWithoutAnError)
{
    TempFolder folder;
    auto file = folder / "empty.bin";
    writeBytes (file, "");
    payload::ZstdReader reader (file, 0, 0);
    ASSERT_TRUE (reader.input.openedOk());

    EXPECT_TRUE (reader.read (0, nullptr, {}));
    // Asking for a byte from an empty range fails, but the error stays empty: running out is not
    // damage.
    EXPECT_FALSE (reader.read (1, nullptr, {}));
    EXPECT_EQ (reader.error, juce::String());
}

TEST (ZstdReader, AFileThatDoesNotOpenStillHasItsDecoderAndEndsAtOnce)
{
    TempFolder folder;
    payload::ZstdReader reader (folder / "missing.bin", 0, 1000);

    EXPECT_FALSE (reader.input.openedOk());
    // The decoder and output buffer exist even when the file fails to open, so read and fill run
    // as on an empty range.
    EXPECT_NE (reader.dstream, nullptr);
    EXPECT_EQ ((juce::int64) reader.outBuffer.getSize(), outBufferSize);
    EXPECT_TRUE (reader.read (0, nullptr, {}));
    EXPECT_FALSE (reader.read (1, nullptr, {}));
    EXPECT_EQ (reader.error, juce::String());
}

TEST (ZstdReader, ARangeThatEndsInsideAFrameRunsOutWithoutAnError)
{
    auto data = sampleBytes (300000, 7);
    auto frame = zstdFrame (data);

    // Cut by the range, and cut by the end of a file shorter than the range.
    for (bool fileCut : { false, true })
    {
        SCOPED_TRACE (fileCut ? "file shorter than the range" : "range ends early");
        // When the range cuts the frame, its last ten bytes sit in the file just past the range.
        // When the file is cut, they are absent and the range reaches past the file end.
        Payload payload (frame.substr (0, frame.size() - 10), fileCut ? "" : frame.substr (frame.size() - 10));
        payload::ZstdReader reader (payload.file, payload.offset, (juce::int64) frame.size() - (fileCut ? 0 : 10));

        // Neither case can decode the whole frame, and the missing tail gives a false read with no
        // error text, unlike damage.
        EXPECT_FALSE (reader.read ((juce::int64) data.size(), nullptr, {}));
        EXPECT_EQ (reader.error, juce::String());
    }
}

TEST (ZstdReader, DamageIsReportedAsSuch)
{
    auto data = sampleBytes (300000, 8);
    auto frame = zstdFrame (data);

    auto flipped = frame;
    flipped[frame.size() / 2] = (char) (flipped[frame.size() / 2] ^ 0x5a);
    auto badChecksum = frame;
    // The frame's last byte belongs to its content checksum, so flipping its lowest bit leaves the
    // blocks decodable but the checksum wrong.
    badChecksum[frame.size() - 1] = (char) (badChecksum[frame.size() - 1] ^ 0x01);
    auto badMagic = frame;
    badMagic[0] = 'X';

    struct Case { const char* name; std::string compressed; };
    const Case cases[] = {
        { "a damaged byte in a block", flipped },
        { "a content checksum that does not match", badChecksum },
        { "no zstd frame at all", sampleBytes (5000, 9) },
        { "a damaged magic number", badMagic },
        { "a frame followed by bytes that are no frame", frame + "not a frame at all" },
    };

    for (auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Payload payload (c.compressed);
        payload::ZstdReader reader (payload.file, payload.offset, payload.length);

        // The damage shows while the listed bytes are read, or at the latest in the end test.
        auto readAllBytes = reader.read ((juce::int64) data.size(), nullptr, {});
        // A bad checksum or trailing bytes that are no frame can show only after all listed bytes
        // are decoded, so a successful read is followed by the end test before the error is
        // compared.
        if (readAllBytes)
        {
            EXPECT_EQ (reader.outPos, reader.outSize);
            EXPECT_FALSE (reader.fill());
        }
        EXPECT_EQ (reader.error, damaged);
    }
}

TEST (ZstdReader, WindowsUpToTwoGibibytesAreAcceptedAndLargerOnesAreDamage)
{
    // Hand-made frames: a window descriptor, a content size larger than the output buffer
    // (so the decoder neither takes its single-pass path nor sizes its buffer by the
    // window) and two run-length blocks of 'x' and 'y'.
    constexpr juce::uint32 firstRun = 131072, secondRun = 68928;
    auto frameWithWindowLog = [] (int windowLog)
    {
        std::string bytes ("\x28\xb5\x2f\xfd\x80", 5);
        // The window descriptor keeps the exponent minus 10 in its upper five bits, with no
        // mantissa, so windowLog 28 gives 18 << 3 = 144, 31 gives 168 and 32 gives 176.
        bytes += (char) ((windowLog - 10) << 3);
        auto addLittleEndian = [&bytes] (juce::uint32 value, int size)
        {
            for (int i = 0; i < size; ++i)
                bytes += (char) ((value >> (8 * i)) & 0xff);
        };
        // The content size, 200000, in four little-endian bytes.
        addLittleEndian (firstRun + secondRun, 4);
        // A three-byte block header holds the run length shifted left by three, type 2 for a
        // run-length block and, on the second header only, the last-block bit 1. For example,
        // 131072 << 3 | 2 is 1048578, which still fits in 24 bits.
        addLittleEndian ((firstRun << 3) | 2, 3);
        bytes += 'x';
        addLittleEndian ((secondRun << 3) | 2 | 1, 3);
        bytes += 'y';
        return bytes;
    };
    // 200000 bytes, more than the output buffer holds, so the second block is read through a
    // second fill.
    auto expected = std::string (firstRun, 'x') + std::string (secondRun, 'y');

    for (int windowLog : { 28, 31 })
    {
        SCOPED_TRACE (windowLog);
        Payload payload (frameWithWindowLog (windowLog));
        payload::ZstdReader reader (payload.file, payload.offset, payload.length);
        EXPECT_TRUE (readAll (reader, (juce::int64) expected.size()) == expected);
        expectCleanEnd (reader);
    }

    // A window log of 32 is beyond the largest accepted, 31, so the first read already reports
    // damage.
    Payload payload (frameWithWindowLog (32));
    payload::ZstdReader reader (payload.file, payload.offset, payload.length);
    EXPECT_FALSE (reader.read (1, nullptr, {}));
    EXPECT_EQ (reader.error, damaged);
}

TEST (ZstdReader, ARefusedWriteStopsWithItsOwnTextAndKeepsWhatWasHandedOut)
{
    auto data = sampleBytes (400000, 10);
    Payload payload (zstdFrame (data));

    for (int accepted : { 0, 1 })
    {
        // The stream refuses its first write, or keeps one and refuses the next.
        SCOPED_TRACE (accepted);
        payload::ZstdReader reader (payload.file, payload.offset, payload.length);
        RefusingStream out (accepted);
        Recorder recorder;

        EXPECT_FALSE (reader.read ((juce::int64) data.size(), &out, recorder.callback));
        EXPECT_EQ (reader.error, "couldn't write (disk full?)");
        // outPos stays 0 because the refused piece is not marked as handed out, and outSize above
        // 0 shows that the piece is still in the buffer.
        EXPECT_EQ (reader.outPos, 0u);
        EXPECT_GT (reader.outSize, 0u);
        // The callback fires only for pieces the stream accepted.
        EXPECT_EQ (recorder.pieces.size(), (size_t) accepted);
        EXPECT_TRUE (out.bytes == data.substr (0, out.bytes.size()));
        if (accepted > 0)
        {
            // The single accepted write is the whole first piece.
            EXPECT_EQ ((long long) out.bytes.size(), recorder.pieces[0]);
        }
    }
}

TEST (ZstdReader, TheEndTestSeesBytesBeyondTheListedOnes)
{
    auto data = sampleBytes (200000, 11);

    // Exactly the listed bytes: a clean end.
    {
        Payload payload (zstdFrame (data));
        payload::ZstdReader reader (payload.file, payload.offset, payload.length);
        ASSERT_TRUE (reader.read ((juce::int64) data.size(), nullptr, {}));
        expectCleanEnd (reader);
    }

    // One more frame of decoded bytes behind them: fill finds them.
    {
        // The second frame adds five decoded bytes beyond the listed count, and fill decodes them
        // into the buffer, so outSize becomes 5.
        Payload payload (zstdFrame (data) + zstdFrame ("extra"));
        payload::ZstdReader reader (payload.file, payload.offset, payload.length);
        ASSERT_TRUE (reader.read ((juce::int64) data.size(), nullptr, {}));
        EXPECT_EQ (reader.outPos, reader.outSize);
        EXPECT_TRUE (reader.fill());
        EXPECT_EQ (reader.outSize, 5u);
    }

    // Bytes left in the output buffer: the listed count was short of the stream.
    {
        Payload payload (zstdFrame (data));
        payload::ZstdReader reader (payload.file, payload.offset, payload.length);
        // Reading one byte short leaves that byte in the output buffer, which the end test sees as
        // output still waiting.
        ASSERT_TRUE (reader.read ((juce::int64) data.size() - 1, nullptr, {}));
        EXPECT_NE (reader.outPos, reader.outSize);
    }
}
