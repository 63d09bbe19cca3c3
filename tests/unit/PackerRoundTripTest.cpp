// What the packer writes, the installer's own readers read back.
#include "payload/ZstdReader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
long long readLittleEndian (const std::string& bytes, size_t offset)
{
    unsigned long long value = 0;
    for (int i = 7; i >= 0; --i)
        value = (value << 8) | (unsigned char) bytes[offset + (size_t) i];
    return (long long) value;
}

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
    ASSERT_TRUE (fixtures::writeBytes (temp / "image", std::string (70000, 'I')));
    auto installer = temp / "installer";
    ASSERT_EQ (fixtures::packInstaller (staging, installer, temp / "image"), "");

    auto bytes = fixtures::readBytes (installer);
    auto end = bytes.size() - 40;
    ASSERT_EQ (bytes.substr (end, 8), "OMBRXPAY");
    auto manifestText = bytes.substr ((size_t) readLittleEndian (bytes, end + 8), (size_t) readLittleEndian (bytes, end + 16));
    auto manifest = juce::JSON::parse (juce::String::fromUTF8 (manifestText.c_str()));
    ASSERT_TRUE (manifest.isObject());

    payload::ZstdReader reader (installer, readLittleEndian (bytes, end + 24), readLittleEndian (bytes, end + 32));
    ASSERT_TRUE (reader.input.openedOk());

    long long handedOut = 0;
    for (auto& file : *manifest["files"].getArray())
    {
        auto path = file["part"].toString() + "/" + file["path"].toString();
        juce::MemoryOutputStream out;
        ASSERT_TRUE (reader.read ((juce::int64) file["size"], &out, [&] (long long n) { handedOut += n; }))
            << path << ": " << reader.error;
        auto expected = fixtures::readBytes (staging.getChildFile (path));
        EXPECT_TRUE (std::string ((const char*) out.getData(), out.getDataSize()) == expected) << path;
    }

    // The stream ends exactly with the last listed file.
    EXPECT_EQ (reader.outPos, reader.outSize);
    EXPECT_FALSE (reader.fill());
    EXPECT_EQ (reader.error, "");
    EXPECT_EQ (handedOut, (long long) manifest["payload"]["uncompressed"]);
}
