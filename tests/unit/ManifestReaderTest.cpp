/*
 * Tests payload::parse, which reads a manifest's JSON text into a payload::Manifest and returns an
 * empty string on success or one of three refusal messages. Most tests build their input with
 * manifestWith, which drops given files, dirs, links and parts texts into a fixed format 1 frame,
 * or with nested, which wraps a value in many brackets. The checks cover how each field is read
 * and converted, the rules that keep every path, link target and part item inside its item, and
 * the refusals made before full parsing for depth, key names, number digits, bytes that are not
 * UTF-8 and value counts. Each test also checks what the manifest holds afterwards: some refusals
 * leave it untouched and others keep what was read, and a second parse appends to the lists
 * instead of clearing them.
 */
#include "payload/ManifestReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <string>

namespace
{
// The exact strings parse must return for each refusal. A success is the empty string, so any
// change to a message's wording must match here.
const juce::String notFormatOne = "the manifest isn't a format 1 manifest";
const juce::String noFiles = "the manifest lists no files";
// Path refusals append a name to this text: the offending file, folder or link path, or the part's
// item. For a bad link target the link's own path is named, not the target.
const juce::String unsafePath = "the manifest lists an unsafe path: ";

// The data part's "bytes": 3 is the only such text manifestWith produces, since the payload's
// bytes is 10. RefusesNumbersThatDoNotFitInsteadOfConvertingThem relies on this to replace exactly
// that value.
const char* const defaultParts = R"([{ "id": "data", "item": "OmbrixData", "bytes": 3 },
                                     { "id": "app", "item": "Ombrix", "bytes": 1 }])";
// Each file lies under its part's item, and the app file's path is the item itself. "size": 3
// appears once, so replacing that text changes only the first file.
const char* const defaultFiles = R"([{ "part": "data", "path": "OmbrixData/a.txt", "size": 3, "exec": false },
                                     { "part": "app", "path": "Ombrix", "size": 1, "exec": true }])";

/** A format 1 manifest whose lists are the given JSON texts. */
juce::String manifestWith (const juce::String& files = defaultFiles, const juce::String& dirs = "[]",
                           const juce::String& links = "[]", const juce::String& parts = defaultParts)
{
    // The lists are pasted in as raw text, so callers can pass malformed or non-array JSON. Tests
    // that call replace depend on the exact spacing of "format": 1 and on "product" appearing
    // once, to insert extra keys in front of it.
    return R"({ "format": 1, "product": "Ombrix", "version": "0.9.0B", "platform": "linux",
                "payload": { "file": "payload.zst", "bytes": 10, "uncompressed": 4 },
                "parts": )" + parts + R"(, "files": )" + files + R"(, "dirs": )" + dirs
           + R"(, "links": )" + links + " }";
}

/** The manifest as the installer carries it: pretty-printed, with keys the reader ignores. */
const char* const shippedShape = R"({
  "format": 1,
  "product": "Ombrix",
  "version": "0.9.0B",
  "platform": "linux",
  "created": "2025-12-09T19:05:03Z",
  "payload": {
    "file": "payload.zst",
    "compression": "zstd",
    "bytes": 188040503,
    "uncompressed": 304792358
  },
  "parts": [
    { "id": "vst3", "item": "Ombrix.vst3", "bytes": 100 },
    { "id": "lv2", "item": "Ombrix.lv2", "bytes": 200 },
    { "id": "app", "item": "Ombrix", "bytes": 304792000 },
    { "id": "data", "item": "OmbrixData", "bytes": 58 }
  ],
  "files": [
    { "part": "vst3", "path": "Ombrix.vst3/Contents/x86_64-linux/Ombrix.so", "size": 100, "exec": true },
    { "part": "lv2", "path": "Ombrix.lv2/manifest.ttl", "size": 200, "exec": false },
    { "part": "app", "path": "Ombrix", "size": 304792000, "exec": true },
    { "part": "data", "path": "OmbrixData/Presets/Clean.preset", "size": 58, "exec": false }
  ],
  "dirs": [
    { "part": "data", "path": "OmbrixData/Captures/User" }
  ],
  "links": []
}
)";
} // namespace

// Unknown keys such as "created" and "compression" are skipped, and every field that parse fills
// is checked against the pretty-printed text.
TEST (ManifestReader, ReadsTheShippedShapeIntoEveryField)
{
    payload::Manifest manifest;
    // ASSERT stops the test on a refusal, so the indexing below never runs on lists that were left
    // empty.
    ASSERT_EQ (payload::parse (shippedShape, manifest), juce::String());

    EXPECT_EQ (manifest.product, "Ombrix");
    EXPECT_EQ (manifest.version, "0.9.0B");
    EXPECT_EQ (manifest.platform, "linux");
    EXPECT_EQ (manifest.payloadBytes, 188040503);
    EXPECT_EQ (manifest.uncompressedBytes, 304792358);
    // The payload's "file" name is not taken into payloadFile: parse leaves it and payloadOffset
    // at their defaults.
    EXPECT_EQ (manifest.payloadFile, juce::File());
    EXPECT_EQ (manifest.payloadOffset, 0);

    ASSERT_EQ (manifest.parts.size(), 4u);
    EXPECT_EQ (manifest.parts[2].id, "app");
    EXPECT_EQ (manifest.parts[2].item, "Ombrix");
    EXPECT_EQ (manifest.parts[2].bytes, 304792000);

    ASSERT_EQ (manifest.files.size(), 4u);
    EXPECT_EQ (manifest.files[0].part, "vst3");
    EXPECT_EQ (manifest.files[0].path, "Ombrix.vst3/Contents/x86_64-linux/Ombrix.so");
    EXPECT_EQ (manifest.files[0].size, 100);
    EXPECT_TRUE (manifest.files[0].exec);
    EXPECT_FALSE (manifest.files[1].exec);
    EXPECT_EQ (manifest.files[3].path, "OmbrixData/Presets/Clean.preset");

    ASSERT_EQ (manifest.dirs.size(), 1u);
    // Each dir is a pair of the part id (first) and the path (second).
    EXPECT_EQ (manifest.dirs[0].first, "data");
    EXPECT_EQ (manifest.dirs[0].second, "OmbrixData/Captures/User");
    EXPECT_TRUE (manifest.links.empty());
}

// Every text here fails at the format stage, and at that stage the manifest is left exactly as it
// was.
TEST (ManifestReader, RefusesWhatIsNoFormatOneManifestAndWritesNothing)
{
    // Blank, invalid, truncated and non-object texts, a missing format, and formats that read as
    // anything but 1. By the conversion rules below, "2" reads as 2, null and "one" as 0, and 0.5
    // truncates to 0.
    const char* const texts[] = {
        "", "   ", "not json", "{ \"format\": 1, ", "[1, 2]", "\"text\"", "1",
        R"({ "product": "Ombrix", "parts": [{ "id": "data", "item": "OmbrixData" }] })",
        R"({ "format": 2, "product": "Ombrix", "parts": [{ "id": "data", "item": "OmbrixData" }] })",
        R"({ "format": "2" })", R"({ "format": null })", R"({ "format": "one" })", R"({ "format": 0.5 })",
    };

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (text, manifest), notFormatOne);
        // Some texts list a product and parts, so empty fields here show that nothing was written
        // before the refusal.
        EXPECT_EQ (manifest.product, juce::String());
        EXPECT_TRUE (manifest.parts.empty());
    }
}

TEST (ManifestReader, AcceptsFormatOneInAnyFormThatReadsAsOne)
{
    // Each form reads as 1: 1.0 and 1.9 truncate toward zero, " 1 " skips its leading blank, and
    // true reads as 1.
    for (auto* format : { "1", "\"1\"", "1.0", "1.9", "\" 1 \"", "true" })
    {
        SCOPED_TRACE (format);
        payload::Manifest manifest;
        // This relies on manifestWith writing "format": 1 with exactly one space, or nothing would
        // be replaced.
        auto text = manifestWith().replace ("\"format\": 1", juce::String ("\"format\": ") + format);
        EXPECT_EQ (payload::parse (text, manifest), juce::String());
        EXPECT_EQ (manifest.files.size(), 2u);
    }
}

TEST (ManifestReader, ConvertsEveryValueByTheRulesOfItsTarget)
{
    // json is the value's JSON text, or nullptr to leave the key out. text is the expected string
    // field (UTF-8), number the expected 64-bit reading, and flag the expected boolean reading.
    struct Row { const char* json; const char* text; juce::int64 number; bool flag; };
    // Worked readings: 12.9 gives 12 and -3.7 gives -3 (toward zero). "  -42abc" skips blanks,
    // takes one sign and its digits, and ignores the rest to give -42. A string flag is not its
    // number: "TRUE" and " Yes " read as true with number 0, while "no", "0" and "-0" read as
    // false. "1e3" as text stops at the e, giving 1. true becomes the text "1", and null or a
    // missing key becomes "" and 0.
    const Row rows[] = {
        { "12",             "12",         12,          true },
        { "0",              "0",          0,           false },
        { "5000000000",     "5000000000", 5000000000,  true },
        { "12.9",           "12.9",       12,          true },
        { "-3.7",           "-3.7",       -3,          true },
        { "\"123\"",        "123",        123,         true },
        { "\"  -42abc\"",   "  -42abc",   -42,         true },
        { "\"abc\"",        "abc",        0,           false },
        { "\"0\"",          "0",          0,           false },
        { "\"TRUE\"",       "TRUE",       0,           true },
        { "\" Yes \"",      " Yes ",      0,           true },
        { "\"no\"",         "no",         0,           false },
        { "\"+7\"",         "+7",         7,           true },
        { "\"4294967296\"", "4294967296", 4294967296,  true },   // no 32-bit wrap to zero
        { "\"-9223372036854775808\"", "-9223372036854775808", std::numeric_limits<juce::int64>::min(), true },
        { "true",           "1",          1,           true },
        { "false",          "0",          0,           false },
        { "null",           "",           0,           false },
        { nullptr,          "",           0,           false },  // the key is missing

        // Number texts as the framework's text reads them: blanks of the C locale only (no
        // separator, no no-break space), one sign, decimal digits, whatever follows.
        { "\" +1\"",            " +1",        1,           true },
        { "\" -3\"",            " -3",        -3,          true },
        { "\"+-1\"",            "+-1",        0,           false },
        { "\"- 1\"",            "- 1",        0,           false },
        { "\"+ 1\"",            "+ 1",        0,           false },
        { "\"\\t\\n\\u000b\\f\\r 7\"", "\t\n\v\f\r 7", 7, true },
        { "\"\\u001c7\"",       "\x1c" "7",   0,           false },
        { "\"\\u00a07\"",       "\u00a0" "7", 0,           false },
        { "\"\\u20037\"",       "\u2003" "7", 0,           false },
        { "\"1e3\"",            "1e3",        1,           true },
        { "\"0x10\"",           "0x10",       0,           false },
        { "\"-0\"",             "-0",         0,           false },
        { "\"+2147483647\"",    "+2147483647", 2147483647, true },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.json == nullptr ? "missing" : row.json);
        // Builds ", \"key\": value" for the row, or nothing when the row stands for a missing key,
        // so every target sees either the value or its absence.
        auto value = [&row] (const char* key)
        {
            return row.json == nullptr ? juce::String() : juce::String (", \"") + key + "\": " + row.json;
        };
        // Sizes below zero are refused below.
        auto text = R"({ "format": 1)" + value ("product") + R"(, "payload": { "file": "p")" + value ("bytes")
                    + R"( }, "parts": [{ "id": "data", "item": "OmbrixData")" + (row.number < 0 ? "" : value ("bytes"))
                    + R"( }], "files": [{ "part": "data", "path": "OmbrixData/f")" + (row.number < 0 ? "" : value ("size")) + value ("exec")
                    + R"( }], "links": [{ "part": "data", "path": "OmbrixData/l")" + value ("target") + " }] }";

        payload::Manifest manifest;
        // One value feeds product, payload bytes, part bytes, file size, exec and link target, so
        // a single row checks every target's conversion. A negative number is left out of part
        // bytes and file size, which then default to 0. jmax (row.number, 0) expects exactly that:
        // -3.7 gives jmax (-3, 0) = 0.
        ASSERT_EQ (payload::parse (text, manifest), juce::String()) << text;
        // fromUTF8 matters for rows whose text holds multibyte characters such as the no-break
        // space.
        EXPECT_EQ (manifest.product, juce::String::fromUTF8 (row.text));
        EXPECT_EQ (manifest.payloadBytes, row.number);
        EXPECT_EQ (manifest.parts[0].bytes, juce::jmax (row.number, (juce::int64) 0));
        EXPECT_EQ (manifest.files[0].size, juce::jmax (row.number, (juce::int64) 0));
        EXPECT_EQ (manifest.files[0].exec, row.flag);
        EXPECT_EQ (manifest.links[0].target, juce::String::fromUTF8 (row.text));

        // The table holds what the framework's own value reads, where its reading is defined:
        // it reads a flag's integer in 32 bits, so that 4294967296 would wrap to zero there.
        if (row.json != nullptr)
        {
            // Cross-checks each number against JUCE's own var conversion of the same JSON, so the
            // reader's rules and the framework's agree wherever both are defined.
            const auto framework = juce::JSON::fromString (row.json);
            EXPECT_EQ ((juce::int64) framework, row.number);

            // The bool comparison is limited to numbers within int range: the framework reads a
            // flag through a 32-bit integer, so 4294967296 would read as false there. The int64
            // minimum also falls outside this bound.
            if (std::abs ((double) row.number) <= std::numeric_limits<int>::max())
            {
                EXPECT_EQ ((bool) framework, row.flag);
            }
        }
    }
}

// Non-object elements still become entries with every field empty or zero. The resulting empty
// paths then make parse refuse, and the entries it read stay in the lists.
TEST (ManifestReader, ListElementsThatAreNoObjectsGiveEmptyEntries)
{
    // Such entries have empty paths, which the reader then refuses; what it read stays.
    payload::Manifest manifest;
    // Five non-object files, a number as a folder, a string as a link, and a number after one real
    // part.
    auto text = manifestWith (R"([7, "text", null, [1], true])", R"([3])", R"(["x"])", R"([{ "id": "data", "item": "OmbrixData" }, 5])");
    // The first empty path is named, so the message is unsafePath with nothing appended.
    EXPECT_EQ (payload::parse (text, manifest), unsafePath);

    // The path check runs after the lists are filled, and the real part keeps its fields: only the
    // non-object entry is blank.
    ASSERT_EQ (manifest.parts.size(), 2u);
    EXPECT_EQ (manifest.parts[1].id, juce::String());
    EXPECT_EQ (manifest.parts[1].item, juce::String());
    EXPECT_EQ (manifest.parts[1].bytes, 0);
    ASSERT_EQ (manifest.files.size(), 5u);
    for (auto& file : manifest.files)
    {
        // Concatenating two fields checks that both are empty in one comparison.
        EXPECT_EQ (file.part + file.path, juce::String());
        EXPECT_EQ (file.size, 0);
        EXPECT_FALSE (file.exec);
    }
    ASSERT_EQ (manifest.dirs.size(), 1u);
    EXPECT_EQ (manifest.dirs[0].first + manifest.dirs[0].second, juce::String());
    ASSERT_EQ (manifest.links.size(), 1u);
    EXPECT_EQ (manifest.links[0].part + manifest.links[0].path + manifest.links[0].target, juce::String());
}

// Missing files, parts given as an object, an empty files array, and an empty parts array with
// files as a string all give noFiles. None of these texts has a platform key, and that alone
// causes no refusal.
TEST (ManifestReader, RefusesAManifestWithoutPartsOrFilesButKeepsWhatItRead)
{
    const char* const texts[] = {
        R"({ "format": 1, "product": "Ombrix", "version": "0.9.0B", "payload": { "bytes": 10, "uncompressed": 4 },
             "parts": [{ "id": "data", "item": "OmbrixData", "bytes": 4 }] })",
        R"({ "format": 1, "product": "Ombrix", "version": "0.9.0B", "payload": { "bytes": 10, "uncompressed": 4 },
             "parts": { "id": "data", "item": "OmbrixData" }, "files": [{ "part": "data", "path": "OmbrixData/f" }] })",
        R"({ "format": 1, "product": "Ombrix", "version": "0.9.0B", "payload": { "bytes": 10, "uncompressed": 4 },
             "parts": [{ "id": "data", "item": "OmbrixData" }], "files": [] })",
        R"({ "format": 1, "product": "Ombrix", "version": "0.9.0B", "payload": { "bytes": 10, "uncompressed": 4 },
             "parts": [], "files": "OmbrixData/f" })",
    };

    for (auto* text : texts)
    {
        SCOPED_TRACE (text);
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (text, manifest), noFiles);
        // Unlike the format refusals, this one comes after the header fields were read, and they
        // are kept.
        EXPECT_EQ (manifest.product, "Ombrix");
        EXPECT_EQ (manifest.version, "0.9.0B");
        EXPECT_EQ (manifest.payloadBytes, 10);
        EXPECT_EQ (manifest.uncompressedBytes, 4);
    }
}

// A file naming a part that the parts list lacks is accepted. A second read into the same manifest
// appends every list, so each read needs a fresh Manifest.
TEST (ManifestReader, KeepsFilesOfUnlistedPartsAndAppendsOnEveryRead)
{
    payload::Manifest manifest;
    auto text = manifestWith (R"([{ "part": "nowhere", "path": "Elsewhere/f", "size": 2 }])",
                              R"([{ "part": "data", "path": "OmbrixData/d" }])",
                              R"([{ "part": "data", "path": "OmbrixData/l", "target": "d" }])");
    ASSERT_EQ (payload::parse (text, manifest), juce::String());
    ASSERT_EQ (manifest.files.size(), 1u);
    EXPECT_EQ (manifest.files[0].part, "nowhere");

    // After two reads, parts go from 2 to 4 and each one-entry list holds 2.
    ASSERT_EQ (payload::parse (text, manifest), juce::String());
    EXPECT_EQ (manifest.parts.size(), 4u);
    EXPECT_EQ (manifest.files.size(), 2u);
    EXPECT_EQ (manifest.dirs.size(), 2u);
    EXPECT_EQ (manifest.links.size(), 2u);
}

// The source is changed and then destroyed before the copies are checked, so any storage shared
// with it would show up as changed or freed data.
TEST (ManifestReader, ACopySharesNothingWithItsSource)
{
    auto source = std::make_unique<payload::Manifest>();
    ASSERT_EQ (payload::parse (shippedShape, *source), juce::String());
    payload::Manifest copy (*source);
    payload::Manifest assigned;
    assigned = *source;

    source->files[0].path = "changed";
    source->parts.clear();
    source.reset();

    for (auto* manifest : { &copy, &assigned })
    {
        EXPECT_EQ (manifest->parts.size(), 4u);
        EXPECT_EQ (manifest->files[0].path, "Ombrix.vst3/Contents/x86_64-linux/Ombrix.so");
        EXPECT_EQ (manifest->dirs.size(), 1u);
    }
}

TEST (ManifestReader, RefusesPathsThatCouldWriteOutsideTheirPart)
{
    // The refused path comes second, after a valid file. The files list is therefore never empty,
    // and the refusal comes from the path check, not from noFiles.
    auto file = [] (const juce::String& path)
    {
        return R"([{ "part": "data", "path": "OmbrixData/a.txt", "size": 3 }, { "part": "data", "path": )"
               + juce::JSON::toString (path) + R"(, "size": 1 }])";
    };
    // One folder in the data part, with the given path.
    auto dir = [] (const juce::String& path) { return R"([{ "part": "data", "path": )" + juce::JSON::toString (path) + " }]"; };
    // One link in the data part; both strings go through JSON::toString, so backslashes and quotes
    // arrive intact.
    auto link = [] (const juce::String& path, const juce::String& target)
    {
        return R"([{ "part": "data", "path": )" + juce::JSON::toString (path) + R"(, "target": )" + juce::JSON::toString (target) + " }]";
    };
    // Adds an app part beside the data part, with the given item, to test the rules for item
    // names.
    auto part = [] (const juce::String& item)
    {
        return R"([{ "id": "data", "item": "OmbrixData" }, { "id": "app", "item": )" + juce::JSON::toString (item) + " }]";
    };

    // unsafe: the path that the refusal names, or nullptr where the manifest is accepted.
    struct Row { const char* name; juce::String text; const char* unsafe; };
    // Paths must be relative and must not be empty, have empty components, contain "." or "..", or
    // end in a slash, and backslashes count as separators. Link targets are resolved from the
    // link's folder and must never leave the item at any step. For example, "../../<data item>/x"
    // from folder a inside the item passes the item's root on the way out and is refused. No path
    // may lie below a link, and an item must be a single component.
    const Row rows[] = {
        { "empty file path",                 manifestWith (file ("")),                              "" },
        { "absolute file path",              manifestWith (file ("/etc/passwd")),                   "/etc/passwd" },
        { "file path climbing out",          manifestWith (file ("OmbrixData/../../.bashrc")),      "OmbrixData/../../.bashrc" },
        { "file path of ..",                 manifestWith (file ("..")),                            ".." },
        { "file path with a . component",    manifestWith (file ("OmbrixData/./f")),                "OmbrixData/./f" },
        { "file path with an empty one",     manifestWith (file ("OmbrixData//f")),                 "OmbrixData//f" },
        { "file path ending in a slash",     manifestWith (file ("OmbrixData/f/")),                 "OmbrixData/f/" },
        { "backslashes climbing out",        manifestWith (file ("OmbrixData\\..\\..\\f")),         "OmbrixData\\..\\..\\f" },
        { "leading backslash",               manifestWith (file ("\\etc\\passwd")),                 "\\etc\\passwd" },
        { "empty folder path",               manifestWith (defaultFiles, dir ("")),                 "" },
        { "absolute folder path",            manifestWith (defaultFiles, dir ("/tmp/x")),           "/tmp/x" },
        { "folder path climbing out",        manifestWith (defaultFiles, dir ("OmbrixData/../..")), "OmbrixData/../.." },
        { "absolute link path",              manifestWith (defaultFiles, "[]", link ("/usr/bin/x", "OmbrixData")), "/usr/bin/x" },
        { "link path climbing out",          manifestWith (defaultFiles, "[]", link ("OmbrixData/../l", "a")),   "OmbrixData/../l" },
        { "empty link path",                 manifestWith (defaultFiles, "[]", link ("", "a")),                  "" },
        { "absolute link target",            manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "/etc")),   "OmbrixData/l" },
        { "backslash-absolute link target",  manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "\\etc")),  "OmbrixData/l" },
        { "target leaving the item",         manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "..")),     "OmbrixData/l" },
        { "target into a sibling",           manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "../x")),   "OmbrixData/l" },
        { "target out and back in",          manifestWith (defaultFiles, "[]", link ("OmbrixData/a/l", "../../OmbrixData/x")), "OmbrixData/a/l" },
        { "target climbing after a descent", manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "a/../../..")),       "OmbrixData/l" },
        { "backslash target climbing out",   manifestWith (defaultFiles, "[]", link ("OmbrixData/a/l", "..\\..\\..")),     "OmbrixData/a/l" },
        { "an item that is a link",          manifestWith (defaultFiles, "[]", link ("OmbrixData", "Ombrix")),             "OmbrixData" },
        { "file below a link",               manifestWith (file ("OmbrixData/l/f"), "[]", link ("OmbrixData/l", "real")),  "OmbrixData/l/f" },
        { "file below a link, backslashes",  manifestWith (file ("OmbrixData\\l\\f"), "[]", link ("OmbrixData/l", "real")), "OmbrixData\\l\\f" },
        { "folder below a link",             manifestWith (defaultFiles, dir ("OmbrixData/l/d/e"), link ("OmbrixData/l", "real")), "OmbrixData/l/d/e" },
        { "link below a link",               manifestWith (defaultFiles, "[]", R"([{ "path": "OmbrixData/l", "target": "real" },
                                                                                  { "path": "OmbrixData/l/m", "target": "." }])"), "OmbrixData/l/m" },
        { "item ..",                         manifestWith (defaultFiles, "[]", "[]", part ("..")),  ".." },
        { "empty item",                      manifestWith (defaultFiles, "[]", "[]", part ("")),    "" },
        { "item of two components",          manifestWith (defaultFiles, "[]", "[]", part ("bin/Ombrix")), "bin/Ombrix" },
        { "item with a backslash",           manifestWith (defaultFiles, "[]", "[]", part ("bin\\Ombrix")), "bin\\Ombrix" },

        // Each part is unpacked under its item's name: two parts of one item would be mixed.
        { "two parts naming one item",       manifestWith (R"([{ "part": "vst3", "path": "Ombrix.bundle/a", "size": 1 },
                                                               { "part": "lv2", "path": "Ombrix.bundle/b", "size": 1 }])", "[]", "[]",
                                                           R"([{ "id": "vst3", "item": "Ombrix.bundle" }, { "id": "data", "item": "OmbrixData" },
                                                               { "id": "lv2", "item": "Ombrix.bundle" }])"), "Ombrix.bundle" },
        { "a file of one part in another's item", manifestWith (R"([{ "part": "data", "path": "OmbrixData/a", "size": 1 },
                                                                    { "part": "lv2", "path": "OmbrixData/b", "size": 1 }])", "[]", "[]",
                                                                R"([{ "id": "data", "item": "OmbrixData" }, { "id": "lv2", "item": "Ombrix.lv2" }])"),
          "OmbrixData/b" },
        { "a file of one part two names deep in another's item",
          manifestWith (R"([{ "part": "data", "path": "OmbrixData/a", "size": 1 },
                            { "part": "lv2", "path": "OmbrixData/Presets/b", "size": 1 }])", "[]", "[]",
                        R"([{ "id": "data", "item": "OmbrixData" }, { "id": "lv2", "item": "Ombrix.lv2" }])"),
          "OmbrixData/Presets/b" },
        { "a folder of one part in another's item", manifestWith (defaultFiles, R"([{ "part": "app", "path": "OmbrixData/d" }])"), "OmbrixData/d" },
        { "a link of one part in another's item", manifestWith (defaultFiles, "[]", R"([{ "part": "app", "path": "OmbrixData/l", "target": "a.txt" }])"),
          "OmbrixData/l" },
        // A part that the manifest does not list is never unpacked: its entries are kept
        // wherever they lie, and the rest of the rule still holds them.
        { "files of an unlisted part in listed items", manifestWith (R"([{ "part": "data", "path": "OmbrixData/a", "size": 3 },
                                                                         { "part": "zz", "path": "OmbrixData/orphan", "size": 0, "exec": false },
                                                                         { "part": "zz", "path": "OmbrixData/Presets/b", "size": 2 },
                                                                         { "part": "zz", "path": "Ombrix", "size": 1 },
                                                                         { "part": "app", "path": "Ombrix", "size": 1 }])"),
          nullptr },
        { "folders of an unlisted part in listed items", manifestWith (defaultFiles, R"([{ "part": "zz", "path": "OmbrixData/d" },
                                                                                         { "part": "zz", "path": "Ombrix/d/e" }])"),
          nullptr },
        { "a link of an unlisted part in a listed item", manifestWith (defaultFiles, "[]", R"([{ "part": "zz", "path": "OmbrixData/Presets/l", "target": "../a.txt" }])"),
          nullptr },
        { "a link of an unlisted part leaving its item", manifestWith (defaultFiles, "[]", R"([{ "part": "zz", "path": "OmbrixData/l", "target": "../Ombrix" }])"),
          "OmbrixData/l" },
        { "one part listed twice",           manifestWith (defaultFiles, "[]", "[]", R"([{ "id": "data", "item": "OmbrixData" },
                                                                                       { "id": "data", "item": "OmbrixData" }])"), "OmbrixData" },

        // A leading "~" is a home folder to the framework, wherever a name is joined.
        { "item ~",                          manifestWith (defaultFiles, "[]", "[]", part ("~")),       "~" },
        { "item ~/x",                        manifestWith (defaultFiles, "[]", "[]", part ("~/x")),     "~/x" },
        { "item ~name",                      manifestWith (defaultFiles, "[]", "[]", part ("~root")),   "~root" },
        { "item a/~",                        manifestWith (defaultFiles, "[]", "[]", part ("a/~")),     "a/~" },
        { "file ~",                          manifestWith (file ("~")),                             "~" },
        { "file ~/x",                        manifestWith (file ("~/keepme")),                      "~/keepme" },
        { "file ~name",                      manifestWith (file ("~root/.bashrc")),                 "~root/.bashrc" },
        { "file a/~",                        manifestWith (file ("OmbrixData/~")),                  "OmbrixData/~" },
        { "file a/~/x",                      manifestWith (file ("OmbrixData/~/x")),                "OmbrixData/~/x" },
        { "file a\\~\\x",                    manifestWith (file ("OmbrixData\\~\\x")),              "OmbrixData\\~\\x" },
        { "folder ~/x",                      manifestWith (defaultFiles, dir ("~/x")),              "~/x" },
        { "folder ~",                        manifestWith (defaultFiles, dir ("~")),                "~" },
        { "folder ~name",                    manifestWith (defaultFiles, dir ("~root/x")),          "~root/x" },
        { "folder a/~",                      manifestWith (defaultFiles, dir ("OmbrixData/~")),     "OmbrixData/~" },
        { "link ~/x",                        manifestWith (defaultFiles, "[]", link ("~/x", "OmbrixData")),          "~/x" },
        { "link a/~",                        manifestWith (defaultFiles, "[]", link ("OmbrixData/~", "a")),          "OmbrixData/~" },
        { "link ~name",                      manifestWith (defaultFiles, "[]", link ("~root/x", "a")),               "~root/x" },
        { "link target ~",                   manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "~")),          "OmbrixData/l" },
        { "link target ~/x",                 manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "~/x")),        "OmbrixData/l" },
        { "link target a/~name",             manifestWith (defaultFiles, "[]", link ("OmbrixData/l", "a/~root")),    "OmbrixData/l" },

        // Links are resolved through the links they pass, their own included.
        { "chain climbing out",              manifestWith (defaultFiles, "[]", R"([{ "part": "data", "path": "OmbrixData/a/b/c/up", "target": "../../.." },
                                                                                  { "part": "data", "path": "OmbrixData/a/b/c/out", "target": "up/../../.." }])"),
          "OmbrixData/a/b/c/out" },
        { "chain through a later link",      manifestWith (defaultFiles, "[]", R"([{ "part": "data", "path": "OmbrixData/x/y/a", "target": "b/../.." },
                                                                                  { "part": "data", "path": "OmbrixData/x/y/b", "target": "../.." }])"),
          "OmbrixData/x/y/a" },
        { "chain through a link of another part", manifestWith (defaultFiles, "[]", R"([{ "part": "app", "path": "OmbrixData/up", "target": "." },
                                                                                  { "part": "data", "path": "OmbrixData/out", "target": "up/x" }])"),
          "OmbrixData/out" },
        { "link through itself",             manifestWith (defaultFiles, "[]", link ("OmbrixData/a/self", "self/x")),   "OmbrixData/a/self" },
        { "two links in a loop",             manifestWith (defaultFiles, "[]", R"([{ "part": "data", "path": "OmbrixData/p", "target": "q" },
                                                                                  { "part": "data", "path": "OmbrixData/q", "target": "p" }])"),
          "OmbrixData/p" },
        { "an item that links into itself",  manifestWith (defaultFiles, "[]", link ("OmbrixData", "OmbrixData/missing")), "OmbrixData" },
        { "an item that links to itself",    manifestWith (defaultFiles, "[]", link ("OmbrixData", "OmbrixData")),         "OmbrixData" },
        { "an item link, backslashes",       manifestWith (defaultFiles, "[]", link ("OmbrixData\\", "OmbrixData\\x")),   "OmbrixData\\" },
    };

    // Each row is checked in isolation with its own fresh manifest.
    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        const auto result = payload::parse (row.text, manifest);

        // For refused rows only the message is checked, since it names the exact path.
        if (row.unsafe != nullptr)
        {
            EXPECT_EQ (result, unsafePath + row.unsafe);
            continue;
        }

        // Accepted, with every entry that the text lists kept in the lists.
        EXPECT_EQ (result, juce::String());
        // Accepted rows must keep every listed entry, so acceptance never comes from dropping an
        // entry; the counts are compared with the JSON arrays themselves.
        const auto json = juce::JSON::parse (row.text);
        EXPECT_EQ ((int) manifest.files.size(), json["files"].size());
        EXPECT_EQ ((int) manifest.dirs.size(), json["dirs"].size());
        EXPECT_EQ ((int) manifest.links.size(), json["links"].size());
    }
}

TEST (ManifestReader, AcceptsLinksAndNamesThatStayInsideTheirItem)
{
    // Targets may hold "." and empty components, unlike paths. "./c//d/../../e" from folder a/b
    // goes to a/b, then a/b/c, then a/b/c/d, then a/b, ending at a/b/e inside the item. "..hidden"
    // and "l~" are ordinary names, since only a component that is exactly ".." or begins with "~"
    // is refused.
    const char* const links[] = {
        R"([{ "part": "data", "path": "OmbrixData/Presets/Latest", "target": "2025/Factory" }])",
        R"([{ "part": "data", "path": "OmbrixData/a/l", "target": "../b" }])",
        R"([{ "part": "data", "path": "OmbrixData/l", "target": "." }])",
        R"([{ "part": "data", "path": "OmbrixData/a/b/l", "target": "./c//d/../../e" }])",
        R"([{ "part": "data", "path": "OmbrixData/l", "target": "..hidden" }])",
        R"([{ "part": "data", "path": "OmbrixData/l~", "target": "back~up/a~" }])",
        // Chains that stay inside: each link is followed, wherever it is listed.
        R"([{ "part": "data", "path": "OmbrixData/Latest", "target": "Versions/Current/Presets" },
            { "part": "data", "path": "OmbrixData/Versions/Current", "target": "2" }])",
        R"([{ "part": "data", "path": "OmbrixData/a/b/c/up", "target": "../.." },
            { "part": "data", "path": "OmbrixData/a/b/c/out", "target": "up/x/../.." }])",
    };
    // Names made only of dots beyond two, or beginning with two dots, are accepted as plain names.
    const char* const files = R"([{ "part": "data", "path": "OmbrixData/..hidden", "size": 1 },
                                  { "part": "data", "path": "OmbrixData/a.b/...", "size": 1 },
                                  { "part": "data", "path": "OmbrixData/l2", "size": 1 },
                                  { "part": "data", "path": "OmbrixData/back~up/a~", "size": 1 }])";

    for (auto* link : links)
    {
        SCOPED_TRACE (link);
        payload::Manifest manifest;
        // Every link row shares these files and one folder, so only the link varies between rows.
        EXPECT_EQ (payload::parse (manifestWith (files, R"([{ "part": "data", "path": "OmbrixData/Presets" }])", link), manifest),
                   juce::String());
    }
}

TEST (ManifestReader, RefusesPathsLongerThanTheSystemTakesAndStaysQuick)
{
    // Longer paths could never be created; refusing them keeps every check linear, where
    // a 200 KB manifest of two such paths took the checks most of a minute.
    const auto longPath = "OmbrixData/" + juce::String::repeatedString ("x/", 50000) + "f";
    // This target and the path above each run past 100,000 characters.
    const auto longTarget = juce::String::repeatedString ("y/", 50000) + "f";
    // Worked length: 11 characters of prefix, plus 2041 × 2, plus 2, gives 4095, one under 4096.
    // Appending "x" makes 4096, which is refused.
    const auto atTheLimit = "OmbrixData/" + juce::String::repeatedString ("x/", 2041) + "ff";
    ASSERT_EQ (atTheLimit.length(), 4096 - 1);
    // 2047 × 2 + 1 = 4095. The limit applies to the target's own text, even though resolving it
    // from the data item gives a longer path.
    const auto targetAtTheLimit = juce::String::repeatedString ("x/", 2047) + "y";
    ASSERT_EQ (targetAtTheLimit.length(), 4096 - 1);

    struct Row { const char* name; juce::String files, links; juce::String unsafe; };
    const Row rows[] = {
        { "long file path",   R"([{ "part": "data", "path": ")" + longPath + R"(", "size": 1 }])", "[]", longPath },
        { "long link target", defaultFiles, R"([{ "part": "data", "path": "OmbrixData/l", "target": ")" + longTarget + R"(" }])",
          "OmbrixData/l" },
        { "path one byte too long", R"([{ "part": "data", "path": ")" + atTheLimit + R"(x", "size": 1 }])", "[]", atTheLimit + "x" },
        { "path at the limit", R"([{ "part": "data", "path": ")" + atTheLimit + R"(", "size": 1 }])",
          R"([{ "part": "data", "path": "OmbrixData/l", "target": ")" + atTheLimit.fromFirstOccurrenceOf ("/", false, false) + R"(" }])", {} },
        { "link target at the limit", defaultFiles, R"([{ "part": "data", "path": "OmbrixData/l", "target": ")" + targetAtTheLimit + R"(" }])", {} },
        { "link target one byte too long", defaultFiles,
          R"([{ "part": "data", "path": "OmbrixData/l", "target": ")" + targetAtTheLimit + R"(y" }])", "OmbrixData/l" },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // The checks must finish in linear time: each row is held to ten seconds, against most of
        // a minute before.
        auto result = payload::parse (manifestWith (row.files, "[]", row.links), manifest);
        EXPECT_EQ (result, row.unsafe.isEmpty() ? juce::String() : unsafePath + row.unsafe);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    }
}

// A tilde inside a name, or at the end of one, is accepted; only a leading one is refused.
TEST (ManifestReader, AcceptsItemsAndDirsWithATildeInside)
{
    payload::Manifest manifest;
    auto text = manifestWith (R"([{ "part": "data", "path": "Ombrix~Data/a", "size": 3 }])",
                              R"([{ "part": "data", "path": "Ombrix~Data/x~/y" }])", "[]",
                              R"([{ "id": "data", "item": "Ombrix~Data", "bytes": 3 }])");
    ASSERT_EQ (payload::parse (text, manifest), juce::String());
    EXPECT_EQ (manifest.parts[0].item, "Ombrix~Data");
    EXPECT_EQ (manifest.dirs[0].second, "Ombrix~Data/x~/y");
}

//==============================================================================
namespace
{
/** A text that opens count brackets (alternating arrays and objects when mixed) and
    closes them again.
*/
juce::String nested (int count, bool mixed = false)
{
    // nested (3, true) builds "[", then "{\"k\":", then "[" around 0, and prepends each closer,
    // giving [{"k":[0]}]. A count of 0 gives the bare 0.
    juce::String opening, closing;

    for (int i = 0; i < count; ++i)
    {
        const bool object = mixed && i % 2 == 1;
        opening << (object ? "{\"k\":" : "[");
        closing = (object ? "}" : "]") + closing;
    }

    return opening + "0" + closing;
}
} // namespace

TEST (ManifestReader, RefusesDeepNestingBeforeParsingIt)
{
    // The framework's parser would recurse once per level: 50,000 levels overflow the stack.
    struct Row { const char* name; juce::String text; };
    // Each text nests past the bound of sixteen levels, the root included; nested (16) inside the
    // root makes seventeen. The scanner must skip brackets inside double- and single-quoted
    // strings, honour escaped quotes and backslashes, and treat a quote or bracket right after a
    // minus sign as neither opening a string nor closing anything.
    const Row rows[] = {
        { "arrays in an ignored key",   manifestWith().replace ("\"product\"", "\"created\": " + nested (50000) + ", \"product\"") },
        { "objects and arrays",         manifestWith().replace ("\"product\"", "\"x\": " + nested (50000, true) + ", \"product\"") },
        { "never closed",               "{ \"format\": 1, \"x\": " + juce::String::repeatedString ("[", 100000) },
        { "as the root",                nested (50000) },
        { "after a string in quotes",   manifestWith().replace ("\"product\"", "\"q\": \"\\\"[\\\\\", \"x\": " + nested (50000) + ", \"product\"") },
        { "after a single-quoted one",  manifestWith().replace ("\"product\"", "\"q\": '\"[', \"x\": " + nested (50000) + ", \"product\"") },
        { "one level too deep",         manifestWith().replace ("\"product\"", "\"x\": " + nested (16) + ", \"product\"") },
        // The parser takes whatever follows a minus sign as a digit: a quote there opens no
        // string, and a closing bracket there closes nothing.
        { "after a minus sign's quote", manifestWith().replace ("\"product\"", "\"a\": -\", \"x\": " + nested (50000) + ", \"product\"") },
        { "after one's single quote",   manifestWith().replace ("\"product\"", "\"a\": - \t', \"x\": " + nested (50000) + ", \"product\"") },
        { "minus signs' brackets",      manifestWith().replace ("\"product\"", "\"x\": " + juce::String::repeatedString ("[-],", 50000) + "0"
                                                                              + juce::String::repeatedString ("]", 50000) + ", \"product\"") },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        // The refusal comes before parsing, so the manifest stays empty.
        EXPECT_EQ (payload::parse (row.text, manifest), notFormatOne);
        EXPECT_TRUE (manifest.parts.empty());
    }
}

TEST (ManifestReader, AcceptsNestingUpToItsBoundAndBracketsInsideStrings)
{
    // The root object holds the key: sixteen levels in all.
    const juce::String texts[] = {
        manifestWith().replace ("\"product\"", "\"x\": " + nested (15) + ", \"y\": " + nested (15, true) + ", \"product\""),
        manifestWith().replace ("\"product\"", "\"x\": \"" + juce::String::repeatedString ("[{", 50000) + "\", \"product\""),
        manifestWith().replace ("\"product\"", "\"x\": '\\'" + juce::String::repeatedString ("[", 50000) + "', \"product\""),
        manifestWith().replace ("\"product\"", "\"n\": [-1, -2.5e-3, - 4], \"x\": " + nested (15) + ", \"product\""),
    };

    for (auto& text : texts)
    {
        SCOPED_TRACE (text.substring (0, 200));
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (text, manifest), juce::String());
        EXPECT_EQ (manifest.product, "Ombrix");
    }
}

TEST (ManifestReader, RefusesTextsNamingKeysByTheHundred)
{
    // The framework's parser takes time that grows with the square of the key names a text
    // holds (a two-megabyte text of distinct keys held it for half a minute); a manifest
    // names about twenty. Each row adds keys to the manifest's own.
    const auto keys = [] (const char* prefix, int count, const char* separator)
    {
        // Builds count members "prefix0": 0, "prefix1": 0 and so on, joined by separator. With "},
        // {" as the separator, each key sits in its own object.
        juce::StringArray members;
        for (int i = 0; i < count; ++i)
            members.add ("\"" + juce::String (prefix) + juce::String (i) + "\": 0");
        return members.joinIntoString (separator);
    };
    // Inserts the members before "product", inside the root object of an otherwise valid manifest.
    const auto withKeys = [] (const juce::String& members) { return manifestWith().replace ("\"product\"", members + ", \"product\""); };

    struct Row { const char* name; juce::String text; juce::String result; };
    const Row rows[] = {
        { "250 in the root",             withKeys (keys ("k", 250, ", ")),                                   notFormatOne },
        { "one in each of 250 objects",  withKeys ("\"x\": [{" + keys ("k", 250, "}, {") + "}]"),           notFormatOne },
        { "200 in the root",             withKeys (keys ("k", 200, ", ")),                                   {} },
        { "one name many times",         withKeys ("\"x\": [{" + juce::String::repeatedString ("\"k\": 0}, {", 50000) + "}]"), {} },
        { "a long name before colons",   withKeys ("\"" + juce::String::repeatedString ("k", 20000) + "\"" + juce::String::repeatedString (":", 20000) + " 0"),
          notFormatOne },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (row.text, manifest), row.result);
    }
}

TEST (ManifestReader, RefusesNumbersWhoseDigitsOverflowTheParser)
{
    // The framework's parser adds up a number's whole digits in a 64-bit integer and its
    // exponent's in an int, overflowing past them: such a number is refused wherever it
    // stands, an ignored key included. A minus sign before anything but a digit is no JSON.
    struct Row { const char* number; bool refused; };
    // The largest 64-bit integer and its negation pass, while one past either is refused. Leading
    // zeros don't count toward overflow: 1.5e-00000000000000300 passes, but an exponent whose
    // value exceeds an int is refused. "-x1" is refused as a minus before a non-digit, while "- 4"
    // passes.
    const Row rows[] = {
        { "9223372036854775808",             true },
        { "-9223372036854775808",            true },
        { "12345678901234567890.5",          true },
        { "1e-99999999999",                  true },
        { "1.5E+000000000123456789",         true },
        { "-x1",                             true },
        { "9223372036854775807",             false },
        { "-9223372036854775807",            false },
        { "0.00000000000000000000000000001", false },
        { "000000000000000000000000000001",  false },
        { "1.5e-00000000000000300",          false },
        { "- 4",                             false },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.number);
        payload::Manifest manifest;
        // The number sits in an ignored key's array, showing the digit check covers the whole text
        // and not only fields that are read.
        auto text = manifestWith().replace ("\"product\"", "\"x\": [" + juce::String (row.number) + "], \"product\"");
        EXPECT_EQ (payload::parse (text, manifest), row.refused ? notFormatOne : juce::String());
    }
}

TEST (ManifestReader, RefusesBytesThatAreNotUtf8)
{
    // Taken as they stand, as the container loader takes them. The framework's parser steps
    // over a character by its first byte, and a cut-short one that reads as a blank (0xf9
    // reads as a tab) would take it past the end of the text.
    const auto manifest = manifestWith().toStdString();
    // Returns a copy of the manifest bytes with the first occurrence of from replaced, so each row
    // changes one value and nothing else.
    const auto replaced = [&manifest] (const std::string& from, const std::string& to)
    {
        auto bytes = manifest;
        return bytes.replace (bytes.find (from), from.size(), to);
    };
    // A lead byte alone at the end, one after a blank, a lead byte followed by a byte that cannot
    // continue it, and a sequence cut short before its closing quote.
    const std::string rows[] = {
        manifest + "\xf9",
        manifest + " \xcd",
        replaced ("\"Ombrix\"", "\"Om\xc3(brix\""),
        replaced ("\"linux\"", "\"linux\xe2\x82\""),
    };

    for (auto& bytes : rows)
    {
        // The tail is traced because that is where the bad bytes sit in the appended rows.
        SCOPED_TRACE (bytes.substr (bytes.size() - 40));
        // Building the String from a byte range takes the bytes in as given, the trailing
        // cut-short ones included, which is how the container loader passes them.
        juce::String text (juce::CharPointer_UTF8 (bytes.data()), juce::CharPointer_UTF8 (bytes.data() + bytes.size()));
        payload::Manifest read;
        EXPECT_EQ (payload::parse (text, read), notFormatOne);
        EXPECT_TRUE (read.parts.empty());
    }
}

TEST (ManifestReader, RefusesNumbersThatDoNotFitInsteadOfConvertingThem)
{
    struct Row { const char* key; const char* value; };
    // Format values that exceed an int, or would read as 1 once cut to 32 bits. Counts that don't
    // fit in 64 bits or are negative. Sums that overflow: a file of 9223372036854775807 bytes
    // beside the other file's 1 byte passes the 64-bit maximum, and the part bytes do the same.
    // Quoted texts, signs and exponents are all checked, never clamped or wrapped.
    const Row rows[] = {
        { "format", "1.3333e43" },
        { "format", "-1e300" },
        { "format", "4294967297" },       // 1 once cut to 32 bits
        { "format", "\"4294967297\"" },
        { "format", "1e999" },            // read as infinity
        { "bytes",  "1e19" },
        { "bytes",  "-9.3e18" },
        { "bytes",  "1e999" },
        { "bytes",  "\"9223372036854775808\"" },
        { "bytes",  "\"-9223372036854775809\"" },
        { "bytes",  "\"  99999999999999999999999 bytes\"" },
        { "size",   "1.8446744073709552e19" },
        { "size",   "-1" },                   // no file is shorter than empty
        { "size",   "\"-5 bytes\"" },
        { "size",   "-1e3" },
        { "size",   "9223372036854775807" },  // fits alone, not with the other file's 1 byte
        { "uncompressed", "-1e30" },

        // A part's size too is a count of bytes, and the parts' sizes add up to one.
        { "bytes",  "-1" },
        { "bytes",  "-0.5e1" },
        { "bytes",  "\" -5000000000\"" },
        { "bytes",  "\"+9223372036854775808\"" },
        { "bytes",  "9223372036854775807" },  // fits alone, not with the other part's 1 byte
        { "format", "\"+4294967297\"" },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (juce::String (row.key) + " " + row.value);
        auto text = manifestWith();

        // "bytes" replaces the data part's bytes, not the payload's, since only the part has
        // "bytes": 3. "uncompressed" replaces the payload's uncompressed size.
        if (juce::String (row.key) == "format")
            text = text.replace ("\"format\": 1", "\"format\": " + juce::String (row.value));
        else if (juce::String (row.key) == "size")
            text = text.replace ("\"size\": 3", "\"size\": " + juce::String (row.value));
        else if (juce::String (row.key) == "bytes")
            text = text.replace ("\"bytes\": 3", "\"bytes\": " + juce::String (row.value));
        else
            text = text.replace ("\"uncompressed\": 4", "\"uncompressed\": " + juce::String (row.value));

        // Guards against a row whose replacement text isn't found, which would otherwise test the
        // unchanged, valid manifest.
        ASSERT_NE (text, manifestWith());
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (text, manifest), notFormatOne);
        // These refusals leave the manifest as it was, with the header fields unwritten as well as
        // the lists.
        EXPECT_EQ (manifest.product, juce::String());
        EXPECT_TRUE (manifest.parts.empty());
        EXPECT_TRUE (manifest.files.empty());
    }
}

TEST (ManifestReader, AcceptsSizesWhoseSumsJustFitA64BitCount)
{
    // The parts' sizes add up to what the wizard shows as needed, the files' sizes to the
    // decoded stream's length.
    const auto largest = std::numeric_limits<juce::int64>::max();
    // Each pair sums to exactly the largest int64: 4611686018427387903 twice, plus 1, gives
    // 9223372036854775807. Any larger pair fails the sum check above.
    const std::pair<juce::int64, juce::int64> rows[] = { { largest, 0 }, { largest - 1, 1 }, { largest / 2, largest / 2 + 1 } };

    for (auto& [first, second] : rows)
    {
        SCOPED_TRACE (juce::String (first) + " + " + juce::String (second));
        const auto parts = R"([{ "id": "data", "item": "OmbrixData", "bytes": )" + juce::String (first)
                           + R"( }, { "id": "app", "item": "Ombrix", "bytes": )" + juce::String (second) + " }]";
        // The second size is a quoted string, so sizes given as text are added into the same sum
        // as numbers.
        const auto files = R"([{ "part": "data", "path": "OmbrixData/a", "size": )" + juce::String (first)
                           + R"( }, { "part": "app", "path": "Ombrix", "size": ")" + juce::String (second) + R"(" }])";

        payload::Manifest manifest;
        ASSERT_EQ (payload::parse (manifestWith (files, "[]", "[]", parts), manifest), juce::String());
        EXPECT_EQ (manifest.parts[0].bytes, first);
        EXPECT_EQ (manifest.parts[1].bytes, second);
        EXPECT_EQ (manifest.files[0].size, first);
        EXPECT_EQ (manifest.files[1].size, second);
    }
}

TEST (ManifestReader, AnswersALongKeyBeforeManyColonsQuickly)
{
    // A few milliseconds each here. Checked in time growing with the square of their
    // length, as when each colon took the key before it again, these took most of a minute.
    const auto key = "\"" + juce::String::repeatedString ("k", 1000000) + "\"";
    // A million-character key followed by a million bare colons, and the same key before half a
    // million ": " pairs. Both must be refused within ten seconds, so each colon cannot rescan the
    // key.
    const juce::String texts[] = {
        "{" + key + juce::String::repeatedString (":", 1000000) + "}",
        manifestWith().replace ("\"product\"", key + juce::String::repeatedString (": ", 500000) + "0, \"product\""),
    };

    for (auto& text : texts)
    {
        SCOPED_TRACE (text.length());
        payload::Manifest manifest;
        const auto start = juce::Time::getMillisecondCounterHiRes();
        EXPECT_EQ (payload::parse (text, manifest), notFormatOne);
        EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
    }
}

TEST (ManifestReader, RefusesTextsHoldingMoreValuesThanAManifestNeeds)
{
    // Loading takes memory for every value however short its text: lists of millions of
    // tiny values, which would take hundreds of megabytes, are refused before parsing. A
    // manifest of the loaders' longest length loads (the payload loader's tests read one).
    auto listOf = [] (const std::string& element, int count)
    {
        // Builds "[e,e,...]" with count elements. Three million zeros make about six megabytes of
        // text, and each row is sized well past what a manifest needs.
        std::string list = "[" + element;
        for (int i = 1; i < count; ++i)
            list += "," + element;
        return juce::String (list + "]");
    };

    struct Row { const char* name; juce::String text; };
    const Row rows[] = {
        { "zeros as folders",         manifestWith (defaultFiles, listOf ("0", 3000000)) },
        { "empty arrays as folders",  manifestWith (defaultFiles, listOf ("[]", 1500000)) },
        { "empty objects as links",   manifestWith (defaultFiles, "[]", listOf ("{}", 1500000)) },
        { "one-letter texts as files", manifestWith (listOf ("\"a\"", 2500000)) },
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (row.text, manifest), notFormatOne);
        // The refusal comes before parsing, so none of the lists gets a single entry.
        EXPECT_TRUE (manifest.files.empty() && manifest.dirs.empty() && manifest.links.empty());
    }
}
