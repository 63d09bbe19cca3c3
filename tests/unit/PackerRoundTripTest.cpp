// What the packer writes, the installer's own readers read back.
#include "payload/PayloadLoader.h"
#include "payload/ZstdReader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <unistd.h>

namespace
{
// Rebuilds a 64-bit number stored lowest byte first: the loop starts at the eighth byte and shifts
// each earlier byte in below it, so bytes 08 07 06 05 04 03 02 01 give 0x0102030405060708. The
// caller must leave eight readable bytes from the offset.
long long readLittleEndian (const std::string& bytes, size_t offset)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | (unsigned char) bytes[offset + (size_t) i];
    return (long long) value;
}

// Adds one file of 2 MiB plus 333 bytes to the small product, so the round trip covers a file far
// larger than the rest and of an uneven length.
std::vector<fixtures::Entry> productWithLargeFile()
{
    auto tree = fixtures::smallProduct();
    std::string large (2 * 1024 * 1024 + 333, '\0');
    juce::Random random (7);
    for (size_t i = 0; i < large.size(); ++i)
        large[i] = (char) (i % 3 == 0 ? random.nextInt (256) : (int) (i % 251));
    tree.push_back (fixtures::file ("data/OmbrixData/Impulse Responses/Large Hall.ir", large));
    return tree;
}
} // namespace

TEST (PackerRoundTrip, StreamReaderDecodesEveryListedFileFromAnInstallerFile)
{
    TempFolder temp;
    auto staging = temp / "staging";
    ASSERT_EQ (fixtures::writeTree (staging, productWithLargeFile()), "");
    // A 70,000-byte image goes in front, so every offset in the trailer is well away from zero.
    ASSERT_TRUE (fixtures::writeBytes (temp / "image", std::string (70000, 'I')));
    auto installer = temp / "installer";
    ASSERT_EQ (fixtures::packInstaller (staging, installer, temp / "image"), "");

    auto bytes = fixtures::readBytes (installer);
    // The trailer is the last 40 bytes: an eight-byte magic, then the manifest offset, manifest
    // length, stream offset and stream length at end + 8, 16, 24 and 32.
    auto end = bytes.size() - 40;
    ASSERT_EQ (bytes.substr (end, 8), "OMBRXPAY");
    auto manifestText = bytes.substr ((size_t) readLittleEndian (bytes, end + 8), (size_t) readLittleEndian (bytes, end + 16));
    auto manifest = juce::JSON::parse (juce::String::fromUTF8 (manifestText.c_str()));
    ASSERT_TRUE (manifest.isObject());

    // The reader is opened on the installer file itself and bounded by the stream offset and
    // length taken from the trailer.
    payload::ZstdReader reader (installer, readLittleEndian (bytes, end + 24), readLittleEndian (bytes, end + 32));
    ASSERT_TRUE (reader.input.openedOk());

    long long handedOut = 0;
    // Files must be read in manifest order because the stream is their bytes back to back. Each
    // read asks for exactly the listed size, and the callback adds up the bytes handed out.
    for (auto& file : *manifest["files"].getArray())
    {
        auto path = file["part"].toString() + "/" + file["path"].toString();
        juce::MemoryOutputStream out;
        ASSERT_TRUE (reader.read ((juce::int64) file["size"], &out, [&] (long long n) { handedOut += n; }))
            << path << ": " << reader.error;
        // The decoded bytes must equal the staged file at part/path.
        auto expected = fixtures::readBytes (staging.getChildFile (path));
        EXPECT_TRUE (std::string ((const char*) out.getData(), out.getDataSize()) == expected) << path;
    }

    // The stream ends exactly with the last listed file.
    EXPECT_EQ (reader.outPos, reader.outSize);
    // With every listed file read, a further fill yields nothing and sets no error, so the stream
    // holds no bytes after the last file.
    EXPECT_FALSE (reader.fill());
    EXPECT_EQ (reader.error, "");
    // The bytes handed out across all reads must total the manifest's uncompressed count.
    EXPECT_EQ (handedOut, (long long) manifest["payload"]["uncompressed"]);
}

TEST (PackerRoundTrip, LoadersReadTheSameManifestFromAFolderAndAnInstallerFile)
{
    auto tree = fixtures::smallProduct();
    tree.push_back (fixtures::link ("data/OmbrixData/Latest.preset", "Presets/Factory/Crunch.preset"));
    auto options = fixtures::quickOptions();
    options.version = "0.9.0B";
    // Packs the tree both as a payload folder and as an installer file, with the same options.
    fixtures::PackedProduct product (tree, options);
    ASSERT_EQ (product.error, "");

    payload::Manifest embedded, folder;
    ASSERT_EQ (payload::loadEmbedded (product.installer, embedded), "");
    ASSERT_EQ (payload::load (product.payloadFolder, folder), "");

    // The folder manifest points at its own stream from byte 0. The embedded one points into the
    // installer, ending 40 bytes before the end, and has the same length as the separate stream.
    auto stream = product.payloadFolder.getChildFile ("payload.zst");
    EXPECT_EQ (folder.payloadFile, stream);
    EXPECT_EQ (folder.payloadOffset, 0);
    EXPECT_EQ (embedded.payloadFile, product.installer);
    EXPECT_EQ (embedded.payloadOffset + embedded.payloadBytes + 40, product.installer.getSize());
    EXPECT_EQ (embedded.payloadBytes, stream.getSize());

    // Every check below runs on both manifests, so the two loaders must agree field by field.
    for (auto* m : { &embedded, &folder })
    {
        EXPECT_EQ (m->product, "Ombrix");
        EXPECT_EQ (m->version, "0.9.0B");
        EXPECT_EQ (m->platform, "linux");
        EXPECT_EQ (m->payloadBytes, stream.getSize());

        juce::StringArray parts;
        juce::int64 total = 0;
        for (auto& part : m->parts)
        {
            parts.add (part.id + "=" + part.item);
            total += part.bytes;
        }
        // Parts come in the fixed order, each with its single item, and their byte counts sum to
        // the uncompressed total.
        EXPECT_EQ (parts.joinIntoString (" "), "vst3=Ombrix.vst3 lv2=Ombrix.lv2 app=Ombrix data=OmbrixData");
        EXPECT_EQ (m->uncompressedBytes, total);

        ASSERT_EQ (m->files.size(), 11u);
        EXPECT_EQ (m->files[0].path, "Ombrix.vst3/Contents/Resources/moduleinfo.json");
        EXPECT_FALSE (m->files[0].exec);
        EXPECT_EQ (m->files[1].path, "Ombrix.vst3/Contents/x86_64-linux/Ombrix.so");
        EXPECT_TRUE (m->files[1].exec);
        EXPECT_EQ (m->files[5].path, "Ombrix");
        EXPECT_TRUE (m->files[5].exec);
        // Each listed size must match the staged file found at part/path.
        for (auto& file : m->files)
            EXPECT_EQ (file.size, product.staging.getChildFile (file.part + "/" + file.path).getSize()) << file.path;

        ASSERT_EQ (m->dirs.size(), 1u);
        EXPECT_EQ (m->dirs[0].first, "data");
        EXPECT_EQ (m->dirs[0].second, "OmbrixData/Presets/User");
        ASSERT_EQ (m->links.size(), 1u);
        EXPECT_EQ (m->links[0].path, "OmbrixData/Latest.preset");
        EXPECT_EQ (m->links[0].target, "Presets/Factory/Crunch.preset");
    }
}

TEST (PackerRoundTrip, ALinkTargetOfTheLongestLengthTheSystemTakesIsPackedAndReadBack)
{
    // 4,095 bytes is as long as the system lets a link's target be: one byte more cannot be
    // made, so no staging folder can hold it (the path rule's own rows refuse it).
    const auto longest = juce::String::repeatedString ("x/", 2047) + "y";
    ASSERT_EQ (longest.getNumBytesAsUTF8(), 4095u);
    TempFolder temp;
    // One byte longer is refused with ENAMETOOLONG. errno is checked straight after the call,
    // before any other call can change it.
    EXPECT_EQ (::symlink ((longest + "y").toRawUTF8(), (temp / "tooLong").getFullPathName().toRawUTF8()), -1);
    EXPECT_EQ (errno, ENAMETOOLONG);

    auto tree = fixtures::smallProduct();
    tree.push_back (fixtures::link ("data/OmbrixData/Longest", longest.toStdString()));
    fixtures::PackedProduct product (tree, fixtures::quickOptions());
    ASSERT_EQ (product.error, "");
    // The staged link keeps its full target before packing, so any shortening would have to come
    // from the packer or the loaders.
    ASSERT_EQ (product.staging.getChildFile ("data/OmbrixData/Longest").getNativeLinkedTarget(), longest);

    payload::Manifest embedded, folder;
    ASSERT_EQ (payload::loadEmbedded (product.installer, embedded), "");
    ASSERT_EQ (payload::load (product.payloadFolder, folder), "");

    for (auto* m : { &embedded, &folder })
    {
        ASSERT_EQ (m->links.size(), 1u);
        EXPECT_EQ (m->links[0].path, "OmbrixData/Longest");
        EXPECT_EQ (m->links[0].target, longest);
    }
}
