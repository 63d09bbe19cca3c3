/*
 * Checks the resources compiled into BinaryData against the files in resources/ and pins down how
 * the generated lookups behave. nameHash mirrors the lookup's hash, and withHash builds other
 * names with a chosen hash, so a test can show that getNamedResource matches on the hash alone.
 * readHeader reads a PNG's IHDR fields straight from the embedded bytes, and the framework's own
 * decoder is run on the same bytes. The licence test checks every byte and the shape of its lines.
 */
#include <BinaryData.h>

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

namespace
{
// Found from this source file's path as compiled, so the comparison reads the sources where they
// lay at build time, whatever the working folder.
juce::File resourcesFolder()
{
    // The sources beside this file: tests/unit/ -> resources/.
    return juce::File (__FILE__).getParentDirectory().getParentDirectory().getParentDirectory()
               .getChildFile ("resources");
}

// The lookup's hash: 31 * hash + each byte taken as a signed char, wrapping at 32 bits.
std::uint32_t nameHash (const std::string& name)
{
    std::uint32_t hash = 0;
    for (char c : name)
        hash = 31u * hash + (std::uint32_t) (std::int32_t) (signed char) c;
    return hash;
}

// A printable seven-character suffix that gives prefix + suffix the wanted hash: a number in
// base 31 whose digits lie in [32, 126] (wider than the base, so every value in range has one).
std::string withHash (const std::string& prefix, std::uint32_t wanted)
{
    constexpr int digits = 7;
    std::uint64_t power = 1;
    for (int i = 0; i < digits; ++i)
        power *= 31;
    // With power = 31^7 = 27512614111, ones is 917087137, so any seven digits in [32, 126] sum to
    // between 32 * ones and 126 * ones.
    const std::uint64_t ones = (power - 1) / 30;  // 31^6 + ... + 31 + 1
    const std::uint64_t lowest = 32 * ones, highest = 126 * ones;

    // The prefix's hash is multiplied up past seven more characters, so the suffix alone must
    // supply the difference modulo 2^32.
    const std::uint32_t shifted = (std::uint32_t) (nameHash (prefix) * (std::uint32_t) power);
    std::uint64_t value = (std::uint32_t) (wanted - shifted);
    // The reachable sums span 94 * ones, far wider than 2^32, so stepping up by 2^32 from below
    // lands at or above lowest and still below highest.
    while (value < lowest)
        value += std::uint64_t (1) << 32;
    EXPECT_LE (value, highest);

    std::string suffix;
    for (std::uint64_t place = power / 31; place >= 1; place /= 31)
    {
        const std::uint64_t rest = (place - 1) / 30;  // ones of the places below
        // Greedy from the highest place: hold back the least the lower places must take (32 each,
        // 32 * rest in all), give this place as much as fits, capped at 126. What remains then
        // always lies between 32 * rest and 126 * rest.
        std::uint64_t digit = std::min<std::uint64_t> (126, (value - 32 * rest) / place);
        value -= digit * place;
        suffix += (char) digit;
    }
    // At the units place rest is 0 and the digit takes the whole remainder, so anything left over
    // means the value was out of range.
    EXPECT_EQ (value, 0u);
    return prefix + suffix;
}

struct PngHeader
{
    // All fields stay zero when the data is too short to hold a header.
    std::uint32_t width = 0, height = 0;
    int bitDepth = 0, colourType = 0;
};

PngHeader readHeader (const char* data, int size)
{
    PngHeader h;
    // 33 bytes: the 8-byte signature, then the IHDR chunk's 4-byte length, 4-byte type, 13 data
    // bytes and 4-byte CRC.
    if (size < 33)
        return h;
    auto u8 = [data] (int i) { return (std::uint32_t) (std::uint8_t) data[i]; };
    // PNG stores integers big-endian. Each byte is made unsigned first, so a byte above 127 does
    // not sign-extend into the upper bits.
    auto be32 = [&] (int i) { return (u8 (i) << 24) | (u8 (i + 1) << 16) | (u8 (i + 2) << 8) | u8 (i + 3); };
    EXPECT_EQ (std::string (data + 12, 4), "IHDR");
    h.width = be32 (16);
    h.height = be32 (20);
    h.bitDepth = (int) u8 (24);
    h.colourType = (int) u8 (25);
    return h;
}

// The PNG signature with its length given, so the string holds exactly those 8 bytes.
const std::string pngSignature ("\x89PNG\r\n\x1a\n", 8);
} // namespace

//==============================================================================
TEST (BinaryData, EachResourceHoldsItsFileByteForByte)
{
    struct Row { const char* name; const char* file; const char* data; int size; };
    const Row rows[] = {
        { "MontserratRegular_ttf", "Montserrat-Regular.ttf", BinaryData::MontserratRegular_ttf, BinaryData::MontserratRegular_ttfSize },
        { "MontserratMedium_ttf",  "Montserrat-Medium.ttf",  BinaryData::MontserratMedium_ttf,  BinaryData::MontserratMedium_ttfSize },
        { "BrontaqLogo_png",       "BrontaqLogo.png",        BinaryData::BrontaqLogo_png,       BinaryData::BrontaqLogo_pngSize },
        { "icon_png",              "icon.png",               BinaryData::icon_png,              BinaryData::icon_pngSize },
        { "LICENSE_txt",           "LICENSE.txt",            BinaryData::LICENSE_txt,           BinaryData::LICENSE_txtSize },
    };

    // Fails at once if the generated lists do not hold exactly five entries, before the loop
    // indexes them by the table's rows.
    ASSERT_EQ (BinaryData::namedResourceListSize, 5);
    for (int i = 0; i < 5; ++i)
    {
        const auto& row = rows[i];
        SCOPED_TRACE (row.name);
        // The generated lists must keep the resources in this order, each variable name beside its
        // source file's name.
        EXPECT_STREQ (BinaryData::namedResourceList[i], row.name);
        EXPECT_STREQ (BinaryData::originalFilenames[i], row.file);

        int size = -1;
        // The lookup hands back the variable's own array, the same pointer, and reports its byte
        // size through size.
        EXPECT_EQ (BinaryData::getNamedResource (row.name, size), row.data);
        EXPECT_EQ (size, row.size);

        juce::MemoryBlock onDisk;
        ASSERT_TRUE (resourcesFolder().getChildFile (row.file).loadFileAsData (onDisk));
        ASSERT_EQ ((int) onDisk.getSize(), row.size);
        // Compared byte for byte with the file on disk, so resources built from older sources fail
        // here.
        EXPECT_EQ (std::memcmp (onDisk.getData(), row.data, onDisk.getSize()), 0);
    }
}

TEST (BinaryData, UnknownEmptyAndNullNamesFindNothing)
{
    const char* names[] = { "icon.png", "", nullptr, "ICON_PNG", "icon_pn", "icon_png_" };
    for (const char* name : names)
    {
        SCOPED_TRACE (name == nullptr ? "(null)" : name);
        // Size starts nonzero to show that a miss sets it to 0, for a null name as well.
        int size = 12345;
        EXPECT_EQ (BinaryData::getNamedResource (name, size), nullptr);
        EXPECT_EQ (size, 0);
    }
}

TEST (BinaryData, LookupMatchesTheHashAloneWithBytesTakenAsSigned)
{
    // Names that differ from "icon_png" but share its hash find the icon; one of them holds
    // bytes of 128 and more, which count as negative values.
    const std::uint32_t iconHash = nameHash ("icon_png");
    for (const std::string prefix : { "zz", "icon_png", "caf\xc3\xa9-\xff" })
    {
        const auto name = withHash (prefix, iconHash);
        SCOPED_TRACE (name);
        // Both checks guard withHash itself: the name must differ from the icon's yet really share
        // its hash.
        ASSERT_NE (name, "icon_png");
        ASSERT_EQ (nameHash (name), iconHash);

        int size = -1;
        // A name that is not the icon's still finds the icon, since only the hash is compared.
        EXPECT_EQ (BinaryData::getNamedResource (name.c_str(), size), BinaryData::icon_png);
        EXPECT_EQ (size, BinaryData::icon_pngSize);
    }
}

TEST (BinaryData, OriginalFilenameComparesNamesExactly)
{
    struct Row { const char* name; const char* expected; };
    const Row rows[] = {
        { "LICENSE_txt", "LICENSE.txt" },
        { "MontserratRegular_ttf", "Montserrat-Regular.ttf" },
        { "icon_png", "icon.png" },
        { "license_txt", nullptr },
        { "LICENSE.txt", nullptr },
        { "", nullptr },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        // Unlike getNamedResource, this lookup tells case and the original file name apart from
        // the variable name and returns null for them and for the empty name.
        const char* found = BinaryData::getNamedResourceOriginalFilename (row.name);
        if (row.expected == nullptr)
            EXPECT_EQ (found, nullptr);
        else
            EXPECT_STREQ (found, row.expected);
    }
}

TEST (BinaryData, LicenceIsPlainAsciiInEightyFourLines)
{
    const std::string text (BinaryData::LICENSE_txt, (size_t) BinaryData::LICENSE_txtSize);
    ASSERT_FALSE (text.empty());

    int lineEnds = 0;
    // Taken as unsigned, so a byte above 127 compares as large rather than negative and the ASCII
    // check catches it.
    for (unsigned char c : text)
    {
        ASSERT_NE (c, '\r');
        ASSERT_NE (c, '\t');
        ASSERT_LT (c, 128);
        ASSERT_TRUE (c == '\n' || (c >= 32 && c < 127)) << "control byte " << (int) c;
        lineEnds += c == '\n' ? 1 : 0;
    }
    // Exactly 84 line ends, the last byte among them.
    EXPECT_EQ (lineEnds, 84);
    EXPECT_EQ (text.back(), '\n');

    // Headings and paragraphs are single lines between empty lines; the paragraphs are
    // long enough for the viewer to wrap them.
    juce::StringArray lines;
    lines.addTokens (juce::String::fromUTF8 (text.data(), (int) text.size()), "\n", {});
    ASSERT_EQ (lines.size(), 85);  // the last entry is what follows the final line end
    EXPECT_TRUE (lines[84].isEmpty());
    EXPECT_TRUE (lines[0].isNotEmpty());
    EXPECT_TRUE (lines[83].isNotEmpty());
    int longest = 0;
    for (int i = 0; i < 84; ++i)
    {
        longest = juce::jmax (longest, lines[i].length());
        // lines[i + 1] reaches the empty entry after the final line end, so an empty last line
        // would also show here.
        EXPECT_FALSE (lines[i].isEmpty() && lines[i + 1].isEmpty()) << "two empty lines at " << i + 1;
        EXPECT_EQ (lines[i], lines[i].trim()) << "stray spaces on line " << i + 1;
    }
    // The longest line must lie between 200 and 1000 characters, exclusive.
    EXPECT_GT (longest, 200);
    EXPECT_LT (longest, 1000);

    // The viewer reads it as UTF-8 of exactly its byte count: nothing is lost.
    EXPECT_EQ (juce::String::fromUTF8 (BinaryData::LICENSE_txt, BinaryData::LICENSE_txtSize).length(),
               BinaryData::LICENSE_txtSize);
}

TEST (BinaryData, ImagesAreRgbaPngsOfTheirSizes)
{
    struct Row { const char* name; const char* data; int size; std::uint32_t side; };
    const Row rows[] = {
        { "logo", BinaryData::BrontaqLogo_png, BinaryData::BrontaqLogo_pngSize, 180 },
        { "icon", BinaryData::icon_png, BinaryData::icon_pngSize, 512 },
    };
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        ASSERT_GE (row.size, 33);
        // Signature first, then the IHDR fields expected of an 8-bit RGBA square of the row's
        // side.
        EXPECT_EQ (std::string (row.data, 8), pngSignature);
        const auto header = readHeader (row.data, row.size);
        EXPECT_EQ (header.width, row.side);
        EXPECT_EQ (header.height, row.side);
        EXPECT_EQ (header.bitDepth, 8);
        EXPECT_EQ (header.colourType, 6);  // RGB with alpha

        // The framework decodes it, with transparent corners.
        juce::PNGImageFormat png;
        // false: the stream reads the embedded bytes in place without copying them.
        juce::MemoryInputStream in (row.data, (size_t) row.size, false);
        const auto image = png.decodeImage (in);
        ASSERT_TRUE (image.isValid());
        EXPECT_EQ (image.getWidth(), (int) row.side);
        EXPECT_EQ (image.getHeight(), (int) row.side);
        EXPECT_TRUE (image.hasAlphaChannel());
        EXPECT_EQ (image.getPixelAt (0, 0).getAlpha(), 0);
        // The centre pixel must be fully opaque, so an image that is transparent throughout does
        // not pass.
        EXPECT_EQ (image.getPixelAt ((int) row.side / 2, (int) row.side / 2).getAlpha(), 255);
    }
}
