/*
 * Runs the packer executable as a child process and checks its exit code, its output streams and
 * the files it leaves behind. One test packs a small staged product first into a payload folder
 * and then into a single installer file. Another runs a table of bad argument lists and unsafe
 * staging trees, each of which must fail. The last builds a staging tree whose manifest would pass
 * payload::longestManifest and expects a refusal that writes nothing.
 */
#include "payload/ManifestLimits.h"
#include "tests/support/Fixtures.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <unistd.h>

namespace
{
// Converts a juce::File to the std::string form that runProcess takes in its argument list.
std::string pathText (const juce::File& f) { return f.getFullPathName().toStdString(); }
} // namespace

TEST (PackerCommand, MakesAPayloadFolderAndAnInstallerFile)
{
    TempFolder temp;
    ASSERT_EQ (fixtures::writeTree (temp / "staging", fixtures::smallProduct()), "");

    auto folder = runProcess ({ packerPath(), "--level", "1", "--version", "2.3.4",
                                pathText (temp / "staging"), pathText (temp / "out") });
    EXPECT_EQ (folder.exitCode, 0) << folder.err;
    EXPECT_NE (folder.out.find ("wrote"), std::string::npos);
    auto manifest = juce::JSON::parse ((temp / "out").getChildFile ("manifest.json"));
    EXPECT_EQ (manifest["version"].toString(), "2.3.4");
    // The byte count recorded in the manifest must match the size of payload.zst on disk.
    EXPECT_EQ ((juce::int64) manifest["payload"]["bytes"], ((temp / "out").getChildFile ("payload.zst")).getSize());

    ASSERT_TRUE (fixtures::writeBytes (temp / "image", "image bytes"));
    auto installer = runProcess ({ packerPath(), "--installer", pathText (temp / "image"),
                                   pathText (temp / "staging"), pathText (temp / "installer") });
    EXPECT_EQ (installer.exitCode, 0) << installer.err;
    auto bytes = fixtures::readBytes (temp / "installer");
    // Requiring more than 40 bytes keeps bytes.size() - 40 from wrapping below, so both substr
    // calls stay in range.
    ASSERT_GT (bytes.size(), 40u);
    EXPECT_EQ (bytes.substr (0, 11), "image bytes");
    // The last 40 bytes must begin with this 8-byte marker, after the image bytes that head the
    // file.
    EXPECT_EQ (bytes.substr (bytes.size() - 40, 8), "OMBRXPAY");
    // The installer must be executable by the current user.
    EXPECT_EQ (access (pathText (temp / "installer").c_str(), X_OK), 0);
}

TEST (PackerCommand, ReportsMistakesWithExitCodeOne)
{
    TempFolder temp;
    struct Case
    {
        std::vector<std::string> args;
        const char* expected;   // part of standard error
    };
    // Paths under "unsafe" and "oneItem" are only text here; those trees are written below, before
    // the loop runs any case.
    const std::vector<Case> cases {
        { {}, "usage:" },
        { { "only-one" }, "expected STAGING and OUT_FOLDER" },
        { { "a", "b", "c" }, "expected STAGING and OUT_FOLDER" },
        { { "--installer" }, "--installer needs the executable's path" },
        { { "--level", "fast", "a", "b" }, "--level needs a whole number" },
        { { "--frobnicate", "a", "b" }, "unknown option --frobnicate" },
        { { pathText (temp / "missing"), pathText (temp / "out") }, "the staging folder doesn't exist" },
        { { pathText (temp / "unsafe"), pathText (temp / "out") },
          "ombrix-pack: the installer would refuse this unsafe path: OmbrixData/passwd\n" },
        { { "--installer", pathText (temp / "unsafe/data/OmbrixData/a"), pathText (temp / "unsafe"), pathText (temp / "installer") },
          "ombrix-pack: the installer would refuse this unsafe path: OmbrixData/passwd\n" },
        { { pathText (temp / "oneItem"), pathText (temp / "out") },
          "ombrix-pack: the installer would refuse this unsafe path: Ombrix.bundle\n" },
        { { "--installer", pathText (temp / "unsafe/data/OmbrixData/a"), pathText (temp / "oneItem"), pathText (temp / "installer") },
          "ombrix-pack: the installer would refuse this unsafe path: Ombrix.bundle\n" },
    };
    // The link points outside the staging tree, at /etc/passwd.
    ASSERT_EQ (fixtures::writeTree (temp / "unsafe", { fixtures::file ("data/OmbrixData/a", "a"),
                                                      fixtures::link ("data/OmbrixData/passwd", "/etc/passwd") }), "");
    // Two parts that hold one item's name.
    ASSERT_EQ (fixtures::writeTree (temp / "oneItem", { fixtures::file ("vst3/Ombrix.bundle/Contents/Ombrix.so", "vst3"),
                                                       fixtures::file ("lv2/Ombrix.bundle/manifest.ttl", "lv2") }), "");

    for (auto& c : cases)
    {
        std::vector<std::string> argv { packerPath() };
        argv.insert (argv.end(), c.args.begin(), c.args.end());
        auto result = runProcess (argv);
        // Streaming c.expected names the failing case in the test output.
        EXPECT_EQ (result.exitCode, 1) << c.expected;
        EXPECT_NE (result.err.find (c.expected), std::string::npos) << result.err;
        // A failing run must print nothing to standard output, not even a partial report.
        EXPECT_EQ (result.out, "");
    }
    // No case, including the ones that got past argument parsing, may leave an output folder or
    // installer behind.
    EXPECT_FALSE ((temp / "out").exists());
    EXPECT_FALSE ((temp / "installer").exists());
}

TEST (PackerCommand, RefusesAProductWhoseManifestTheInstallerWouldNotRead)
{
    // Files with paths of some 3,800 bytes, as many as carry the manifest past the longest
    // length that the installer reads: the packer says so and writes nothing.
    TempFolder temp;
    std::string folder = "data/OmbrixData";
    // 15 bytes for "data/OmbrixData" plus 14 components of 251 bytes each make the folder 3,529
    // bytes long.
    for (int level = 0; level < 14; ++level)
        folder += "/" + std::string (250, (char) ('a' + level));
    const std::string name (240, 'f');

    // Even without file names, count × folder.size() already exceeds longestManifest, so the
    // manifest must be too long.
    const auto count = payload::longestManifest / (long long) folder.size() + 1;
    std::vector<fixtures::Entry> entries;
    for (long long i = 0; i < count; ++i)
        entries.push_back (fixtures::file (folder + "/" + name + std::to_string (100000 + i), ""));
    ASSERT_EQ (fixtures::writeTree (temp / "staging", entries), "");

    auto result = runProcess ({ packerPath(), "--level", "1", pathText (temp / "staging"), pathText (temp / "out") });
    EXPECT_EQ (result.exitCode, 1);
    // The whole message is compared exactly, including the limit in bytes and the trailing
    // newline.
    EXPECT_EQ (result.err, "ombrix-pack: the manifest would be longer than the " + std::to_string (payload::longestManifest)
                               + " bytes that the installer reads (fewer files, folders or links, or shorter paths, would fit)\n");
    EXPECT_EQ (result.out, "");
    EXPECT_FALSE ((temp / "out").exists());
}
