#include "payload/ManifestLimits.h"
#include "payload/PayloadLoader.h"
#include "tests/support/Process.h"
#include "tests/support/SkipRow.h"
#include "tests/support/TempFolder.h"
#include "tests/support/ZstdFrames.h"
#include "tools/ManifestWriter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <thread>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
const juce::String incomplete = "The installer's files are incomplete. Please download the installer again.";
constexpr juce::int64 int64Max = std::numeric_limits<juce::int64>::max();

std::string manifestText (juce::int64 payloadBytes, const juce::String& payloadFile = "payload.zst",
                          const juce::String& product = "Ombrix")
{
    return (R"({ "format": 1, "product": )" + juce::JSON::toString (product) + R"(, "version": "0.9.0B",
                 "payload": { "file": )" + juce::JSON::toString (payloadFile) + R"(, "bytes": )" + juce::String (payloadBytes) + R"( },
                 "parts": [{ "id": "data", "item": "OmbrixData", "bytes": 5 }],
                 "files": [{ "part": "data", "path": "OmbrixData/f", "size": 5 }] })").toStdString();
}

/** manifestText with two parts, of other ids, that name one item before its own part. */
std::string manifestOfTwoPartsOfOneItem (juce::int64 payloadBytes)
{
    return juce::String (manifestText (payloadBytes))
        .replace (R"("parts": [)", R"("parts": [{ "id": "vst3", "item": "Ombrix.bundle" }, { "id": "lv2", "item": "Ombrix.bundle" }, )")
        .toStdString();
}

std::string littleEndian (juce::int64 value)
{
    std::string bytes;
    for (int i = 0; i < 8; ++i)
        bytes += (char) (((juce::uint64) value >> (8 * i)) & 0xff);
    return bytes;
}

std::string trailer (juce::int64 manifestOffset, juce::int64 manifestLength, juce::int64 payloadOffset, juce::int64 payloadLength)
{
    return std::string (payload::trailerMagic) + littleEndian (manifestOffset) + littleEndian (manifestLength)
           + littleEndian (payloadOffset) + littleEndian (payloadLength);
}

/** An installer file laid out as image, manifest, stream and trailer, with optional gaps. */
struct Container
{
    std::string image = std::string (3000, '\x7f');
    std::string stream = zstdFrame ("hello");
    std::string manifest = manifestText ((juce::int64) stream.size());
    std::string gap, afterTrailer;

    juce::int64 manifestOffset() const { return (juce::int64) image.size(); }
    juce::int64 payloadOffset() const  { return manifestOffset() + (juce::int64) (manifest.size() + gap.size()); }
    std::string bytesBeforeTrailer() const { return image + manifest + gap + stream; }
    std::string goodTrailer() const
    {
        return trailer (manifestOffset(), (juce::int64) manifest.size(), payloadOffset(), (juce::int64) stream.size());
    }
    std::string bytes() const { return bytesBeforeTrailer() + goodTrailer() + afterTrailer; }
};

/** Writes the bytes to a file of the folder and loads it as an installer. */
juce::String loadEmbeddedBytes (const std::string& bytes, payload::Manifest& manifest, const char* name = "ombrix-installer")
{
    TempFolder folder;
    auto file = folder / name;
    writeBytes (file, bytes);
    return payload::loadEmbedded (file, manifest);
}

/** Bytes that hold no magic: what a plain executable looks like to the search. */
std::string plainBytes (size_t size) { return std::string (size, 'P'); }
} // namespace

//==============================================================================
TEST (PayloadLoader, LoadsTheManifestAndStreamOfAnInstallerFile)
{
    for (bool gaps : { false, true })
    {
        SCOPED_TRACE (gaps ? "with gaps" : "without gaps");
        Container container;
        if (gaps)
        {
            container.gap = "some bytes between the manifest and the stream";
            container.afterTrailer = "and some behind the trailer";
        }
        TempFolder folder;
        auto file = folder / "ombrix-installer";
        writeBytes (file, container.bytes());

        payload::Manifest manifest;
        ASSERT_EQ (payload::loadEmbedded (file, manifest), juce::String());
        EXPECT_EQ (manifest.payloadFile, file);
        EXPECT_EQ (manifest.payloadOffset, container.payloadOffset());
        EXPECT_EQ (manifest.payloadBytes, (juce::int64) container.stream.size());
        EXPECT_EQ (manifest.product, "Ombrix");
        EXPECT_EQ (manifest.files.size(), 1u);
    }
}

TEST (PayloadLoader, ReadsTheManifestAsUtf8AsItStands)
{
    Container container;
    container.manifest = manifestText ((juce::int64) container.stream.size(), "payload.zst", juce::CharPointer_UTF8 ("Ombrix \xc3\xbc\xe2\x82\xac"));
    payload::Manifest manifest;
    ASSERT_EQ (loadEmbeddedBytes (container.bytes(), manifest), juce::String());
    EXPECT_EQ (manifest.product, juce::String (juce::CharPointer_UTF8 ("Ombrix \xc3\xbc\xe2\x82\xac")));
}

TEST (PayloadLoader, FindsTheTrailerOnlyWithinTheLastHalfMebibyte)
{
    Container container;

    // Right at the window's edge: the trailer's first byte is the window's first byte.
    container.afterTrailer = plainBytes ((size_t) (payload::trailerWindow - payload::trailerSize));
    payload::Manifest atEdge;
    EXPECT_EQ (loadEmbeddedBytes (container.bytes(), atEdge), juce::String());

    // One byte further from the end, its magic lies outside the window.
    container.afterTrailer += "P";
    payload::Manifest beyond;
    EXPECT_EQ (loadEmbeddedBytes (container.bytes(), beyond), "no payload in ombrix-installer");
}

TEST (PayloadLoader, TheTrailerNearestTheEndDecides)
{
    Container container;
    auto good = container.goodTrailer();
    auto bad = trailer (-1, 10, 0, 1);

    payload::Manifest nearestBad;
    EXPECT_EQ (loadEmbeddedBytes (container.bytesBeforeTrailer() + good + bad, nearestBad), incomplete);

    payload::Manifest nearestGood;
    EXPECT_EQ (loadEmbeddedBytes (container.bytesBeforeTrailer() + bad + good, nearestGood), juce::String());

    // A magic whose 40 bytes do not all lie in the file is no trailer; the earlier one decides.
    payload::Manifest cutMagic;
    EXPECT_EQ (loadEmbeddedBytes (container.bytes() + std::string (payload::trailerMagic) + "short", cutMagic), juce::String());
}

TEST (PayloadLoader, RefusesTrailerNumbersThatDoNotFitTheFile)
{
    Container container;
    auto before = container.bytesBeforeTrailer();
    auto fileLength = (juce::int64) before.size() + payload::trailerSize;
    auto mo = container.manifestOffset();
    auto ml = (juce::int64) container.manifest.size();
    auto po = container.payloadOffset();
    auto pl = (juce::int64) container.stream.size();

    struct Row { const char* name; std::string trailer; bool loads; };
    const Row rows[] = {
        { "manifest offset -1",                  trailer (-1, ml, po, pl),               false },
        { "manifest length 0",                   trailer (mo, 0, po, pl),                false },
        { "manifest length -1",                  trailer (mo, -1, po, pl),               false },
        { "payload overlapping the manifest",    trailer (mo, ml, po - 1, pl),           false },
        { "payload length 0",                    trailer (mo, ml, po, 0),                false },
        { "payload running past the end",        trailer (mo, ml, po, fileLength - po + 1), false },
        { "manifest offset beyond any file",     trailer (int64Max, ml, po, pl),         false },
        { "sums that overflow",                  trailer (int64Max - 1, int64Max, int64Max, int64Max), false },
        { "payload offset beyond any file",      trailer (mo, ml, int64Max, pl),         false },
        { "payload length beyond any file",      trailer (mo, ml, po, int64Max),         false },
        { "payload reaching the file's end",     trailer (mo, ml, po, fileLength - po),  false },  // then pl differs from the manifest
        { "the numbers as written",              trailer (mo, ml, po, pl),               true },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        EXPECT_EQ (loadEmbeddedBytes (before + row.trailer, manifest), row.loads ? juce::String() : incomplete);
    }

    // The payload may run to the file's very end when the manifest says it is that long.
    Container toTheEnd;
    toTheEnd.manifest = manifestText (pl + payload::trailerSize);
    auto end = toTheEnd.bytesBeforeTrailer();
    auto t = trailer (mo, (juce::int64) toTheEnd.manifest.size(), toTheEnd.payloadOffset(), pl + payload::trailerSize);
    payload::Manifest manifest;
    EXPECT_EQ (loadEmbeddedBytes (end + t, manifest), juce::String());
}

TEST (PayloadLoader, RefusesAPayloadLengthOneByteOffTheManifests)
{
    for (juce::int64 offBy : { -1, 1 })
    {
        Container container;
        container.manifest = manifestText ((juce::int64) container.stream.size() + offBy);
        payload::Manifest manifest;
        EXPECT_EQ (loadEmbeddedBytes (container.bytes(), manifest), incomplete) << offBy;
    }
}

TEST (PayloadLoader, PassesTheManifestReadersTextOn)
{
    Container container;
    container.manifest = "{ \"format\": 2 }";
    payload::Manifest manifest;
    EXPECT_EQ (loadEmbeddedBytes (container.bytes(), manifest), "the manifest isn't a format 1 manifest");

    // Manifest bytes that end inside a multi-byte sequence are read without running past them.
    container.manifest = "{ \"format\": 1, \"product\": \"\xe2";
    EXPECT_EQ (loadEmbeddedBytes (container.bytes(), manifest), "the manifest isn't a format 1 manifest");

    container.manifest = manifestOfTwoPartsOfOneItem ((juce::int64) container.stream.size());
    EXPECT_EQ (loadEmbeddedBytes (container.bytes(), manifest), "the manifest lists an unsafe path: Ombrix.bundle");
}

TEST (PayloadLoader, FilesWithoutATrailerHaveNoPayload)
{
    std::string withMagic = std::string (payload::trailerMagic) + std::string (31, '\0');
    struct Row { const char* name; std::string bytes; };
    const Row rows[] = {
        { "an empty file", "" },
        { "39 bytes that start with the magic", withMagic },
        { "a plain file", plainBytes (700000) },
        { "a magic in the last 39 bytes", plainBytes (1000) + withMagic },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        EXPECT_EQ (loadEmbeddedBytes (row.bytes, manifest, "plain.bin"), "no payload in plain.bin");
    }

    TempFolder folder;
    payload::Manifest manifest;
    EXPECT_EQ (payload::loadEmbedded (folder / "absent", manifest), "can't read " + (folder / "absent").getFullPathName());
}

//==============================================================================
TEST (PayloadLoader, LoadsAPayloadFolder)
{
    TempFolder folder;
    auto stream = zstdFrame ("hello");
    writeBytes (folder / "sub/p.zst", stream);

    for (auto name : { juce::String ("sub/p.zst"), (folder / "sub/p.zst").getFullPathName() })
    {
        SCOPED_TRACE (name);
        writeBytes (folder / "manifest.json", manifestText ((juce::int64) stream.size(), name));
        payload::Manifest manifest;
        ASSERT_EQ (payload::load (folder.get(), manifest), juce::String());
        EXPECT_EQ (manifest.payloadFile, folder / "sub/p.zst");
        EXPECT_EQ (manifest.payloadOffset, 0);
        EXPECT_EQ (manifest.payloadBytes, (juce::int64) stream.size());
    }

    // A manifest.json in UTF-16 with its byte-order mark reads the same.
    auto text = juce::String (manifestText ((juce::int64) stream.size(), "sub/p.zst"));
    juce::MemoryOutputStream utf16;
    utf16.writeText (text, true, true, nullptr);
    writeBytes (folder / "manifest.json", std::string (static_cast<const char*> (utf16.getData()), utf16.getDataSize()));
    payload::Manifest manifest;
    EXPECT_EQ (payload::load (folder.get(), manifest), juce::String());
}

TEST (PayloadLoader, RefusesIncompletePayloadFolders)
{
    enum class Then { nothing, folder, payloadFile };
    struct Row { const char* name; std::string manifest; std::string payloadBytes; const char* text; Then then; };
    const Row rows[] = {
        { "no manifest.json",       {},                   "hello",  "no manifest.json in ",     Then::folder },
        { "no payload file",        manifestText (5),     {},       "the payload is missing: ", Then::payloadFile },
        { "no payload.file key",    manifestText (5, ""), "hello",  "the payload is missing: ", Then::folder },
        { "payload one byte short", manifestText (5),     "hell",   incomplete.toRawUTF8(),     Then::nothing },
        { "payload one byte long",  manifestText (5),     "hello!", incomplete.toRawUTF8(),     Then::nothing },
        { "no format 1 manifest",   "[]",                 "hello",  "the manifest isn't a format 1 manifest", Then::nothing },
        { "two parts of one item",  manifestOfTwoPartsOfOneItem (5), "hello", "the manifest lists an unsafe path: Ombrix.bundle", Then::nothing },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        if (! row.manifest.empty())
            writeBytes (folder / "manifest.json", row.manifest);
        if (! row.payloadBytes.empty())
            writeBytes (folder / "payload.zst", row.payloadBytes);

        auto expected = juce::String (row.text);
        if (row.then == Then::folder)
            expected += folder.get().getFullPathName();
        if (row.then == Then::payloadFile)
            expected += (folder / "payload.zst").getFullPathName();

        payload::Manifest manifest;
        EXPECT_EQ (payload::load (folder.get(), manifest), expected);
    }
}

TEST (PayloadLoader, PipesInAPayloadFolderCountAsMissing)
{
    // Reading a pipe waits for a writer that may never come: as manifest.json it would hold
    // the program at start-up, as the stream file the install. A writer stands by for the
    // manifest, so that a loader that opens the pipe gets a text rather than hanging.
    TempFolder folder;
    const auto manifestFile = folder / "manifest.json";
    const auto streamFile = folder / "payload.zst";
    const auto text = manifestText (0);

    ASSERT_EQ (::mkfifo (manifestFile.getFullPathName().toRawUTF8(), 0600), 0);
    std::atomic<bool> done { false };
    std::thread writer ([&]
    {
        while (! done)
        {
            const int fd = ::open (manifestFile.getFullPathName().toRawUTF8(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0)
            {
                [[maybe_unused]] auto written = ::write (fd, text.data(), text.size());
                ::close (fd);
                return;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
    });

    payload::Manifest fromPipe;
    EXPECT_EQ (payload::load (folder.get(), fromPipe), "no manifest.json in " + folder.get().getFullPathName());
    done = true;
    writer.join();

    // A stream file that is a pipe, which the file system says is empty, as the manifest's
    // byte count says.
    ASSERT_TRUE (manifestFile.deleteFile());
    writeBytes (manifestFile, text);
    ASSERT_EQ (::mkfifo (streamFile.getFullPathName().toRawUTF8(), 0600), 0);
    payload::Manifest withPipe;
    EXPECT_EQ (payload::load (folder.get(), withPipe), "the payload is missing: " + streamFile.getFullPathName());
}

//==============================================================================
TEST (PayloadLoader, AFolderTextIsTheOnlySourceTried)
{
    TempFolder folder;
    auto stream = zstdFrame ("hello");
    writeBytes (folder / "pay/payload.zst", stream);
    writeBytes (folder / "pay/manifest.json", manifestText ((juce::int64) stream.size()));

    payload::Manifest manifest;
    EXPECT_EQ (payload::loadDefault ((folder / "absent").getFullPathName(), manifest),
               "no manifest.json in " + (folder / "absent").getFullPathName());

    payload::Manifest absolute;
    ASSERT_EQ (payload::loadDefault ((folder / "pay").getFullPathName(), absolute), juce::String());
    EXPECT_EQ (absolute.payloadFile, folder / "pay/payload.zst");

    // A relative text is taken against the working folder, "~" is the home folder.
    auto workingFolder = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (folder.get().setAsCurrentWorkingDirectory());
    payload::Manifest relative;
    EXPECT_EQ (payload::loadDefault ("pay", relative), juce::String());
    EXPECT_EQ (relative.payloadFile, folder / "pay/payload.zst");
    workingFolder.setAsCurrentWorkingDirectory();

    auto home = juce::SystemStats::getEnvironmentVariable ("HOME", {});
    setenv ("HOME", folder.get().getFullPathName().toRawUTF8(), 1);
    payload::Manifest tilde;
    auto result = payload::loadDefault ("~/pay", tilde);
    setenv ("HOME", home.toRawUTF8(), 1);
    EXPECT_EQ (result, juce::String());
    EXPECT_EQ (tilde.payloadFile, folder / "pay/payload.zst");
}

TEST (PayloadLoader, WithoutAFolderTextAPlainProgramEndsWithTheFolderBesideIt)
{
    auto programFolder = juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory();
    ASSERT_FALSE (programFolder.getChildFile ("manifest.json").exists());

    payload::Manifest manifest;
    EXPECT_EQ (payload::loadDefault ({}, manifest), "no manifest.json in " + programFolder.getFullPathName());
}

// Runs only inside a copy of this program that the next test starts; it then checks where
// the default order of sources found the payload.
TEST (PayloadLoader, DefaultSourceInACopyOfThisProgram)
{
    auto expected = juce::SystemStats::getEnvironmentVariable ("OMBRIX_EXPECT_PAYLOAD_FILE", {});
    if (expected.isEmpty())
        GTEST_SKIP() << "only meaningful in the copy that the next test starts";

    payload::Manifest manifest;
    auto result = payload::loadDefault (juce::SystemStats::getEnvironmentVariable ("OMBRIX_PAYLOAD_TEXT", {}), manifest);

    if (expected.startsWith ("failure: "))
    {
        EXPECT_EQ (result, expected.fromFirstOccurrenceOf ("failure: ", false, false));
        return;
    }

    ASSERT_EQ (result, juce::String());
    EXPECT_EQ (manifest.payloadFile.getFullPathName(), expected);

    // Every source lists one file: a source tried before the one that loaded left nothing behind.
    EXPECT_EQ (manifest.parts.size(), 1u);
    EXPECT_EQ (manifest.files.size(), 1u);
}

TEST (PayloadLoader, WithoutAFolderTextTheProgramsOwnTrailerComesFirst)
{
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::MemoryBlock image;
    ASSERT_TRUE (self.loadFileAsData (image));
    Container container;
    container.image = std::string ((const char*) image.getData(), image.getSize());
    auto stream = zstdFrame ("hello");

    // A trailer that fails only after its manifest was read: the stream is one byte longer
    // than the manifest says.
    Container spoilt = container;
    spoilt.manifest = manifestText ((juce::int64) spoilt.stream.size() + 1);

    enum class Own { none, good, spoilt };
    struct Row { const char* name; Own own; bool folderBeside; const char* folderText; const char* expectedFile; };
    const Row rows[] = {
        { "own trailer, folder beside too",   Own::good,   true,  "",      "program" },
        { "folder beside only",               Own::none,   true,  "",      "payload.zst" },
        { "own trailer failing, folder beside", Own::spoilt, true, "",     "payload.zst" },
        { "folder text beside an own trailer", Own::good,  false, "given", "given/payload.zst" },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        auto copy = folder / "program";
        writeBytes (copy, row.own == Own::good ? container.bytes() : row.own == Own::spoilt ? spoilt.bytes() : container.image);
        ASSERT_TRUE (copy.setExecutePermission (true));
        auto payloadFolder = folder.get().getChildFile (row.folderBeside ? "" : row.folderText);
        if (row.folderBeside || *row.folderText != 0)
        {
            writeBytes (payloadFolder.getChildFile ("payload.zst"), stream);
            writeBytes (payloadFolder.getChildFile ("manifest.json"), manifestText ((juce::int64) stream.size()));
        }

        auto result = runProcess ({ copy.getFullPathName().toStdString(), "--gtest_filter=PayloadLoader.DefaultSourceInACopyOfThisProgram" },
                                  { { "OMBRIX_EXPECT_PAYLOAD_FILE", (folder / row.expectedFile).getFullPathName().toStdString() },
                                    { "OMBRIX_PAYLOAD_TEXT", *row.folderText == 0 ? std::string() : (folder / row.folderText).getFullPathName().toStdString() } });
        EXPECT_EQ (result.exitCode, 0) << result.out << result.err;
        EXPECT_NE (result.out.find ("[  PASSED  ] 1 test"), std::string::npos) << result.out;
    }
}

TEST (PayloadLoader, WhenEverySourceFailsTheOwnTrailersRefusalIsTheReason)
{
    // A program that carries a payload was meant to install it: when the payload is refused,
    // that is the reason given, not the missing or broken folder tried after it.
    auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
    juce::MemoryBlock image;
    ASSERT_TRUE (self.loadFileAsData (image));

    Container spoilt;
    spoilt.image = std::string ((const char*) image.getData(), image.getSize());
    spoilt.manifest = manifestText ((juce::int64) spoilt.stream.size() + 1);

    Container unsafe;
    unsafe.image = spoilt.image;
    unsafe.manifest = juce::String (manifestText ((juce::int64) unsafe.stream.size()))
                          .replace ("\"item\": \"OmbrixData\"", "\"item\": \"~\"").toStdString();

    enum class Beside { nothing, brokenFolder };
    struct Row { const char* name; std::string program; Beside beside; juce::String expected; };
    const Row rows[] = {
        { "own trailer refused, nothing beside",   spoilt.bytes(), Beside::nothing,      incomplete },
        { "own manifest unsafe, nothing beside",   unsafe.bytes(), Beside::nothing,      "the manifest lists an unsafe path: ~" },
        { "own manifest unsafe, folder beside broken", unsafe.bytes(), Beside::brokenFolder, "the manifest lists an unsafe path: ~" },
        { "no trailer at all, folder beside broken", spoilt.image, Beside::brokenFolder, "the payload is missing: " },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        auto copy = folder / "program";
        writeBytes (copy, row.program);
        ASSERT_TRUE (copy.setExecutePermission (true));

        auto expected = row.expected;
        if (row.beside == Beside::brokenFolder)
        {
            writeBytes (folder / "manifest.json", manifestText (5, "missing.zst"));
            if (expected.endsWith (": "))
                expected += (folder / "missing.zst").getFullPathName();
        }

        auto result = runProcess ({ copy.getFullPathName().toStdString(), "--gtest_filter=PayloadLoader.DefaultSourceInACopyOfThisProgram" },
                                  { { "OMBRIX_EXPECT_PAYLOAD_FILE", ("failure: " + expected).toStdString() } });
        EXPECT_EQ (result.exitCode, 0) << result.out << result.err;
        EXPECT_NE (result.out.find ("[  PASSED  ] 1 test"), std::string::npos) << result.out;
    }
}

//==============================================================================
// No manifest longer than the loaders read is read, whatever length a trailer or a file's
// size gives, or however long a file reads on past its size.

namespace
{
const juce::String notFormatOne = "the manifest isn't a format 1 manifest";
constexpr juce::int64 sixtyFourGiB = (juce::int64) 64 << 30;

/** The address space this process takes now, in bytes. */
rlim_t addressSpaceInUse()
{
    unsigned long long pages = 0;
    if (auto* statm = std::fopen ("/proc/self/statm", "r"))
    {
        if (std::fscanf (statm, "%llu", &pages) != 1)
            pages = 0;
        std::fclose (statm);
    }
    return (rlim_t) pages * (rlim_t) sysconf (_SC_PAGESIZE);
}

/** Runs the load in a child process that may allocate at most `room` more memory (1 GiB
    unless told) than it holds when it starts, so that a loader reading without bound fails
    there instead of taking the machine's memory. Returns the load's text, or how the child
    ended.
*/
juce::String loadInAChild (const std::function<juce::String()>& load, rlim_t room = (rlim_t) 1 << 30)
{
    int fds[2];
    if (::pipe (fds) != 0)
        return "no pipe";

    const auto pid = ::fork();

    if (pid == 0)
    {
        ::close (fds[0]);

        // Memory that this process freed but kept could be allocated again without taking
        // more address space: what is kept is given back, and what stays counts as room.
        ::malloc_trim (0);
        const auto keptFree = (rlim_t) ::mallinfo2().fordblks;
        const auto limit = addressSpaceInUse() + room - std::min (keptFree, room);
        const rlimit addressSpace { limit, limit };
        ::setrlimit (RLIMIT_AS, &addressSpace);
        ::alarm (20);   // a load that waits for ever ends the child
        std::string text;

        // Whatever happens, the child ends here: the test goes on in the parent alone.
        try
        {
            text = load().toStdString();
        }
        catch (const std::exception& e)
        {
            text = std::string ("the load threw ") + e.what();
        }
        catch (...)
        {
            text = "the load threw";
        }

        [[maybe_unused]] auto written = ::write (fds[1], text.data(), text.size());
        ::_exit (0);
    }

    ::close (fds[1]);
    std::string text;
    char buffer[4096];
    for (ssize_t n; (n = ::read (fds[0], buffer, sizeof (buffer))) > 0;)
        text.append (buffer, (size_t) n);
    ::close (fds[0]);

    int status = 0;
    ::waitpid (pid, &status, 0);

    if (WIFSIGNALED (status))
        return "the load ended the process: " + juce::String (::strsignal (WTERMSIG (status)));

    return juce::String::fromUTF8 (text.data(), (int) text.size());
}

/** Writes the bytes at the start of a file and makes it `length` bytes long; what lies
    between is a hole that takes no room on disk. The tail, when given, ends the file.
*/
bool writeSparse (const juce::File& file, const std::string& head, juce::int64 length, const std::string& tail = {})
{
    writeBytes (file, head);
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_WRONLY);
    bool ok = fd >= 0 && ::ftruncate (fd, (off_t) length) == 0
              && (tail.empty() || ::pwrite (fd, tail.data(), tail.size(), (off_t) (length - (juce::int64) tail.size())) == (ssize_t) tail.size());
    if (fd >= 0)
        ::close (fd);
    return ok;
}

/** A manifest as the packer writes it of contents, to which addEntry (given how many it
    added before) adds as many entries as make it exactly `length` bytes long (its creation
    time pads it to the byte), naming a stream of streamBytes. Leaves in contents what it wrote.
*/
std::string packedManifestOfLength (juce::int64 length, juce::int64 streamBytes, packer::Contents& contents,
                                    const std::function<void (packer::Contents&, size_t)>& addEntry)
{
    packer::ManifestFields fields;
    fields.payloadBytes = streamBytes;
    size_t added = 0;

    addEntry (contents, added++);
    const auto one = (juce::int64) packer::manifestJson (contents, fields).size();
    addEntry (contents, added++);
    const auto perEntry = (juce::int64) packer::manifestJson (contents, fields).size() - one;

    while (one + (juce::int64) added * perEntry <= length)
        addEntry (contents, added++);

    fields.created = std::string ((size_t) (length - (juce::int64) packer::manifestJson (contents, fields).size()), '0');
    return packer::manifestJson (contents, fields);
}
} // namespace

TEST (PayloadLoader, AManifestAtTheLongestLengthLoadsAndOneByteMoreIsRefused)
{
    const std::string stream = "zstd";

    // Two of the packer's manifests: of preset files with long names, and of its densest
    // entries, empty folders with three-letter names in the one-letter item of a one-letter
    // part, which hold the most values for their length.
    struct Shape
    {
        const char* name;
        packer::PartEntry part;
        std::vector<packer::FileEntry> files;
        std::function<void (packer::Contents&, size_t)> addEntry;
    };

    const Shape shapes[] = {
        { "preset files", { "data", "OmbrixData", 0 }, {}, [] (packer::Contents& contents, size_t i)
          {
              char path[64];
              std::snprintf (path, sizeof (path), "OmbrixData/Presets/B%04zu/Preset %06zu.om2preset", i / 250, i);
              contents.files.push_back ({ "data", path, 0, false, {} });
          } },
        { "empty folders", { "a", "D", 0 }, { { "a", "D/f", 0, false, {} } }, [] (packer::Contents& contents, size_t i)
          {
              const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 !#$%&'()*+,-;<=>?@[]^_`{|}";
              const auto n = letters.size();
              contents.dirs.push_back ({ "a", "D/" + std::string { letters[i % n], letters[i / n % n], letters[i / n / n % n] } });
          } },
    };

    for (auto& shape : shapes)
    {
        packer::Contents contents;
        contents.parts.push_back (shape.part);
        contents.files = shape.files;
        const auto atTheEdge = packedManifestOfLength (payload::longestManifest, (juce::int64) stream.size(), contents, shape.addEntry);
        ASSERT_EQ ((juce::int64) atTheEdge.size(), payload::longestManifest);
        const auto oneByteMore = std::string (atTheEdge).insert (atTheEdge.find ("\"created\": \"") + 12, "0");
        ASSERT_EQ ((juce::int64) oneByteMore.size(), payload::longestManifest + 1);

        for (bool embedded : { false, true })
        {
            for (auto* manifestText : { &atTheEdge, &oneByteMore })
            {
                const bool atTheLongest = manifestText == &atTheEdge;
                SCOPED_TRACE (juce::String (shape.name) + (embedded ? ", installer file, " : ", payload folder, ")
                              + (atTheLongest ? "at the longest" : "one byte more"));
                TempFolder folder;
                payload::Manifest manifest;
                juce::String result;

                if (embedded)
                {
                    Container container;
                    container.stream = stream;
                    container.manifest = *manifestText;
                    writeBytes (folder / "installer", container.bytes());
                    result = payload::loadEmbedded (folder / "installer", manifest);
                }
                else
                {
                    writeBytes (folder / "manifest.json", *manifestText);
                    writeBytes (folder / "payload.zst", stream);
                    result = payload::load (folder.get(), manifest);
                }

                EXPECT_EQ (result, atTheLongest ? juce::String() : embedded ? incomplete : notFormatOne);

                if (atTheLongest)
                {
                    EXPECT_EQ (manifest.files.size(), contents.files.size());
                    EXPECT_EQ (manifest.dirs.size(), contents.dirs.size());
                }
            }
        }
    }
}

TEST (PayloadLoader, RefusesManifestsLongerThanItReadsBeforeReadingThem)
{
    // Small manifests in large files: the length alone is refused, before anything is read
    // into memory, and no length ends the program. A child process runs each load with
    // little memory to spare.
    const std::string stream = "zstd";
    const auto small = manifestText ((juce::int64) stream.size());

    // An installer file of sparse holes whose trailer gives a manifest of that length,
    // followed by the stream, with the small manifest at its start.
    const auto installerClaiming = [&] (const juce::File& folder, juce::int64 manifestLength)
    {
        const juce::int64 image = 100;
        return writeSparse (folder.getChildFile ("installer"), std::string ((size_t) image, 'E') + small,
                            image + manifestLength + (juce::int64) stream.size() + payload::trailerSize,
                            stream + trailer (image, manifestLength, image + manifestLength, (juce::int64) stream.size()));
    };

    enum class Source { folder, installer };
    struct Row { const char* name; std::function<bool (const juce::File&)> make; Source source; juce::String expected; };
    const Row rows[] = {
        { "manifest.json one byte past the longest",
          [&] (const juce::File& f) { return writeSparse (f.getChildFile ("manifest.json"), small, payload::longestManifest + 1); },
          Source::folder, notFormatOne },
        { "manifest.json followed by a 64 GiB hole",
          [&] (const juce::File& f) { return writeSparse (f.getChildFile ("manifest.json"), small, sixtyFourGiB); },
          Source::folder, notFormatOne },
        // A file of the system's that gives its size as 0 and reads on for gigabytes.
        { "manifest.json a link to /proc/self/pagemap",
          [&] (const juce::File& f) { return juce::File ("/proc/self/pagemap").createSymbolicLink (f.getChildFile ("manifest.json"), true); },
          Source::folder, notFormatOne },
        { "a trailer giving a manifest one byte past the longest",
          [&] (const juce::File& f) { return installerClaiming (f, payload::longestManifest + 1); },
          Source::installer, incomplete },
        { "a trailer giving a manifest of 64 GiB",
          [&] (const juce::File& f) { return installerClaiming (f, sixtyFourGiB); },
          Source::installer, incomplete },
        // A file of the system's that gives its size as 0 and, read by root, waits for the
        // kernel's next message for ever.
        { "manifest.json a link to /proc/kmsg",
          [&] (const juce::File& f) { return juce::File ("/proc/kmsg").exists() && juce::File ("/proc/kmsg").createSymbolicLink (f.getChildFile ("manifest.json"), true); },
          Source::folder, notFormatOne },
    };

    PassedOverRows passedOver;

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        writeBytes (folder / "payload.zst", stream);

        if (! row.make (folder.get()))
        {
            passedOver.skip (row.name, "this system cannot make its file");
            continue;
        }

        EXPECT_EQ (loadInAChild ([&]
        {
            payload::Manifest manifest;
            return row.source == Source::folder ? payload::load (folder.get(), manifest)
                                                : payload::loadEmbedded (folder / "installer", manifest);
        }), row.expected);
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (rows));
}

TEST (PayloadLoader, RefusesAManifestThatMemoryIsShortFor)
{
    // The manifest of preset files at the longest length, which loads (as above), loaded in
    // a child that may allocate 40 MiB more: less than its bytes and their text take (32 MiB
    // each), more than anything before them. Memory runs out in the loader's own steps,
    // before the parser is given anything, and the load is refused. (With more than some
    // 64 MiB the parser would be reached, and it may end the program when memory runs out.)
    const std::string stream = "zstd";
    packer::Contents contents;
    contents.parts.push_back ({ "data", "OmbrixData", 0 });
    const auto longest = packedManifestOfLength (payload::longestManifest, (juce::int64) stream.size(), contents,
                                                 [] (packer::Contents& c, size_t i)
                                                 {
                                                     char path[64];
                                                     std::snprintf (path, sizeof (path), "OmbrixData/Presets/B%04zu/Preset %06zu.om2preset", i / 250, i);
                                                     c.files.push_back ({ "data", path, 0, false, {} });
                                                 });
    ASSERT_EQ ((juce::int64) longest.size(), payload::longestManifest);

    // A small manifest behind an executable image longer than the trailer's search window,
    // so that the whole window is read, loaded with less room than the window takes. This
    // process has freed more than that and kept it to allocate again, so that load runs in
    // a fresh copy of this program (which forks its own child).
    Container small;
    small.stream = stream;
    small.manifest = manifestText ((juce::int64) stream.size());
    small.image = std::string ((size_t) payload::trailerWindow * 2, '\x7f');

    const struct
    {
        const char* name;
        bool embedded;
        std::string manifest;
        std::string installer;
        rlim_t room;
        bool inAFreshCopy;
    } rows[] = {
        { "payload folder, a manifest of the longest length", false, longest, {}, (rlim_t) 40 << 20, false },
        { "installer file, a manifest of the longest length", true, {}, Container { std::string (3000, '\x7f'), stream, longest, {}, {} }.bytes(),
          (rlim_t) 40 << 20, false },
        { "installer file, no room for the trailer's search window", true, {}, small.bytes(), (rlim_t) payload::trailerWindow / 2, true },
    };

    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder folder;
        writeBytes (folder / "payload.zst", stream);
        writeBytes (folder / "manifest.json", row.manifest);
        writeBytes (folder / "installer", row.installer);

        if (row.inAFreshCopy)
        {
            const auto self = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
            const auto copy = runProcess ({ self.getFullPathName().toStdString(), "--gtest_filter=PayloadLoader.LoadsWithLittleRoomInACopyOfThisProgram" },
                                          { { "OMBRIX_LOAD_INSTALLER", (folder / "installer").getFullPathName().toStdString() },
                                            { "OMBRIX_LOAD_ROOM", std::to_string (row.room) } });
            EXPECT_EQ (copy.exitCode, 0) << copy.out << copy.err;
            EXPECT_NE (copy.out.find ("[  PASSED  ] 1 test"), std::string::npos) << copy.out;
            continue;
        }

        EXPECT_EQ (loadInAChild ([&]
        {
            payload::Manifest manifest;
            return row.embedded ? payload::loadEmbedded (folder / "installer", manifest) : payload::load (folder.get(), manifest);
        }, row.room), "not enough memory to read the manifest");
    }
}

// Runs only inside a copy of this program that the test above starts, with the installer
// file and the room it gives.
TEST (PayloadLoader, LoadsWithLittleRoomInACopyOfThisProgram)
{
    const auto installer = juce::SystemStats::getEnvironmentVariable ("OMBRIX_LOAD_INSTALLER", {});

    if (installer.isEmpty())
        GTEST_SKIP() << "only meaningful in the copy that the test above starts";

    const auto room = (rlim_t) juce::SystemStats::getEnvironmentVariable ("OMBRIX_LOAD_ROOM", {}).getLargeIntValue();

    EXPECT_EQ (loadInAChild ([&]
    {
        payload::Manifest manifest;
        return payload::loadEmbedded (juce::File (installer), manifest);
    }, room), "not enough memory to read the manifest");
}
