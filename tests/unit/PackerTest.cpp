/*
 * Tests for the packer, which turns a staging folder into a manifest and one zstd stream. The
 * staging folder holds one folder per part, each with a single item. The output goes either into a
 * folder as manifest.json and payload.zst, or after an executable image, followed by a 40-byte
 * trailer that locates both. The helpers below read trailers, parse manifests and rebuild the
 * expected stream from the staging folder in manifest order. The tests check the exact manifest
 * text and its order and escaping, the frame shape and trailer layout, and that every refusal
 * leaves no output file behind.
 */
#include "payload/ManifestLimits.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#define ZSTD_STATIC_LINKING_ONLY // ZSTD_getFrameHeader
#include <zstd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace
{
// Path text for the std::filesystem calls that set and read permission bits.
std::string fullPath (const juce::File& f) { return f.getFullPathName().toStdString(); }

// The same lowest-byte-first reader as in the round-trip test: offset + 7 must lie inside the
// string.
long long readLittleEndian (const std::string& bytes, size_t offset)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | (unsigned char) bytes[offset + (size_t) i];
    return (long long) value;
}

/** The bytes of the listed files, read back from the staging folder in manifest order. */
std::string expectedStream (const juce::File& staging, const juce::var& manifest)
{
    std::string bytes;
    // Concatenates the staged files in the order the manifest lists them. This equals the decoded
    // stream only if the packer wrote the files in that same order.
    for (auto& file : *manifest["files"].getArray())
        bytes += fixtures::readBytes (staging.getChildFile (file["part"].toString()).getChildFile (file["path"].toString()));
    return bytes;
}

// fromUTF8 on c_str stops at the first zero byte, which a JSON text does not contain.
juce::var parseManifest (const juce::File& file)
{
    return juce::JSON::parse (juce::String::fromUTF8 (fixtures::readBytes (file).c_str()));
}
} // namespace

//==============================================================================
TEST (Packer, ManifestHasItsExactShape)
{
    TempFolder temp;
    auto staging = temp / "staging";
    ASSERT_EQ (fixtures::writeTree (staging, {
        fixtures::file ("extra/Thing", "q"),
        fixtures::file ("data/OmbrixData/b/x.bin", "12345", true),
        fixtures::folder ("data/OmbrixData/a b/empty"),
        fixtures::link ("data/OmbrixData/link", "b/x.bin"),
        fixtures::file ("data/OmbrixData/others-exec", "o"),
        fixtures::file ("app/Ombrix", "ab", true),
        fixtures::file ("aax/Ombrix.aaxplugin/f", "zz"),
        fixtures::file ("vst3/Ombrix.vst3/Contents/m.json", "{}"),
    }), "");
    // Only the execute bit for others: any execute bit counts.
    fs::permissions (fullPath (staging) + "/data/OmbrixData/others-exec",
                     fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_exec);

    auto out = temp / "out";
    auto options = fixtures::quickOptions();
    // The version is set so that every value in the expected text below is fixed.
    options.version = "0.9.0B";
    ASSERT_EQ (fixtures::packFolder (staging, out, options), "");

    auto payloadBytes = out.getChildFile ("payload.zst").getSize();
    ASSERT_GT (payloadBytes, 0);

    // The text is compared byte for byte, including two-space indents and the final newline. The
    // compressed size is spliced in because it is known only after packing. Parts go vst3, aax,
    // app, data, extra. Data counts 5 + 1 = 6 bytes, and the uncompressed 13 is 2 + 2 + 2 + 6 + 1;
    // the link and the empty folder add no bytes.
    const std::string expected = R"({
  "format": 1,
  "product": "Ombrix",
  "version": "0.9.0B",
  "platform": "linux",
  "created": "2025-12-09T19:05:03Z",
  "payload": {
    "file": "payload.zst",
    "compression": "zstd",
    "bytes": )" + std::to_string (payloadBytes) + R"(,
    "uncompressed": 13
  },
  "parts": [
    {
      "id": "vst3",
      "item": "Ombrix.vst3",
      "bytes": 2
    },
    {
      "id": "aax",
      "item": "Ombrix.aaxplugin",
      "bytes": 2
    },
    {
      "id": "app",
      "item": "Ombrix",
      "bytes": 2
    },
    {
      "id": "data",
      "item": "OmbrixData",
      "bytes": 6
    },
    {
      "id": "extra",
      "item": "Thing",
      "bytes": 1
    }
  ],
  "files": [
    {
      "part": "vst3",
      "path": "Ombrix.vst3/Contents/m.json",
      "size": 2,
      "exec": false
    },
    {
      "part": "aax",
      "path": "Ombrix.aaxplugin/f",
      "size": 2,
      "exec": false
    },
    {
      "part": "app",
      "path": "Ombrix",
      "size": 2,
      "exec": true
    },
    {
      "part": "data",
      "path": "OmbrixData/b/x.bin",
      "size": 5,
      "exec": true
    },
    {
      "part": "data",
      "path": "OmbrixData/others-exec",
      "size": 1,
      "exec": true
    },
    {
      "part": "extra",
      "path": "Thing",
      "size": 1,
      "exec": false
    }
  ],
  "dirs": [
    {
      "part": "data",
      "path": "OmbrixData/a b/empty"
    }
  ],
  "links": [
    {
      "part": "data",
      "path": "OmbrixData/link",
      "target": "b/x.bin"
    }
  ]
}
)";
    EXPECT_EQ (fixtures::readBytes (out.getChildFile ("manifest.json")), expected);
}

TEST (Packer, EmptyListsAreWrittenAsEmptyArrays)
{
    TempFolder temp;
    // A tree with no empty folders and no links.
    ASSERT_EQ (fixtures::writeTree (temp / "staging", { fixtures::file ("app/Ombrix", "x") }), "");
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "out"), "");
    auto text = fixtures::readBytes ((temp / "out").getChildFile ("manifest.json"));
    // Empty lists are written as "[]" on the same line, and they close the object.
    EXPECT_NE (text.find ("  \"dirs\": [],\n  \"links\": []\n}\n"), std::string::npos) << text;
}

TEST (Packer, PartsFollowTheFixedOrderThenNameOrder)
{
    // Mixes the known ids, out of order, with unknown ones and one that differs from a known id
    // only by case.
    std::vector<std::string> ids { "zeta", "data", "alpha", "app", "lv2", "aax", "au", "vst3", "Data" };
    packer::sortPartIds (ids);
    // Known ids come first in their fixed order. The rest follow by byte order, where uppercase
    // sorts before lowercase, so "Data" lands after "data" but before "alpha" and "zeta".
    EXPECT_EQ (ids, (std::vector<std::string> { "vst3", "au", "aax", "lv2", "app", "data", "Data", "alpha", "zeta" }));
}

TEST (Packer, ManifestOfTheSmallProductAddsUp)
{
    TempFolder temp;
    ASSERT_EQ (fixtures::writeTree (temp / "staging", fixtures::smallProduct()), "");
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "out"), "");

    auto text = fixtures::readBytes ((temp / "out").getChildFile ("manifest.json"));
    // The manifest uses bare newlines and ends with one.
    EXPECT_EQ (text.find ('\r'), std::string::npos);
    ASSERT_FALSE (text.empty());
    EXPECT_EQ (text.back(), '\n');

    auto manifest = parseManifest ((temp / "out").getChildFile ("manifest.json"));
    ASSERT_TRUE (manifest.isObject());
    auto& parts = *manifest["parts"].getArray();
    auto& files = *manifest["files"].getArray();
    ASSERT_EQ (parts.size(), 4);
    EXPECT_EQ (files.size(), 11);

    // Files come grouped by part, in part order, each path beginning with its part's item.
    juce::int64 total = 0;
    int file = 0;
    for (auto& part : parts)
    {
        juce::int64 sum = 0;
        // The index moves on only while files belong to the current part. A file listed out of
        // part order stalls it, and the check after the loop then fails.
        for (; file < files.size() && files[file]["part"] == part["id"]; ++file)
        {
            auto path = files[file]["path"].toString();
            // A path is either the item itself or lies under the item.
            EXPECT_TRUE (path == part["item"].toString() || path.startsWith (part["item"].toString() + "/")) << path;
            EXPECT_TRUE (files[file]["exec"].isBool());
            sum += (juce::int64) files[file]["size"];
        }
        EXPECT_EQ ((juce::int64) part["bytes"], sum) << part["id"].toString();
        total += sum;
    }
    EXPECT_EQ (file, files.size()) << "files out of part order";
    EXPECT_EQ ((juce::int64) manifest["payload"]["uncompressed"], total);
    // The compressed count must equal the size of payload.zst.
    EXPECT_EQ ((juce::int64) manifest["payload"]["bytes"], ((temp / "out").getChildFile ("payload.zst")).getSize());

    // The empty file is listed; the empty folder goes to dirs.
    auto& dirs = *manifest["dirs"].getArray();
    ASSERT_EQ (dirs.size(), 1);
    EXPECT_EQ (dirs[0]["path"].toString(), "OmbrixData/Presets/User");
    // A text search on the exact layout shows the empty file is listed with size 0 rather than
    // dropped.
    EXPECT_TRUE (text.find ("\"path\": \"OmbrixData/empty.txt\",\n      \"size\": 0,") != std::string::npos);
}

TEST (Packer, NamesAreEscapedAsJson)
{
    TempFolder temp;
    // A quote, a backslash, a tab and non-ASCII UTF-8 bytes, all inside one file name.
    const std::string name = "q\"uote\\back\tslash \xc3\xa9t\xc3\xa9";
    const std::string linkName = "q\"uote\tb \xc3\xa9t\xc3\xa9";   // the installer takes no backslash in a link
    ASSERT_EQ (fixtures::writeTree (temp / "staging", {
        fixtures::file ("data/OmbrixData/" + name, "x"),
        fixtures::link ("data/OmbrixData/sub/l", "../\"" + linkName),
    }), "");
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "out"), "");

    auto text = fixtures::readBytes ((temp / "out").getChildFile ("manifest.json"));
    // The quote, backslash and tab are escaped, while the UTF-8 bytes are written as they are.
    EXPECT_NE (text.find (R"("OmbrixData/q\"uote\\back\tslash )" "\xc3\xa9t\xc3\xa9\""), std::string::npos) << text;

    auto manifest = parseManifest ((temp / "out").getChildFile ("manifest.json"));
    // Parsing the escaped text gives back the original names byte for byte.
    EXPECT_EQ (manifest["files"][0]["path"].toString().toStdString(), "OmbrixData/" + name);
    EXPECT_EQ (manifest["links"][0]["target"].toString().toStdString(), "../\"" + linkName);
}

TEST (Packer, JsonQuoteEscapesControlCharacters)
{
    EXPECT_EQ (packer::jsonQuote (std::string ("a\x01" "b\x1f\n\r\b\f/", 9)), R"("a\u0001b\u001f\n\r\b\f/")");
}

TEST (Packer, LinksAreRecordedNotFollowed)
{
    TempFolder temp;
    // A link to a folder, a link to nothing and a link inside the app item: none of them is
    // followed.
    ASSERT_EQ (fixtures::writeTree (temp / "staging", {
        fixtures::file ("data/OmbrixData/real/a.txt", "aaa"),
        fixtures::link ("data/OmbrixData/alias", "real"),
        fixtures::link ("data/OmbrixData/dangling", "nowhere/at all"),
        fixtures::link ("app/Ombrix/run", "lib/real.so"),
    }), "");
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "out"), "");

    auto manifest = parseManifest ((temp / "out").getChildFile ("manifest.json"));
    auto& files = *manifest["files"].getArray();
    // The folder reached through the alias adds no second copy of a.txt.
    ASSERT_EQ (files.size(), 1);
    EXPECT_EQ (files[0]["path"].toString(), "OmbrixData/real/a.txt");

    auto& links = *manifest["links"].getArray();
    ASSERT_EQ (links.size(), 3);
    // Links are grouped by part in part order, app before data, then listed by path.
    EXPECT_EQ (links[0]["part"].toString(), "app");
    EXPECT_EQ (links[0]["path"].toString(), "Ombrix/run");
    EXPECT_EQ (links[0]["target"].toString(), "lib/real.so");
    EXPECT_EQ (links[1]["path"].toString(), "OmbrixData/alias");
    EXPECT_EQ (links[1]["target"].toString(), "real");
    EXPECT_EQ (links[2]["target"].toString(), "nowhere/at all");
    // The app part holds only a link, so it counts zero bytes.
    EXPECT_EQ ((int) manifest["parts"][0]["bytes"], 0);
}

//==============================================================================
namespace
{
// A named staging tree for the stream checks.
struct StreamCase
{
    const char* name;
    std::vector<fixtures::Entry> tree;
};

// Random bytes from a fixed seed, so they barely compress and match on every run.
std::string noise (size_t size)
{
    std::string bytes (size, '\0');
    juce::Random random (42);
    for (auto& b : bytes)
        b = (char) (random.nextInt (256));
    return bytes;
}

// A normal tree; only empty files, whose stream decodes to nothing; and over 3 MiB of noise plus
// 300,000 repeated bytes, which make a long, mixed stream.
std::vector<StreamCase> streamCases()
{
    return {
        { "small product", fixtures::smallProduct() },
        { "only empty files", { fixtures::file ("app/Ombrix", ""), fixtures::file ("data/OmbrixData/e", "") } },
        { "several blocks", { fixtures::file ("data/OmbrixData/noise", noise (3 * 1024 * 1024 + 17)),
                              fixtures::file ("data/OmbrixData/text", std::string (300000, 'a')) } },
    };
}

/** Checks that the bytes are one zstd frame as the installer expects it, whose decoded
    bytes are the listed files back to back.
*/
void expectOneFrame (const std::string& frame, const std::string& expectedContent, const char* name)
{
    // ZSTD_getFrameHeader returns 0 only when a complete header was parsed.
    ZSTD_frameHeader header {};
    ASSERT_EQ (ZSTD_getFrameHeader (&header, frame.data(), frame.size()), 0u) << name;
    EXPECT_EQ (header.frameType, ZSTD_frame) << name;
    // The window must be 1 << 27 bytes, 128 MiB, and the content size unset, because the frame is
    // written as a stream without its total size.
    EXPECT_EQ (header.windowSize, 1ull << 27) << name;
    EXPECT_EQ (header.frameContentSize, ZSTD_CONTENTSIZE_UNKNOWN) << name;
    EXPECT_EQ (header.checksumFlag, 1u) << name;
    EXPECT_EQ (header.dictID, 0u) << name;
    // The first frame's compressed size is the whole buffer, so there is exactly one frame and
    // nothing after it.
    EXPECT_EQ (ZSTD_findFrameCompressedSize (frame.data(), frame.size()), frame.size()) << name;

    bool ok = false;
    auto decoded = fixtures::zstdDecode (frame, ok);
    EXPECT_TRUE (ok) << name;
    EXPECT_TRUE (decoded == expectedContent) << name << ": decoded " << decoded.size() << " bytes, expected " << expectedContent.size();
}
} // namespace

TEST (Packer, StreamIsOneFrameOfTheFilesBackToBack)
{
    for (auto& c : streamCases())
    {
        TempFolder temp;
        ASSERT_EQ (fixtures::writeTree (temp / "staging", c.tree), "") << c.name;
        ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "out"), "") << c.name;

        auto manifest = parseManifest ((temp / "out").getChildFile ("manifest.json"));
        auto expected = expectedStream (temp / "staging", manifest);
        // The manifest's uncompressed count must equal the length of the concatenated files.
        EXPECT_EQ ((juce::int64) manifest["payload"]["uncompressed"], (juce::int64) expected.size()) << c.name;
        expectOneFrame (fixtures::readBytes ((temp / "out").getChildFile ("payload.zst")), expected, c.name);
    }
}

TEST (Packer, InstallerFileCarriesImageManifestStreamAndTrailer)
{
    TempFolder temp;
    ASSERT_EQ (fixtures::writeTree (temp / "staging", fixtures::smallProduct()), "");
    // A shell script followed by 5,000 noise bytes, which the installer must copy unchanged at its
    // start.
    const std::string image = "#!/bin/sh\nexit 0\n" + noise (5000);
    ASSERT_TRUE (fixtures::writeBytes (temp / "image", image));

    ASSERT_EQ (fixtures::packInstaller (temp / "staging", temp / "installer", temp / "image"), "");
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "folder"), "");

    auto bytes = fixtures::readBytes (temp / "installer");
    // The file must be longer than the image plus the trailer, so the trailer reads below stay in
    // range.
    ASSERT_GT (bytes.size(), image.size() + 40);
    EXPECT_EQ (bytes.substr (0, image.size()), image);

    auto end = bytes.size() - 40;
    EXPECT_EQ (bytes.substr (end, 8), "OMBRXPAY");
    auto manifestOffset = readLittleEndian (bytes, end + 8);
    auto manifestLength = readLittleEndian (bytes, end + 16);
    auto payloadOffset = readLittleEndian (bytes, end + 24);
    auto payloadLength = readLittleEndian (bytes, end + 32);
    // The manifest starts right after the image, the stream right after the manifest, and the
    // stream ends where the trailer begins.
    EXPECT_EQ (manifestOffset, (long long) image.size());
    EXPECT_EQ (payloadOffset, manifestOffset + manifestLength);
    EXPECT_EQ (payloadOffset + payloadLength, (long long) end);

    // The same staging folder and options give the same manifest and stream either way.
    auto manifestText = bytes.substr ((size_t) manifestOffset, (size_t) manifestLength);
    // Both outputs come from one staging folder and the same options, so their manifest and stream
    // must be identical.
    EXPECT_EQ (manifestText, fixtures::readBytes ((temp / "folder").getChildFile ("manifest.json")));
    auto stream = bytes.substr ((size_t) payloadOffset, (size_t) payloadLength);
    EXPECT_EQ (stream, fixtures::readBytes ((temp / "folder").getChildFile ("payload.zst")));

    auto manifest = juce::JSON::parse (juce::String::fromUTF8 (manifestText.c_str()));
    EXPECT_EQ ((juce::int64) manifest["payload"]["bytes"], payloadLength);
    expectOneFrame (stream, expectedStream (temp / "staging", manifest), "installer");

    // The installer gets execute bits for the owner and for others.
    auto mode = fs::status (fullPath (temp / "installer")).permissions();
    EXPECT_NE (mode & fs::perms::owner_exec, fs::perms::none);
    EXPECT_NE (mode & fs::perms::others_exec, fs::perms::none);
    // The temporary files written beside the installer are gone after a successful pack.
    EXPECT_FALSE ((temp / "installer.tmp").exists());
    EXPECT_FALSE ((temp / "installer.stream.tmp").exists());
}

TEST (Packer, TrailerIsMagicAndFourLittleEndianNumbers)
{
    // Each value shows one encoding: 1 is a single low byte, 0x0102030405060708 comes out
    // reversed, -1 becomes eight 0xff bytes in two's complement, and 1 << 40 sets only byte 5,
    // since 40 / 8 = 5.
    auto bytes = packer::trailer (1, 0x0102030405060708LL, -1, 1LL << 40);
    ASSERT_EQ (bytes.size(), 40u);
    EXPECT_EQ (bytes.substr (0, 8), "OMBRXPAY");
    EXPECT_EQ (bytes.substr (8, 8), std::string ("\x01\0\0\0\0\0\0\0", 8));
    EXPECT_EQ (bytes.substr (16, 8), "\x08\x07\x06\x05\x04\x03\x02\x01");
    EXPECT_EQ (bytes.substr (24, 8), std::string (8, '\xff'));
    EXPECT_EQ (bytes.substr (32, 8), std::string ("\0\0\0\0\0\x01\0\0", 8));
}

//==============================================================================
TEST (Packer, RefusesBadStagingFolders)
{
    struct Case
    {
        const char* name;
        std::vector<fixtures::Entry> tree;
        const char* expected;   // part of the error text
    };
    // Each row stages a tree, or nothing at all, and names a fragment that both error texts must
    // contain.
    const std::vector<Case> cases {
        { "no staging folder", {}, "the staging folder doesn't exist" },
        { "no parts", { fixtures::folder ("") }, "holds no part folders" },
        { "two items", { fixtures::file ("app/Ombrix", "x"), fixtures::file ("app/Other", "y") }, "(it holds 2)" },
        { "no item", { fixtures::file ("app/Ombrix", "x"), fixtures::folder ("data") }, "(it holds 0)" },
        { "hidden second item", { fixtures::file ("app/Ombrix", "x"), fixtures::file ("app/.hidden", "y") }, "(it holds 2)" },
        { "file beside the parts", { fixtures::file ("app/Ombrix", "x"), fixtures::file ("README", "y") }, "not a part folder" },
        { "no files at all", { fixtures::folder ("data/OmbrixData/empty") }, "holds no files" },

        // What the installer would refuse, named by the path it would name.
        { "absolute link", { fixtures::file ("data/OmbrixData/a", "a"), fixtures::link ("data/OmbrixData/passwd", "/etc/passwd") },
          "the installer would refuse this unsafe path: OmbrixData/passwd" },
        { "link climbing out", { fixtures::file ("data/OmbrixData/a", "a"), fixtures::link ("data/OmbrixData/up", "../..") },
          "the installer would refuse this unsafe path: OmbrixData/up" },
        { "chain of links climbing out", { fixtures::file ("data/OmbrixData/a", "a"),
                                           fixtures::link ("data/OmbrixData/a1/b/c/up", "../../.."),
                                           fixtures::link ("data/OmbrixData/a1/b/c/out", "up/../../..") },
          "the installer would refuse this unsafe path: OmbrixData/a1/b/c/out" },
        { "item that is a link into itself", { fixtures::file ("app/Ombrix", "x"), fixtures::link ("data/OmbrixData", "OmbrixData/missing") },
          "the installer would refuse this unsafe path: OmbrixData" },
        { "item named like the home folder", { fixtures::file ("data/~/keepme", "x") },
          "the installer would refuse this unsafe path: ~" },
        { "item naming another account's home", { fixtures::file ("data/~ombrix-no-such-account/keepme", "x") },
          "the installer would refuse this unsafe path: ~ombrix-no-such-account" },
        { "folder named like the home folder", { fixtures::file ("data/OmbrixData/~/keepme", "x") },
          "the installer would refuse this unsafe path: OmbrixData/~/keepme" },
        { "empty folder named like the home folder", { fixtures::file ("data/OmbrixData/a", "a"), fixtures::folder ("data/OmbrixData/~x") },
          "the installer would refuse this unsafe path: OmbrixData/~x" },
        { "two parts of one item", { fixtures::file ("vst3/Ombrix.bundle/a", "a"), fixtures::file ("lv2/Ombrix.bundle/b", "b") },
          "the installer would refuse this unsafe path: Ombrix.bundle" },
    };

    for (auto& c : cases)
    {
        TempFolder temp;
        auto staging = temp / "staging";
        // With an empty tree nothing is written, so the staging folder does not exist.
        if (! c.tree.empty())
        {
            ASSERT_EQ (fixtures::writeTree (staging, c.tree), "") << c.name;
        }

        auto folderError = fixtures::packFolder (staging, temp / "out");
        EXPECT_NE (folderError.find (c.expected), std::string::npos) << c.name << ": " << folderError;
        // A refused folder pack writes no manifest.
        EXPECT_FALSE (((temp / "out").getChildFile ("manifest.json")).exists()) << c.name;

        // The image is written for each row so that an existing executable never hides the
        // expected error.
        ASSERT_TRUE (fixtures::writeBytes (temp / "image", "image"));
        auto installerError = fixtures::packInstaller (staging, temp / "installer", temp / "image");
        EXPECT_NE (installerError.find (c.expected), std::string::npos) << c.name << ": " << installerError;
        // A refused installer pack leaves no installer file.
        EXPECT_FALSE ((temp / "installer").exists()) << c.name;
    }
}

TEST (Packer, KeepsNamesWithATildeInside)
{
    // Only a name that begins with "~" stands for a home folder.
    TempFolder temp;
    // Tildes in the middle or at the end of names, both in a target and in a link's own name.
    ASSERT_EQ (fixtures::writeTree (temp / "staging", {
        fixtures::file ("data/Ombrix~Data/backup~/a~b", "x"),
        fixtures::link ("data/Ombrix~Data/latest~", "backup~/a~b"),
    }), "");
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "out"), "");

    auto manifest = parseManifest ((temp / "out").getChildFile ("manifest.json"));
    EXPECT_EQ (manifest["parts"][0]["item"].toString(), "Ombrix~Data");
    EXPECT_EQ (manifest["files"][0]["path"].toString(), "Ombrix~Data/backup~/a~b");
    EXPECT_EQ (manifest["links"][0]["target"].toString(), "backup~/a~b");
}

TEST (Packer, RefusesAMissingExecutableOrFolderAndABadLevel)
{
    TempFolder temp;
    ASSERT_EQ (fixtures::writeTree (temp / "staging", { fixtures::file ("app/Ombrix", "x") }), "");
    // No installer is made when the executable is missing.
    EXPECT_NE (fixtures::packInstaller (temp / "staging", temp / "installer", temp / "missing")
                   .find ("the executable doesn't exist"), std::string::npos);
    EXPECT_FALSE ((temp / "installer").exists());
    // Here the executable exists and only the installer's folder is missing.
    EXPECT_NE (fixtures::packInstaller (temp / "staging", (temp / "no such folder").getChildFile ("installer"), temp / "staging/app/Ombrix")
                   .find ("the folder of the installer file doesn't exist"), std::string::npos);

    auto options = fixtures::quickOptions();
    // 0 and values above 22, zstd's highest level, are refused.
    for (int level : { 0, 23, 1000 })
    {
        options.level = level;
        EXPECT_NE (fixtures::packFolder (temp / "staging", temp / "out", options).find ("compression level"), std::string::npos) << level;
    }
    // A refused level writes no stream.
    EXPECT_FALSE (((temp / "out").getChildFile ("payload.zst")).exists());
}

TEST (Packer, RefusesManifestTextsThatAreNotUtf8)
{
    // The installer takes an installer file's manifest only as UTF-8.
    TempFolder temp;
    ASSERT_EQ (fixtures::writeTree (temp / "staging", { fixtures::file ("app/Ombrix", "x") }), "");
    // Each row points to one text field of the options, so the same check runs on each field in
    // turn.
    struct Row { const char* name; std::string packer::Options::*text; };
    const Row rows[] = {
        { "product", &packer::Options::product },
        { "version", &packer::Options::version },
        { "platform", &packer::Options::platform },
        { "creation time", &packer::Options::created },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        auto options = fixtures::quickOptions();
        // A 0xff byte is never valid UTF-8. The literal is split so that "b" is not taken into the
        // hex escape.
        options.*row.text = "Om\xff" "brix";
        const auto expected = std::string ("the ") + row.name + " text is not UTF-8";
        // The whole error text must match, for both output kinds.
        EXPECT_EQ (fixtures::packInstaller (temp / "staging", temp / "installer", temp / "staging/app/Ombrix", options), expected);
        EXPECT_EQ (fixtures::packFolder (temp / "staging", temp / "out", options), expected);
        EXPECT_FALSE ((temp / "installer").exists());
        EXPECT_FALSE ((temp / "out/manifest.json").exists());
    }
}


TEST (Packer, RefusesAManifestLongerThanTheInstallerReads)
{
    // A version text carries the manifest to the longest length that the installer reads:
    // written at that length; refused one byte past it (which the stream's length, known
    // only once it is compressed, decides) and far past it, leaving no file behind.
    TempFolder temp;
    ASSERT_EQ (fixtures::writeTree (temp / "staging", { fixtures::file ("app/Ombrix", "x") }), "");
    ASSERT_TRUE (fixtures::writeBytes (temp / "image", "image"));
    auto options = fixtures::quickOptions();
    // A probe pack without a version measures the manifest's baseline length.
    options.version.clear();
    ASSERT_EQ (fixtures::packFolder (temp / "staging", temp / "probe", options), "");
    const auto lengthWithoutVersion = (temp / "probe/manifest.json").getSize();

    const auto refusal = "the manifest would be longer than the " + std::to_string (payload::longestManifest)
                         + " bytes that the installer reads (fewer files, folders or links, or shorter paths, would fit)";
    struct Row { const char* name; juce::int64 length; bool written; };
    const Row rows[] = {
        { "at the longest length", payload::longestManifest,               true },
        { "one byte past it",      payload::longestManifest + 1,           false },
        { "a mebibyte past it",    payload::longestManifest + (1 << 20),   false },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        TempFolder out;
        // Each "v" adds one byte to the manifest, so a version of length minus baseline brings the
        // manifest to exactly the row's length.
        options.version.assign ((size_t) (row.length - lengthWithoutVersion), 'v');

        EXPECT_EQ (fixtures::packFolder (temp / "staging", out / "payload", options), row.written ? "" : refusal);
        EXPECT_EQ (fixtures::packInstaller (temp / "staging", out / "installer", temp / "image", options), row.written ? "" : refusal);

        if (row.written)
        {
            EXPECT_EQ ((out / "payload/manifest.json").getSize(), row.length);
            const auto installer = fixtures::readBytes (out / "installer");
            ASSERT_GT (installer.size(), 40u);
            // The trailer's manifest length, at offset 16, must equal the row's length.
            EXPECT_EQ (readLittleEndian (installer, installer.size() - 40 + 16), row.length);
        }
        else
        {
            // A refusal must leave no file anywhere under the output folder, found by a recursive
            // search.
            EXPECT_EQ (out.get().findChildFiles (juce::File::findFiles, true).size(), 0);
        }
    }
}
