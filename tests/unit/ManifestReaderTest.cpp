#include "payload/ManifestReader.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
const juce::String notFormatOne = "the manifest isn't a format 1 manifest";
const juce::String noFiles = "the manifest lists no files";
const juce::String unsafePath = "the manifest lists an unsafe path: ";

const char* const defaultParts = R"([{ "id": "data", "item": "OmbrixData", "bytes": 3 },
                                     { "id": "app", "item": "Ombrix", "bytes": 1 }])";
const char* const defaultFiles = R"([{ "part": "data", "path": "OmbrixData/a.txt", "size": 3, "exec": false },
                                     { "part": "app", "path": "Ombrix", "size": 1, "exec": true }])";

/** A format 1 manifest whose lists are the given JSON texts. */
juce::String manifestWith (const juce::String& files = defaultFiles, const juce::String& dirs = "[]",
                           const juce::String& links = "[]", const juce::String& parts = defaultParts)
{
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

TEST (ManifestReader, ReadsTheShippedShapeIntoEveryField)
{
    payload::Manifest manifest;
    ASSERT_EQ (payload::parse (shippedShape, manifest), juce::String());

    EXPECT_EQ (manifest.product, "Ombrix");
    EXPECT_EQ (manifest.version, "0.9.0B");
    EXPECT_EQ (manifest.platform, "linux");
    EXPECT_EQ (manifest.payloadBytes, 188040503);
    EXPECT_EQ (manifest.uncompressedBytes, 304792358);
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
    EXPECT_EQ (manifest.dirs[0].first, "data");
    EXPECT_EQ (manifest.dirs[0].second, "OmbrixData/Captures/User");
    EXPECT_TRUE (manifest.links.empty());
}

TEST (ManifestReader, RefusesWhatIsNoFormatOneManifestAndWritesNothing)
{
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
        EXPECT_EQ (manifest.product, juce::String());
        EXPECT_TRUE (manifest.parts.empty());
    }
}

TEST (ManifestReader, AcceptsFormatOneInAnyFormThatReadsAsOne)
{
    for (auto* format : { "1", "\"1\"", "1.0", "1.9", "\" 1 \"", "true" })
    {
        SCOPED_TRACE (format);
        payload::Manifest manifest;
        auto text = manifestWith().replace ("\"format\": 1", juce::String ("\"format\": ") + format);
        EXPECT_EQ (payload::parse (text, manifest), juce::String());
        EXPECT_EQ (manifest.files.size(), 2u);
    }
}

TEST (ManifestReader, ConvertsEveryValueByTheRulesOfItsTarget)
{
    struct Row { const char* json; const char* text; juce::int64 number; bool flag; };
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
        { "true",           "1",          1,           true },
        { "false",          "0",          0,           false },
        { "null",           "",           0,           false },
        { nullptr,          "",           0,           false },  // the key is missing
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.json == nullptr ? "missing" : row.json);
        auto value = [&row] (const char* key)
        {
            return row.json == nullptr ? juce::String() : juce::String (", \"") + key + "\": " + row.json;
        };
        auto text = R"({ "format": 1)" + value ("product") + R"(, "payload": { "file": "p")" + value ("bytes")
                    + R"( }, "parts": [{ "id": "data", "item": "OmbrixData")" + value ("bytes")
                    + R"( }], "files": [{ "part": "data", "path": "OmbrixData/f")" + value ("size") + value ("exec")
                    + R"( }], "links": [{ "part": "data", "path": "OmbrixData/l")" + value ("target") + " }] }";

        payload::Manifest manifest;
        ASSERT_EQ (payload::parse (text, manifest), juce::String()) << text;
        EXPECT_EQ (manifest.product, row.text);
        EXPECT_EQ (manifest.payloadBytes, row.number);
        EXPECT_EQ (manifest.parts[0].bytes, row.number);
        EXPECT_EQ (manifest.files[0].size, row.number);
        EXPECT_EQ (manifest.files[0].exec, row.flag);
        EXPECT_EQ (manifest.links[0].target, row.text);
    }
}

TEST (ManifestReader, ListElementsThatAreNoObjectsGiveEmptyEntries)
{
    // Such entries have empty paths, which the reader then refuses; what it read stays.
    payload::Manifest manifest;
    auto text = manifestWith (R"([7, "text", null, [1], true])", R"([3])", R"(["x"])", R"([{ "id": "data", "item": "OmbrixData" }, 5])");
    EXPECT_EQ (payload::parse (text, manifest), unsafePath);

    ASSERT_EQ (manifest.parts.size(), 2u);
    EXPECT_EQ (manifest.parts[1].id, juce::String());
    EXPECT_EQ (manifest.parts[1].item, juce::String());
    EXPECT_EQ (manifest.parts[1].bytes, 0);
    ASSERT_EQ (manifest.files.size(), 5u);
    for (auto& file : manifest.files)
    {
        EXPECT_EQ (file.part + file.path, juce::String());
        EXPECT_EQ (file.size, 0);
        EXPECT_FALSE (file.exec);
    }
    ASSERT_EQ (manifest.dirs.size(), 1u);
    EXPECT_EQ (manifest.dirs[0].first + manifest.dirs[0].second, juce::String());
    ASSERT_EQ (manifest.links.size(), 1u);
    EXPECT_EQ (manifest.links[0].part + manifest.links[0].path + manifest.links[0].target, juce::String());
}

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
        EXPECT_EQ (manifest.product, "Ombrix");
        EXPECT_EQ (manifest.version, "0.9.0B");
        EXPECT_EQ (manifest.payloadBytes, 10);
        EXPECT_EQ (manifest.uncompressedBytes, 4);
    }
}

TEST (ManifestReader, KeepsFilesOfUnlistedPartsAndAppendsOnEveryRead)
{
    payload::Manifest manifest;
    auto text = manifestWith (R"([{ "part": "nowhere", "path": "Elsewhere/f", "size": 2 }])",
                              R"([{ "part": "data", "path": "OmbrixData/d" }])",
                              R"([{ "part": "data", "path": "OmbrixData/l", "target": "d" }])");
    ASSERT_EQ (payload::parse (text, manifest), juce::String());
    ASSERT_EQ (manifest.files.size(), 1u);
    EXPECT_EQ (manifest.files[0].part, "nowhere");

    ASSERT_EQ (payload::parse (text, manifest), juce::String());
    EXPECT_EQ (manifest.parts.size(), 4u);
    EXPECT_EQ (manifest.files.size(), 2u);
    EXPECT_EQ (manifest.dirs.size(), 2u);
    EXPECT_EQ (manifest.links.size(), 2u);
}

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
    auto file = [] (const juce::String& path)
    {
        return R"([{ "part": "data", "path": "OmbrixData/a.txt", "size": 3 }, { "part": "data", "path": )"
               + juce::JSON::toString (path) + R"(, "size": 1 }])";
    };
    auto dir = [] (const juce::String& path) { return R"([{ "part": "data", "path": )" + juce::JSON::toString (path) + " }]"; };
    auto link = [] (const juce::String& path, const juce::String& target)
    {
        return R"([{ "part": "data", "path": )" + juce::JSON::toString (path) + R"(, "target": )" + juce::JSON::toString (target) + " }]";
    };
    auto part = [] (const juce::String& item)
    {
        return R"([{ "id": "data", "item": "OmbrixData" }, { "id": "app", "item": )" + juce::JSON::toString (item) + " }]";
    };

    struct Row { const char* name; juce::String text; const char* unsafe; };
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
    };

    for (auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (row.text, manifest), unsafePath + row.unsafe);
    }
}

TEST (ManifestReader, AcceptsLinksAndNamesThatStayInsideTheirItem)
{
    const char* const links[] = {
        R"([{ "part": "data", "path": "OmbrixData/Presets/Latest", "target": "2025/Factory" }])",
        R"([{ "part": "data", "path": "OmbrixData/a/l", "target": "../b" }])",
        R"([{ "part": "data", "path": "OmbrixData/l", "target": "." }])",
        R"([{ "part": "data", "path": "OmbrixData/a/b/l", "target": "./c//d/../../e" }])",
        R"([{ "part": "data", "path": "OmbrixData/l", "target": "..hidden" }])",
    };
    const char* const files = R"([{ "part": "data", "path": "OmbrixData/..hidden", "size": 1 },
                                  { "part": "data", "path": "OmbrixData/a.b/...", "size": 1 },
                                  { "part": "data", "path": "OmbrixData/l2", "size": 1 }])";

    for (auto* link : links)
    {
        SCOPED_TRACE (link);
        payload::Manifest manifest;
        EXPECT_EQ (payload::parse (manifestWith (files, R"([{ "part": "data", "path": "OmbrixData/Presets" }])", link), manifest),
                   juce::String());
    }
}
