#include "tests/process/InstallerRun.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/Fixtures.h"

#include <map>
#include <regex>
#include <tuple>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace
{
const std::string refusal = "--auto needs a payload and --dest-root\n";
const std::regex installedLine ("^installed in [0-9]+\\.[0-9] s\n$");

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

/** The log's lines; each must end with CR LF. */
juce::StringArray logLines (const juce::File& log, bool& allEndWithCrLf)
{
    auto text = log.loadFileAsString();
    allEndWithCrLf = text.endsWith ("\r\n") && ! text.replace ("\r\n", "").containsAnyOf ("\r\n");
    juce::StringArray lines;
    lines.addTokens (text.upToLastOccurrenceOf ("\r\n", false, false), "\r\n", "");
    lines.removeEmptyStrings();
    return lines;
}

bool isExecutable (const juce::File& file)
{
    return access (file.getFullPathName().toRawUTF8(), X_OK) == 0;
}

const std::regex headerLine ("^Ombrix installer 1\\.0\\.0 - [0-9]{1,2} [A-Z][a-z]{2} [0-9]{4} [0-9]{1,2}:[0-9]{2}:[0-9]{2}[ap]m$");

class AutoInstall : public InstallerRun
{
protected:
    /** Packs the entries into a payload folder below work. */
    juce::File payloadOf (const std::vector<fixtures::Entry>& entries)
    {
        auto staging = work / "staging";
        EXPECT_EQ (fixtures::writeTree (staging, entries), "");
        auto folder = work / "payload";
        EXPECT_EQ (fixtures::packFolder (staging, folder), "");
        return folder;
    }

    ProcessResult install (const juce::File& payloadFolder)
    {
        return run ({ "--auto", "--payload", pathOf (payloadFolder), "--dest-root", pathOf (root) });
    }

    /** Everything below the folder, as relative paths. */
    static juce::StringArray treeOf (const juce::File& folder)
    {
        juce::StringArray paths;
        for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
            paths.add (entry.getFile().getRelativePathFrom (folder));
        paths.sort (false);
        return paths;
    }

    juce::File root = work / "root";
};

//==============================================================================
TEST_F (AutoInstall, EveryPartBelowTheTestRoot)
{
    auto payload = payloadOf (fixtures::smallProduct());
    auto oldData = underRoot (root, "Brontaq/PluginData/Brontaq/TarselData");
    ASSERT_TRUE (oldData.getChildFile ("old.preset").create().wasOk());

    auto r = install (payload);

    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (r.exitCode, 0);

    // Each part's item in its Linux folder, with the files as packed.
    auto staging = work / "staging";
    const std::vector<std::pair<const char*, const char*>> placed = {
        { "vst3/Ombrix.vst3", ".vst3/Ombrix.vst3" },
        { "lv2/Ombrix.lv2", ".lv2/Ombrix.lv2" },
        { "app/Ombrix", ".local/bin/Ombrix" },
        { "data/OmbrixData", "Brontaq/PluginData/Brontaq/OmbrixData" },
    };
    for (auto [from, to] : placed)
    {
        SCOPED_TRACE (to);
        auto source = staging.getChildFile (from);
        auto target = underRoot (root, to);
        ASSERT_TRUE (target.exists());
        if (source.isDirectory())
        {
            EXPECT_EQ (treeOf (target), treeOf (source));
            for (auto& relative : treeOf (source))
            {
                if (source.getChildFile (relative).existsAsFile())
                {
                    EXPECT_EQ (fixtures::readBytes (target.getChildFile (relative)),
                               fixtures::readBytes (source.getChildFile (relative))) << relative;
                }
            }
        }
        else
        {
            EXPECT_EQ (fixtures::readBytes (target), fixtures::readBytes (source));
        }
    }
    EXPECT_TRUE (isExecutable (underRoot (root, ".local/bin/Ombrix")));
    EXPECT_TRUE (isExecutable (underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/tools/convert.sh")));
    EXPECT_FALSE (isExecutable (underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/empty.txt")));
    EXPECT_TRUE (underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/Presets/User").isDirectory());
    EXPECT_FALSE (oldData.exists());

    // Nothing in the real home folders, nothing left in the temporary folder.
    EXPECT_FALSE ((home / ".vst3").exists());
    EXPECT_FALSE ((home / ".local").exists());
    EXPECT_FALSE ((home / "Brontaq").exists());
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The log below the home folder: header, the parts in placing order (data last), the
    // removal of the older data, done. The framework wrote nothing else there: no display
    // was asked for, so no desktop settings were read.
    bool crLf = false;
    auto lines = logLines (logFile(), crLf);
    EXPECT_TRUE (crLf);
    ASSERT_EQ (lines.size(), 7) << lines.joinIntoString ("|");
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), headerLine)) << lines[0];
    EXPECT_EQ (lines[1], "install " + underRoot (root, ".vst3/Ombrix.vst3").getFullPathName());
    EXPECT_EQ (lines[2], "install " + underRoot (root, ".lv2/Ombrix.lv2").getFullPathName());
    EXPECT_EQ (lines[3], "install " + underRoot (root, ".local/bin/Ombrix").getFullPathName());
    EXPECT_EQ (lines[4], "install " + underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData").getFullPathName());
    EXPECT_EQ (lines[5], "removed " + oldData.getFullPathName());
    EXPECT_EQ (lines[6], "done");
    EXPECT_EQ (treeOf (home.get()), juce::StringArray ({ ".cache", ".cache/Ombrix Installer.log" }));
}

TEST_F (AutoInstall, ATestRootOfTheFileSystemsRootUsesTheRealFolders)
{
    // The home folder is this test's own, so its real folders are safe to fill.
    auto payload = payloadOf (fixtures::smallProduct());
    auto oldData = home / "Brontaq/PluginData/Brontaq/TarselData";
    ASSERT_TRUE (oldData.getChildFile ("old.preset").create().wasOk());

    auto r = run ({ "--auto", "--payload", pathOf (payload), "--dest-root", "/" });
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (r.exitCode, 0);

    EXPECT_TRUE ((home / ".vst3/Ombrix.vst3/Contents/x86_64-linux/Ombrix.so").existsAsFile());
    EXPECT_TRUE ((home / ".lv2/Ombrix.lv2/Ombrix.ttl").existsAsFile());
    EXPECT_TRUE (isExecutable (home / ".local/bin/Ombrix"));
    EXPECT_TRUE ((home / "Brontaq/PluginData/Brontaq/OmbrixData/empty.txt").existsAsFile());
    EXPECT_FALSE (oldData.exists());

    bool crLf = false;
    auto lines = logLines (logFile(), crLf);
    ASSERT_EQ (lines.size(), 7) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[1], "install " + (home / ".vst3/Ombrix.vst3").getFullPathName());
    EXPECT_EQ (lines[5], "removed " + oldData.getFullPathName());
}

TEST_F (AutoInstall, SecondRunReplacesAndAppendsToTheLog)
{
    auto payload = payloadOf (fixtures::smallProduct());
    auto stale = underRoot (root, ".lv2/Ombrix.lv2/stale.ttl");
    ASSERT_TRUE (stale.create().wasOk());

    auto first = install (payload);
    auto second = install (payload);
    EXPECT_TRUE (std::regex_match (first.out, installedLine)) << first.out;
    EXPECT_TRUE (std::regex_match (second.out, installedLine)) << second.out;
    EXPECT_FALSE (stale.exists());

    bool crLf = false;
    auto lines = logLines (logFile(), crLf);
    ASSERT_EQ (lines.size(), 12) << lines.joinIntoString ("|");
    EXPECT_TRUE (std::regex_match (lines[6].toStdString(), headerLine)) << lines[6];
    EXPECT_EQ (lines[5], "done");
    EXPECT_EQ (lines[11], "done");
}

TEST_F (AutoInstall, ClearsTheTemporaryFoldersOfKilledRuns)
{
    // Enough files, each synced to the disk, that a run can be caught while it unpacks.
    auto entries = fixtures::smallProduct();
    for (int i = 0; i < 300; ++i)
        entries.push_back (fixtures::file ("data/OmbrixData/Bulk/" + std::to_string (i) + ".bin",
                                           std::string (100000, (char) ('a' + i % 26)) + std::to_string (i)));
    auto payload = payloadOf (entries);

    // A run killed while it unpacks leaves its folder behind.
    juce::File killedRunsFolder;

    for (int attempt = 0; attempt < 5 && killedRunsFolder == juce::File(); ++attempt)
    {
        ASSERT_TRUE (waitForFreeInstanceLock (120.0));
        BackgroundProcess child ({ installerPath(), "--auto", "--payload", pathOf (payload), "--dest-root", pathOf (root) },
                                 environment());

        while (child.running() && killedRunsFolder == juce::File())
        {
            for (const auto& entry : tmp.get().findChildFiles (juce::File::findDirectories, false, "OmbrixInstall-*"))
                killedRunsFolder = entry;

            juce::Thread::sleep (1);
        }

        ::kill (child.pid(), SIGKILL);
    }

    ASSERT_NE (killedRunsFolder, juce::File()) << "no run could be caught while it unpacked";
    ASSERT_TRUE (killedRunsFolder.isDirectory());

    // Beside it: a link of that name to a folder, another user's folder and other names,
    // none of which the next run may touch.
    const auto elsewhere = work / "elsewhere";
    ASSERT_TRUE (fixtures::writeBytes (elsewhere.getChildFile ("sentinel"), "kept"));
    ASSERT_TRUE (juce::File::createSymbolicLink (tmp / "OmbrixInstall-abc", elsewhere.getFullPathName(), false));
    ASSERT_TRUE ((tmp / "OmbrixInstall-9f3a.keep/inside").create().wasOk());
    ASSERT_TRUE ((tmp / "OmbrixInstall-5e/inside").create().wasOk());
    const bool othersFolder = ::geteuid() == 0 && ::chown ((tmp / "OmbrixInstall-5e").getFullPathName().toRawUTF8(), 65534, 65534) == 0;

    if (! othersFolder)
    {
        ASSERT_TRUE ((tmp / "OmbrixInstall-5e").deleteRecursively());
    }

    auto r = install (payload);
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (r.exitCode, 0);

    EXPECT_FALSE (killedRunsFolder.exists());
    auto left = treeOf (tmp.get());
    left.removeString ("OmbrixInstall-5e/inside");
    left.removeString ("OmbrixInstall-5e");
    EXPECT_EQ (left, juce::StringArray ({ "OmbrixInstall-9f3a.keep", "OmbrixInstall-9f3a.keep/inside", "OmbrixInstall-abc" }))
        << left.joinIntoString (", ");
    EXPECT_EQ ((tmp / "OmbrixInstall-5e/inside").existsAsFile(), othersFolder);
    EXPECT_EQ (elsewhere.getChildFile ("sentinel").loadFileAsString(), "kept");
    EXPECT_EQ (treeOf (elsewhere), juce::StringArray ({ "sentinel" }));
    EXPECT_EQ ((underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/Bulk")).getNumberOfChildFiles (juce::File::findFiles), 300);
}

//==============================================================================
// Which parts: the plan's rows that the manifest provides, nothing else.

struct PartsCase
{
    const char* name;
    std::vector<fixtures::Entry> entries;
    std::vector<const char*> installed;   // items' places below the home folder
    std::vector<const char*> absent;
};

void PrintTo (const PartsCase& c, std::ostream* os) { *os << c.name; }

/** A plug-in bundle whose name has 245 bytes, ten short of the longest a name may have. */
const std::string longBundle = std::string (240, 'L') + ".vst3";
const std::string longBundleFile = ".vst3/" + longBundle + "/x.so";

const std::vector<PartsCase> partsCases = {
    { "dataOnly",
      { fixtures::file ("data/OmbrixData/a.txt", "a") },
      { "Brontaq/PluginData/Brontaq/OmbrixData/a.txt" },
      { ".vst3", ".lv2", ".local" } },
    { "auIsNotInTheLinuxPlan",
      { fixtures::file ("au/Ombrix.component/Contents/Info.plist", std::string (3000, 'p')),
        fixtures::file ("data/OmbrixData/a.txt", "a"),
        fixtures::file ("lv2/Ombrix.lv2/Ombrix.ttl", "ttl") },
      { "Brontaq/PluginData/Brontaq/OmbrixData/a.txt", ".lv2/Ombrix.lv2/Ombrix.ttl" },
      { ".vst3", ".local", "Library", "Ombrix.component" } },
    { "pluginsWithoutData",
      { fixtures::file ("vst3/Ombrix.vst3/x.so", "so", true),
        fixtures::file ("app/Ombrix", "#!/bin/sh\n", true) },
      { ".vst3/Ombrix.vst3/x.so", ".local/bin/Ombrix" },
      { ".lv2", "Brontaq" } },
    { "aPlugInNameOf245Bytes",
      { fixtures::file ("vst3/" + longBundle + "/x.so", "so", true) },
      { longBundleFile.c_str() },
      { ".lv2", ".local", "Brontaq" } },
};

class AutoInstallParts : public AutoInstall, public ::testing::WithParamInterface<PartsCase> {};

TEST_P (AutoInstallParts, OnlyThePlansRowsThatTheManifestProvides)
{
    const auto& c = GetParam();
    auto r = install (payloadOf (c.entries));
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (r.exitCode, 0);

    for (auto* path : c.installed)
        EXPECT_TRUE (underRoot (root, path).existsAsFile()) << path;
    for (auto* path : c.absent)
        EXPECT_FALSE (underRoot (root, path).exists()) << path;

    auto everything = treeOf (root);
    EXPECT_FALSE (everything.joinIntoString ("\n").contains ("Ombrix.component")) << everything.joinIntoString ("\n");

    bool crLf = false;
    auto lines = logLines (logFile(), crLf);
    ASSERT_EQ (lines.size(), (int) c.installed.size() + 2) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[lines.size() - 1], "done");
}

INSTANTIATE_TEST_SUITE_P (Table, AutoInstallParts, ::testing::ValuesIn (partsCases),
                          [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// Failures of the job: the result line carries its error, the log its FAILED line, and
// nothing reaches the destinations.

struct FailureCase
{
    const char* name;
    std::function<std::string (const std::string&)> spoil;   // the stream, spoilt
    const char* error;
};

void PrintTo (const FailureCase& c, std::ostream* os) { *os << c.name; }

class AutoInstallFailure : public AutoInstall, public ::testing::WithParamInterface<FailureCase> {};

TEST_P (AutoInstallFailure, ReportsTheJobsError)
{
    // A payload folder whose stream is replaced, with the manifest's byte count made to
    // match, so that loading succeeds and the job meets the damage.
    auto folder = payloadOf (fixtures::smallProduct());
    auto stream = GetParam().spoil (fixtures::readBytes (folder.getChildFile ("payload.zst")));
    ASSERT_TRUE (fixtures::writeBytes (folder.getChildFile ("payload.zst"), stream));

    auto json = juce::JSON::parse (folder.getChildFile ("manifest.json"));
    ASSERT_TRUE (json.getProperty ("payload", {}).isObject());
    json.getProperty ("payload", {}).getDynamicObject()->setProperty ("bytes", (juce::int64) stream.size());
    ASSERT_TRUE ((folder.getChildFile ("manifest.json")).replaceWithText (juce::JSON::toString (json)));

    auto r = install (folder);
    const std::string error = GetParam().error;
    EXPECT_TRUE (std::regex_match (r.out, std::regex ("^FAILED in [0-9]+\\.[0-9] s: (.*)\n$"))) << r.out;
    EXPECT_EQ (r.out.substr (r.out.find (": ") + 2), error + "\n");
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (r.exitCode, 1);

    EXPECT_FALSE (root.exists() && treeOf (root).joinIntoString ("").contains ("Ombrix")) << treeOf (root).joinIntoString ("\n");
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    bool crLf = false;
    auto lines = logLines (logFile(), crLf);
    ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
    EXPECT_TRUE (std::regex_match (lines[0].toStdString(), headerLine)) << lines[0];
    EXPECT_EQ (lines[1], juce::String ("FAILED: ") + juce::String (juce::CharPointer_UTF8 (GetParam().error)));
}

INSTANTIATE_TEST_SUITE_P (Table, AutoInstallFailure, ::testing::Values (
    FailureCase { "truncated", [] (const std::string& s) { return s.substr (0, s.size() / 2); },
                  "The installer's files are incomplete." },
    FailureCase { "notAFrame", [] (const std::string& s) { return "XXXX" + s.substr (4); },
                  "The installer's files are damaged. Please download the installer again." },
    FailureCase { "extraBytes", [] (const std::string& s) { return s + fixtures::zstdFrame ("more"); },
                  "The installer's files don't match their list." }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// Refusals: no manifest, or no test root. One line, code 1, and nothing else happens.

TEST_F (AutoInstall, RefusesWithoutPayloadOrTestRoot)
{
    // A load that was tried and failed gives its reason on the line before the refusal;
    // without a load (--mock, another layout) or without a test root there is no reason.
    auto payload = payloadOf (fixtures::smallProduct());
    const std::vector<std::pair<std::vector<std::string>, std::string>> cases = {
        { { "--auto", "--payload", pathOf (payload) }, "" },
        { { "--auto", "--payload", pathOf (payload), "--dest-root" }, "" },
        { { "--auto", "--payload", pathOf (payload), "--dest-root", "" }, "" },
        { { "--auto", "--payload", pathOf (payload), "--dest-root", pathOf (root), "--mock" }, "" },
        { { "--auto", "--payload", pathOf (payload), "--dest-root", pathOf (root), "--os", "windows" }, "" },
        { { "--auto", "--payload", pathOf (work / "missing"), "--dest-root", pathOf (root) },
          "no manifest.json in " + pathOf (work / "missing") + "\n" },
        { { "--auto", "--embedded", pathOf (payload.getChildFile ("manifest.json")), "--dest-root", pathOf (root) },
          "no payload in manifest.json\n" },
        { { "--auto", "--embedded", pathOf (work / "missing"), "--payload", pathOf (payload) },
          "can't read " + pathOf (work / "missing") + "\n" },
    };

    for (const auto& [args, reason] : cases)
    {
        std::string described;
        for (auto& a : args)
            described += "[" + a + "] ";
        SCOPED_TRACE (described);

        auto r = run (args);
        EXPECT_EQ (r.out, reason + refusal);
        EXPECT_EQ (r.err, "");
        EXPECT_EQ (r.exitCode, 1);
    }

    EXPECT_FALSE (root.exists());
    EXPECT_FALSE (logFile().exists());
    EXPECT_EQ (home.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

//==============================================================================
// Installer files as an attacker would craft them: each is refused before anything is
// written, with the reader's reason, and the home folder and everything around the test
// root stay as they were.

/** Every entry below the folder: a file's bytes, a link's target, or a folder mark. */
std::map<std::string, std::string> snapshotOf (const juce::File& folder)
{
    std::map<std::string, std::string> entries;
    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        auto file = entry.getFile();
        auto& value = entries[file.getRelativePathFrom (folder).toStdString()];
        if (file.isSymbolicLink())
            value = "link to " + file.getNativeLinkedTarget().toStdString();
        else if (file.isDirectory())
            value = "folder";
        else
            value = "file " + fixtures::readBytes (file);
    }
    return entries;
}

/** A manifest of one data part with the given item, files (path and bytes, listed in
    stream order), folders and links, beside the zstd frame of the files' bytes.
*/
struct Crafted
{
    using Files = std::vector<std::pair<std::string, std::string>>;

    Crafted (std::string itemName, Files fileList, std::string dirList = "[]", std::string linkList = "[]",
             std::string extraKeyText = {}, std::string formatText = "1")
        : item (std::move (itemName)), files (std::move (fileList)), dirs (std::move (dirList)),
          links (std::move (linkList)), extraKeys (std::move (extraKeyText)), format (std::move (formatText))
    {
    }

    std::string item;
    Files files;
    std::string dirs, links;
    std::string extraKeys;   // inserted at the top of the root object
    std::string format;

    std::string stream() const
    {
        std::string bytes;
        for (auto& [path, content] : files)
            bytes += content;
        return fixtures::zstdFrame (bytes);
    }

    std::string manifest() const
    {
        std::string list, bytes;
        long long total = 0;
        for (auto& [path, content] : files)
        {
            list += std::string (list.empty() ? "" : ", ") + R"({ "part": "data", "path": )" + packer::jsonQuote (path)
                    + R"(, "size": )" + std::to_string (content.size()) + " }";
            total += (long long) content.size();
        }
        return "{ " + extraKeys + R"("format": )" + format + R"(, "product": "Ombrix", "version": "6.6.6", "platform": "linux",
                   "payload": { "file": "payload.zst", "bytes": )" + std::to_string (stream().size())
               + R"(, "uncompressed": )" + std::to_string (total) + R"( },
                   "parts": [{ "id": "data", "item": )" + packer::jsonQuote (item) + R"(, "bytes": )" + std::to_string (total) + R"( }],
                   "files": [)" + list + R"(], "dirs": )" + dirs + R"(, "links": )" + links + " }";
    }
};

struct HostileCase
{
    const char* name;
    Crafted crafted;
    std::string reason;
};

void PrintTo (const HostileCase& c, std::ostream* os) { *os << c.name; }

const std::string unsafe = "the manifest lists an unsafe path: ";
const std::string notFormatOne = "the manifest isn't a format 1 manifest";

std::string deeplyNested (int depth) { return std::string ((size_t) depth, '[') + std::string ((size_t) depth, ']'); }

const std::vector<HostileCase> hostileCases = {
    { "itemIsTheHomeFolder",      { "~", { { "~/keepme", "overwritten" } } },                        unsafe + "~" },
    { "itemInTheHomeFolder",      { "~/x", { { "~/x/keepme", "overwritten" } } },                    unsafe + "~/x" },
    { "reasonStaysOneLine",       { "~/x\nkeepme", { { "~/x\nkeepme/a", "a" } } },                  unsafe + "~/x\\x0Akeepme" },
    { "reasonShowsEscapes",       { "~/x\x1b[2K\x1b[Ginstalled in 0.3 s", { { "~/x\x1b[2K\x1b[Ginstalled in 0.3 s/a", "a" } } },
                                  unsafe + "~/x\\x1B[2K\\x1B[Ginstalled in 0.3 s" },
    // An account that exists nowhere: should the rule ever fail, no real home folder is hit.
    { "itemInAnotherAccount",     { "~ombrix-no-such-account", { { "~ombrix-no-such-account/keepme", "overwritten" } } },
                                  unsafe + "~ombrix-no-such-account" },
    { "fileInTheHomeFolder",      { "OmbrixData", { { "OmbrixData/a", "a" }, { "~/keepme", "overwritten" } } }, unsafe + "~/keepme" },
    { "fileBelowAFolderNamedTilde", { "OmbrixData", { { "OmbrixData/~/keepme", "x" } } },            unsafe + "OmbrixData/~/keepme" },
    { "folderInTheHomeFolder",    { "OmbrixData", { { "OmbrixData/a", "a" } }, R"([{ "part": "data", "path": "~/x" }])" }, unsafe + "~/x" },
    { "linkInTheHomeFolder",      { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]", R"([{ "part": "data", "path": "~/x", "target": "OmbrixData" }])" },
                                  unsafe + "~/x" },
    { "absoluteLink",             { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]", R"([{ "part": "data", "path": "OmbrixData/l", "target": "/etc" }])" },
                                  unsafe + "OmbrixData/l" },
    { "chainOfLinksClimbingOut",  { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]",
                                    R"([{ "part": "data", "path": "OmbrixData/a1/b/c/up", "target": "../../.." },
                                        { "part": "data", "path": "OmbrixData/a1/b/c/out", "target": "up/../../.." }])" },
                                  unsafe + "OmbrixData/a1/b/c/out" },
    { "itemLinkingIntoItself",    { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]",
                                    R"([{ "part": "data", "path": "OmbrixData", "target": "OmbrixData/missing" }])" },
                                  unsafe + "OmbrixData" },
    { "deeplyNested",             { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]", "[]", R"("x": )" + deeplyNested (50000) + ", " },
                                  notFormatOne },
    { "nestedBehindAMinusSign",   { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]", "[]", R"("a": -", "x": )" + deeplyNested (50000) + ", " },
                                  notFormatOne },
    { "formatOutOfRange",         { "OmbrixData", { { "OmbrixData/a", "a" } }, "[]", "[]", "", "1.3333e43" },
                                  notFormatOne },
};

class AutoInstallHostile : public AutoInstall, public ::testing::WithParamInterface<HostileCase>
{
protected:
    void SetUp() override
    {
        AutoInstall::SetUp();
        ASSERT_TRUE (fixtures::writeBytes (home / "keepme", "the user's own file"));
        ASSERT_TRUE (fixtures::writeBytes (home / "x/keepme", "another of the user's files"));
        ASSERT_TRUE (fixtures::writeBytes (underRoot (root, "Brontaq/PluginData/Brontaq/TarselData/old.preset"), "older data"));
        ASSERT_TRUE (fixtures::writeBytes (underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/installed.preset"), "installed before"));
        ASSERT_TRUE (fixtures::writeBytes (work / "beside the root", "next to the test root"));
    }

    /** Runs --auto on the source and checks the refusal and that nothing changed. */
    void expectRefused (const std::vector<std::string>& source)
    {
        auto homeBefore = snapshotOf (home.get());
        auto workBefore = snapshotOf (work.get());

        // The work folder as the working folder: a path that the framework would leave
        // relative lands there, where the snapshot sees it.
        auto args = source;
        args.insert (args.end(), { "--auto", "--dest-root", pathOf (root) });
        auto r = run (args, pathOf (work.get()));

        EXPECT_EQ (r.out, GetParam().reason + "\n" + refusal);
        EXPECT_EQ (r.err, "");
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_EQ (snapshotOf (home.get()), homeBefore);
        EXPECT_EQ (snapshotOf (work.get()), workBefore);
        EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
};

TEST_P (AutoInstallHostile, RefusedFromAnInstallerFile)
{
    const auto& crafted = GetParam().crafted;
    auto installer = work / "crafted installer";
    ASSERT_TRUE (fixtures::writeContainer (installer, "image", crafted.manifest(), crafted.stream()));
    expectRefused ({ "--embedded", pathOf (installer) });
}

TEST_P (AutoInstallHostile, RefusedFromAPayloadFolder)
{
    const auto& crafted = GetParam().crafted;
    auto folder = work / "crafted payload";
    ASSERT_TRUE (fixtures::writeBytes (folder.getChildFile ("manifest.json"), crafted.manifest()));
    ASSERT_TRUE (fixtures::writeBytes (folder.getChildFile ("payload.zst"), crafted.stream()));
    expectRefused ({ "--payload", pathOf (folder) });
}

INSTANTIATE_TEST_SUITE_P (Table, AutoInstallHostile, ::testing::ValuesIn (hostileCases),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST_F (AutoInstall, AManifestTooLongToReadIsARefusalNotACrash)
{
    // An installer file of 64 GiB, all of it a hole but for a small manifest, the stream and
    // a trailer that counts the hole as manifest: the reason and the refusal, exit code 1.
    Crafted crafted { "OmbrixData", { { "OmbrixData/a", "a" } } };
    const std::string image = "image";
    const auto stream = crafted.stream();
    const long long manifestLength = 64LL << 30;
    const long long payloadOffset = (long long) image.size() + manifestLength;
    const auto tail = stream + packer::trailer ((long long) image.size(), manifestLength, payloadOffset, (long long) stream.size());
    const auto installer = work / "installer of 64 GiB";
    ASSERT_TRUE (fixtures::writeBytes (installer, image + crafted.manifest()));
    const int fd = ::open (pathOf (installer).c_str(), O_WRONLY);
    ASSERT_GE (fd, 0);
    const bool written = ::pwrite (fd, tail.data(), tail.size(), (off_t) payloadOffset) == (ssize_t) tail.size();
    ::close (fd);
    if (! written)
        GTEST_SKIP() << "this file system takes no file of 64 GiB with holes";

    auto r = run ({ "--auto", "--embedded", pathOf (installer), "--dest-root", pathOf (root) });
    EXPECT_EQ (r.out, "The installer's files are incomplete. Please download the installer again.\n" + refusal);
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_FALSE (root.exists());
}

TEST_F (AutoInstall, AnInstallerCarryingAHomeFolderItemLeavesTheHomeFolderAlone)
{
    // The installer itself, with the crafted payload appended, run as a user would run it:
    // its own trailer is refused, and that is the reason given, not the folder beside it.
    auto sentinel = home / "keepme";
    ASSERT_TRUE (fixtures::writeBytes (sentinel, "the user's own file"));
    auto homeBefore = snapshotOf (home.get());

    Crafted crafted { "~", { { "~/keepme", "overwritten" } } };
    auto installer = work / "placed/ombrix-installer";
    ASSERT_TRUE (installer.getParentDirectory().createDirectory());
    ASSERT_TRUE (fixtures::writeContainer (installer, fixtures::readBytes (juce::File (installerPath())), crafted.manifest(), crafted.stream()));
    ASSERT_TRUE (installer.setExecutePermission (true));

    auto r = run ({ "--auto", "--dest-root", pathOf (root) }, {}, pathOf (installer));
    EXPECT_EQ (r.out, "the manifest lists an unsafe path: ~\n" + refusal);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_EQ (fixtures::readBytes (sentinel), "the user's own file");
    EXPECT_EQ (snapshotOf (home.get()), homeBefore);
    EXPECT_FALSE (root.exists());
}

TEST_F (AutoInstall, TextsFromTheInstallerFileStayVisibleOnTheResultLineAndInTheLog)
{
    // A link listed where a file of the same crafted name already stands cannot be made, and
    // the job's error names it; the version goes into the log's header. Neither may begin a
    // line of its own or steer the terminal (clear the line, move the cursor, then claim
    // success): every control character shows as an escape.
    const std::vector<std::tuple<std::string, std::string, std::string>> cases = {
        { "a\nb", "6.6.6\r\ndone", "a\\x0Ab" },
        { "a\x1b[2K\x1b[Ginstalled in 0.3 s", "\x1b]0;owned\x07", "a\\x1B[2K\\x1B[Ginstalled in 0.3 s" },
        { "a\xc2\x9b" "2K", "\xc2\x9b" "2K", "a\\u009B2K" },
    };
    const std::map<std::string, std::string> versionsShown = {
        { "6.6.6\r\ndone", "6.6.6\\x0D\\x0Adone" }, { "\x1b]0;owned\x07", "\\x1B]0;owned\\x07" }, { "\xc2\x9b" "2K", "\\u009B2K" },
    };

    for (const auto& [name, version, shown] : cases)
    {
        SCOPED_TRACE (shown);
        logFile().deleteFile();
        const auto path = "OmbrixData/" + name;
        Crafted crafted { "OmbrixData", { { path, "x" } }, "[]",
                          R"([{ "part": "data", "path": )" + packer::jsonQuote (path) + R"(, "target": "x" }])" };
        auto manifest = crafted.manifest();
        manifest.replace (manifest.find ("6.6.6"), 5, packer::jsonQuote (version).substr (1, packer::jsonQuote (version).size() - 2));
        auto installer = work / "crafted installer";
        ASSERT_TRUE (fixtures::writeContainer (installer, "image", manifest, crafted.stream()));

        const std::string error = "Couldn't create the link OmbrixData/" + shown;
        auto r = run ({ "--auto", "--embedded", pathOf (installer), "--dest-root", pathOf (root) });
        EXPECT_TRUE (std::regex_match (r.out, std::regex ("^FAILED in [0-9]+\\.[0-9] s: .*\n$"))) << r.out;
        EXPECT_EQ (r.out.substr (r.out.find (": ") + 2), error + "\n");
        EXPECT_EQ (r.exitCode, 1);

        bool crLf = false;
        auto lines = logLines (logFile(), crLf);
        EXPECT_TRUE (crLf);
        ASSERT_EQ (lines.size(), 2) << lines.joinIntoString ("|");
        EXPECT_TRUE (lines[0].startsWith ("Ombrix installer " + juce::String (juce::CharPointer_UTF8 (versionsShown.at (version).c_str())) + " - "))
            << lines[0];
        EXPECT_EQ (lines[1], "FAILED: " + juce::String (juce::CharPointer_UTF8 (error.c_str())));
    }
}

TEST_F (AutoInstall, CraftedInstallerWithPlainNamesInstalls)
{
    // The crafted files install when their names are plain, "~" inside a name included:
    // the table above fails for its names alone.
    Crafted crafted { "OmbrixData", { { "OmbrixData/back~up/keepme", "kept" } }, R"([{ "part": "data", "path": "OmbrixData/x~" }])",
                      R"([{ "part": "data", "path": "OmbrixData/latest~", "target": "back~up/keepme" }])" };
    auto installer = work / "crafted installer";
    ASSERT_TRUE (fixtures::writeContainer (installer, "image", crafted.manifest(), crafted.stream()));

    auto r = run ({ "--auto", "--embedded", pathOf (installer), "--dest-root", pathOf (root) });
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (r.exitCode, 0);
    auto data = underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData");
    EXPECT_EQ (fixtures::readBytes (data.getChildFile ("latest~")), "kept");
    EXPECT_TRUE (data.getChildFile ("x~").isDirectory());
}

//==============================================================================
// Entries added to a packed manifest under the items of listed parts: a file of some size
// among the others, its bytes in their place in a rebuilt stream, the empty file "orphan"
// at the end, a folder and a link. Of a part that the manifest does not list, they are read
// and dropped, and the product is placed as packed; of a listed part, they would be
// unpacked into another part's folder, and the manifest is refused.

struct AddedEntriesCase
{
    const char* name;
    const char* part;      // of the added entries
    std::string reason;    // of the refusal; empty where the install succeeds
};

void PrintTo (const AddedEntriesCase& c, std::ostream* os) { *os << c.name; }

class AutoInstallAddedEntries : public AutoInstall, public ::testing::WithParamInterface<AddedEntriesCase>
{
protected:
    /** Adds the entries of the part to the payload folder's manifest and the added file's
        bytes to its stream, which is compressed again as one frame.
    */
    void addEntries (const juce::File& folder, const juce::String& part)
    {
        bool decoded = false;
        auto bytes = fixtures::zstdDecode (fixtures::readBytes (folder.getChildFile ("payload.zst")), decoded);
        ASSERT_TRUE (decoded);

        auto json = juce::JSON::parse (folder.getChildFile ("manifest.json"));
        auto* files = json["files"].getArray();
        auto* dirs = json["dirs"].getArray();
        auto* links = json["links"].getArray();
        ASSERT_TRUE (files != nullptr && dirs != nullptr && links != nullptr && json["payload"].isObject());

        const auto entry = [&part] (const std::map<juce::String, juce::var>& properties)
        {
            auto* object = new juce::DynamicObject();
            object->setProperty ("part", part);
            for (auto& [key, value] : properties)
                object->setProperty (key, value);
            return juce::var (object);
        };

        // The sized file goes before the first file of the data part, its bytes before that
        // file's bytes.
        const std::string added (5000, 'z');
        int index = 0;
        size_t offset = 0;

        for (; index < files->size() && (*files)[index]["part"].toString() != "data"; ++index)
            offset += (size_t) (juce::int64) (*files)[index]["size"];

        ASSERT_LT (index, files->size());
        files->insert (index, entry ({ { "path", "OmbrixData/Presets/Factory/added.preset" }, { "size", (int) added.size() }, { "exec", false } }));
        bytes.insert (offset, added);
        files->add (entry ({ { "path", "OmbrixData/orphan" }, { "size", 0 }, { "exec", false } }));
        dirs->add (entry ({ { "path", "Ombrix.lv2/added" } }));
        links->add (entry ({ { "path", "Ombrix.vst3/Contents/added" }, { "target", "Resources" } }));

        const auto stream = fixtures::zstdFrame (bytes);
        ASSERT_TRUE (fixtures::writeBytes (folder.getChildFile ("payload.zst"), stream));
        json["payload"].getDynamicObject()->setProperty ("bytes", (juce::int64) stream.size());
        json["payload"].getDynamicObject()->setProperty ("uncompressed", (juce::int64) bytes.size());
        ASSERT_TRUE (folder.getChildFile ("manifest.json").replaceWithText (juce::JSON::toString (json)));
    }
};

TEST_P (AutoInstallAddedEntries, AreDroppedOrRefusedByTheirPart)
{
    auto folder = payloadOf (fixtures::smallProduct());
    ASSERT_NO_FATAL_FAILURE (addEntries (folder, GetParam().part));

    auto r = install (folder);
    EXPECT_EQ (r.err, "");

    if (! GetParam().reason.empty())
    {
        EXPECT_EQ (r.out, GetParam().reason + "\n" + refusal);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_FALSE (root.exists());
        EXPECT_FALSE (logFile().exists());
        return;
    }

    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (r.exitCode, 0);

    // Each part's folder holds its item as packed, every file with its own bytes, and
    // nothing added, there or anywhere else below the root.
    const std::pair<const char*, const char*> places[] = {
        { "vst3", ".vst3" }, { "lv2", ".lv2" }, { "app", ".local/bin" }, { "data", "Brontaq/PluginData/Brontaq" },
    };
    for (auto [part, place] : places)
    {
        SCOPED_TRACE (place);
        EXPECT_EQ (snapshotOf (underRoot (root, place)), snapshotOf ((work / "staging").getChildFile (part)));
    }
    const auto everything = treeOf (root).joinIntoString ("\n");
    EXPECT_FALSE (everything.contains ("added") || everything.contains ("orphan")) << everything;
    EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    bool crLf = false;
    auto lines = logLines (logFile(), crLf);
    ASSERT_EQ (lines.size(), 6) << lines.joinIntoString ("|");
    EXPECT_EQ (lines[5], "done");
}

INSTANTIATE_TEST_SUITE_P (Table, AutoInstallAddedEntries, ::testing::Values (
    AddedEntriesCase { "unlistedPartIsDropped", "zz", "" },
    AddedEntriesCase { "listedPartIsRefused", "lv2", unsafe + "OmbrixData/Presets/Factory/added.preset" }),
    [] (const auto& row) { return std::string (row.param.name); });

} // namespace
