// Times payload::ZstdReader skipping a whole stream against the zstd tool decoding the same
// file to /dev/null, alternating the two, and prints the median of their ratios.
//
//   zstd-reader-bench STREAM_FILE [ROUNDS]
//
// Makes STREAM_FILE first when it does not exist: about 300 MB of product-like data (noisy
// sample data, repeated files, preset text, code-like bytes) in one frame, level 5, a
// 128 MiB window with long-distance matching and a content checksum, like the installer's.
#include "payload/ZstdReader.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace
{
// streamBytes is decimal, so the "about N MB" line prints 300; each generated chunk aims at
// fileChunk, 4 MiB (4 194 304 bytes).
constexpr size_t streamBytes = 300 * 1000 * 1000;
constexpr size_t fileChunk = 4 * 1024 * 1024;

/** The next chunk of product-like bytes, varying kind every few hundred kilobytes. */
void nextChunk (juce::Random& random, std::vector<char>& chunk, std::vector<char>& earlier)
{
    chunk.clear();
    // nextInt (10) gives 0 to 9: five in ten chunks are sample data, two in ten repeats, one in
    // ten preset text and two in ten code-like bytes.
    switch (random.nextInt (10))
    {
        case 0: case 1: case 2: case 3: case 4:
        {
            // 24-bit sample data of a decaying noisy waveform: compresses poorly, like impulse responses.
            double phase = 0, amplitude = 4000000.0;
            // Three bytes per sample over 1 398 101 samples gives 4 194 303 bytes, one short of
            // fileChunk.
            for (size_t i = 0; i < fileChunk / 3; ++i)
            {
                phase += 0.01 + 0.002 * random.nextDouble();
                // Over a chunk the amplitude falls from 4 000 000 to roughly 3 700, so the ±2048
                // noise ends up comparable to the wave.
                amplitude *= 0.999995;
                auto sample = (int) (amplitude * std::sin (phase) + random.nextInt (4096) - 2048);
                // Little-endian 24-bit order; masking each shifted value keeps the
                // two's-complement bits of negative samples.
                chunk.push_back ((char) (sample & 0xff));
                chunk.push_back ((char) ((sample >> 8) & 0xff));
                chunk.push_back ((char) ((sample >> 16) & 0xff));
            }
            break;
        }
        case 5: case 6:
        {
            // A file that the product carries twice, tens of megabytes apart.
            if (! earlier.empty())
            {
                // Copies the most recently saved chunk, which may lie many chunks back.
                chunk = earlier;
                break;
            }
            // Until a chunk has been saved, a repeat falls through to preset text.
            [[fallthrough]];
        }
        case 7:
        {
            static const char* const words[] = { "<preset name=\"", "Clean", "Crunch", "Lead", "\" gain=\"", "0.",
                                                 "\" cabinet=\"", "4x12", "\"/>\n", "<param id=\"", "bass", "treble" };
            // The last word or number can overshoot fileChunk slightly; only the stream's final
            // chunk is trimmed, in makeStream.
            while (chunk.size() < fileChunk)
            {
                const char* word = words[random.nextInt (12)];
                chunk.insert (chunk.end(), word, word + std::strlen (word));
                if (random.nextInt (3) == 0)
                {
                    auto digits = juce::String (random.nextInt (1000000));
                    chunk.insert (chunk.end(), digits.toRawUTF8(), digits.toRawUTF8() + digits.length());
                }
            }
            break;
        }
        default:
        {
            // Code-like bytes: short instruction patterns with varying operands.
            static const unsigned char ops[] = { 0x48, 0x89, 0xe5, 0x8b, 0x45, 0xfc, 0xc3, 0x0f, 0x1f, 0x44, 0xe8, 0x74 };
            while (chunk.size() < fileChunk)
            {
                // n runs from 2 to 5, so each pattern is 2 to 5 bytes from ops followed by one
                // random byte.
                for (int n = 2 + random.nextInt (4); --n >= 0;)
                    chunk.push_back ((char) ops[random.nextInt (12)]);
                chunk.push_back ((char) random.nextInt (256));
            }
        }
    }

    // One chunk in four replaces the saved copy, repeats included.
    if (random.nextInt (4) == 0)
        earlier = chunk;
}

bool makeStream (const juce::File& file)
{
    std::printf ("making %s (about %d MB)...\n", file.getFullPathName().toRawUTF8(), (int) (streamBytes / 1000000));
    std::fflush (stdout);

    auto* context = ZSTD_createCCtx();
    if (context == nullptr)
        return false;
    for (auto [parameter, value] : { std::pair { ZSTD_c_compressionLevel, 5 }, { ZSTD_c_windowLog, 27 },
                                     { ZSTD_c_enableLongDistanceMatching, 1 }, { ZSTD_c_checksumFlag, 1 } })
        if (ZSTD_isError (ZSTD_CCtx_setParameter (context, parameter, value)))
            return false;

    juce::FileOutputStream out (file);
    // juce::FileOutputStream opens an existing file at its end, so moving to 0 and truncating
    // makes the written stream the whole file.
    if (! out.openedOk() || ! out.setPosition (0) || out.truncate().failed())
        return false;

    // The fixed seed makes every generated file hold the same bytes.
    juce::Random random (2025);
    std::vector<char> chunk, earlier, compressed (ZSTD_CStreamOutSize());
    size_t made = 0;
    bool ok = true;

    while (ok)
    {
        nextChunk (random, chunk, earlier);
        // Trims the final chunk so the total hits streamBytes exactly: with 298 000 000 made, a 4
        // 194 304-byte chunk becomes 2 000 000.
        chunk.resize (std::min (chunk.size(), streamBytes - made));
        made += chunk.size();
        // Ending the frame on the last chunk makes zstd write the content checksum.
        auto mode = made >= streamBytes ? ZSTD_e_end : ZSTD_e_continue;
        ZSTD_inBuffer in { chunk.data(), chunk.size(), 0 };

        for (;;)
        {
            ZSTD_outBuffer o { compressed.data(), compressed.size(), 0 };
            auto left = ZSTD_compressStream2 (context, &o, &in, mode);
            if (ZSTD_isError (left) || ! out.write (compressed.data(), o.pos))
            {
                ok = false;
                break;
            }
            // On the end pass, calls repeat until zstd reports nothing left to flush; otherwise
            // until all input is taken. Each call's output is written before the next.
            if (mode == ZSTD_e_end ? left == 0 : in.pos == in.size)
                break;
        }

        if (mode == ZSTD_e_end)
            break;
    }

    ZSTD_freeCCtx (context);
    out.flush();
    return ok && out.getStatus().wasOk();
}

double secondsSince (std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
}

/** Skips the whole stream; the decoded length, or -1 when the stream did not end cleanly. */
long long skipWithReader (const juce::File& file)
{
    payload::ZstdReader reader (file, 0, file.getSize());
    long long decoded = 0;
    // Each read covers up to 1 MiB; the callback adds the count, and the loop stops when read
    // returns false.
    while (reader.read (1 << 20, nullptr, [&decoded] (long long n) { decoded += n; })) {}
    // Only an empty error and outPos equal to outSize count as a clean end.
    return reader.error.isEmpty() && reader.outPos == reader.outSize ? decoded : -1;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc < 2)
    {
        std::fprintf (stderr, "usage: %s STREAM_FILE [ROUNDS]\n", argv[0]);
        return 2;
    }

    juce::File file (juce::File::getCurrentWorkingDirectory().getChildFile (argv[1]));
    // A ROUNDS value below 3, or one atoi cannot parse (giving 0), becomes 3; without it, 5 rounds
    // run.
    int rounds = argc > 2 ? std::max (3, std::atoi (argv[2])) : 5;

    // An existing file is used as it stands, whatever it holds.
    if (! file.existsAsFile() && ! makeStream (file))
    {
        std::fprintf (stderr, "couldn't make %s\n", argv[1]);
        return 1;
    }

    // --long=27 matches the stream's window log.
    auto command = "zstd -q -d -c --long=27 " + file.getFullPathName().quoted() + " > /dev/null";
    std::vector<double> ratios;
    long long decoded = 0;

    for (int round = 0; round < rounds; ++round)
    {
        auto start = std::chrono::steady_clock::now();
        decoded = skipWithReader (file);
        auto readerSeconds = secondsSince (start);

        start = std::chrono::steady_clock::now();
        auto status = std::system (command.toRawUTF8());
        auto toolSeconds = secondsSince (start);

        if (decoded < 0 || status != 0)
        {
            std::fprintf (stderr, "decoding failed (reader %lld, zstd status %d)\n", decoded, status);
            return 1;
        }

        // A ratio above 1 means ZstdReader took longer than the tool in that round.
        ratios.push_back (readerSeconds / toolSeconds);
        std::printf ("round %d: ZstdReader %.3f s, zstd -d %.3f s, ratio %.3f\n", round + 1, readerSeconds, toolSeconds, ratios.back());
        std::fflush (stdout);
    }

    std::sort (ratios.begin(), ratios.end());
    // decoded is the count from the last round.
    std::printf ("stream: %lld bytes compressed, %lld decoded\n", (long long) file.getSize(), decoded);
    // After sorting, index size / 2 is the middle of an odd count (index 2 of 5) and the upper
    // middle of an even one.
    std::printf ("median ratio ZstdReader / zstd -d: %.3f (bar: at most 1.1)\n", ratios[ratios.size() / 2]);
    return 0;
}
