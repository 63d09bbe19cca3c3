// Unattended installs over a previous edition that fail or are killed while they place the
// items: every item at its destination stays the previous copy or becomes the new one, whole,
// and the next run completes and clears everything the failed or killed one left.

#include "install/ItemSwap.h"
#include "tests/process/InstallerRun.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/DeepTree.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/support/OtherUser.h"
#include "tests/unit/JobTestSupport.h"

#include <chrono>
#include <functional>
#include <regex>
#include <thread>

#include <signal.h>

namespace
{
using State = std::map<juce::String, juce::String>;
using Clock = std::chrono::steady_clock;

/** Text of the given size that tells the editions and files apart. */
std::string contentOf (size_t size, const std::string& seed)
{
    std::string text;
    text.reserve (size + 64);

    while (text.size() < size)
        text += seed + " " + std::to_string (text.size()) + "\n";

    text.resize (size);
    return text;
}

/** A product of the given edition: three plug-in and application items of a few MiB each and
    a data folder of many 40 KiB files, whose names differ between editions, so that a
    mixture of the two shows.
*/
std::vector<fixtures::Entry> edition (const std::string& name, int captures)
{
    std::vector<fixtures::Entry> entries {
        fixtures::file ("vst3/Ombrix.vst3/Contents/x86_64-linux/Ombrix.so", contentOf (6 << 20, name + " vst3"), true),
        fixtures::file ("vst3/Ombrix.vst3/Contents/Resources/" + name + ".json", "{}"),
        fixtures::file ("lv2/Ombrix.lv2/Ombrix.so", contentOf (4 << 20, name + " lv2"), true),
        fixtures::file ("lv2/Ombrix.lv2/manifest.ttl", name),
        fixtures::file ("app/Ombrix", contentOf (3 << 20, name + " app"), true),
    };

    for (int i = 0; i < captures; ++i)
        entries.push_back (fixtures::file ("data/OmbrixData/Captures/" + name + " " + std::to_string (i) + ".nam",
                                           contentOf (40 << 10, name + " capture " + std::to_string (i))));

    return entries;
}

const std::regex installedLine ("^installed in [0-9]+\\.[0-9] s\n$");

class Replacing : public InstallerRun
{
protected:
    void SetUp() override
    {
        InstallerRun::SetUp();
        ramFolder = std::make_unique<MountedTmpfs> ("1g");

        if (! ramFolder->mounted)
            GTEST_SKIP() << ramFolder->reason;

        ramTmp = *ramFolder / "tmp";
        ramTmp.createDirectory();
    }

    void TearDown() override { ramFolder.reset(); }

    std::map<std::string, std::string> ramEnvironment() const
    {
        auto variables = environment();
        variables["TMPDIR"] = ramTmp.getFullPathName().toStdString();
        return variables;
    }

    std::vector<std::string> command (const juce::File& payload, const juce::File& root) const
    {
        return { installerPath(), "--auto", "--payload", payload.getFullPathName().toStdString(),
                 "--dest-root", root.getFullPathName().toStdString() };
    }

    ProcessResult install (const juce::File& payload, const juce::File& root)
    {
        return runWhenLockIsFree (command (payload, root), ramEnvironment());
    }

    /** The items' states after an install of the payload into a test root of its own: what
        every replacement by that payload must leave.
    */
    std::vector<State> statesInstalledFrom (const juce::File& payload)
    {
        const auto reference = work / "reference";
        const auto r = install (payload, reference);
        EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
        return statesOf (itemsBelow (reference));
    }

    juce::File payloadOf (const std::string& name, int captures = 240)
    {
        const auto staging = work / ("staging-" + name);
        const auto folder = work / ("payload-" + name);
        EXPECT_EQ (fixtures::writeTree (staging, edition (name, captures)), "");
        EXPECT_EQ (fixtures::packFolder (staging, folder), "");
        return folder;
    }

    /** The four items' places below a test root, in placing order. */
    std::vector<juce::File> itemsBelow (const juce::File& root) const
    {
        return { underRoot (root, ".vst3/Ombrix.vst3"), underRoot (root, ".lv2/Ombrix.lv2"),
                 underRoot (root, ".local/bin/Ombrix"), underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData") };
    }

    std::vector<State> statesOf (const std::vector<juce::File>& items) const
    {
        std::vector<State> states;

        for (const auto& item : items)
            states.push_back (jobtest::itemState (item));

        return states;
    }

    /** Every work folder of the swap below root, and every one set aside. */
    static juce::StringArray swapLeftovers (const juce::File& root)
    {
        juce::StringArray found;

        for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*.ombrix-swap*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
            found.add (entry.getFile().getFullPathName());

        return found;
    }

    /** The log's lines of a run that installs the four items and ends with "done", with the
        older data folder's removal when it is given, as lastRunLines gives them.
    */
    static juce::String installedRunLines (const std::vector<juce::File>& items, const juce::File& removed = {})
    {
        return installedRunLines (items, removed != juce::File() ? "removed " + removed.getFullPathName() : juce::String());
    }

    /** The same with the given line, when there is one, between the install lines and "done". */
    static juce::String installedRunLines (const std::vector<juce::File>& items, const juce::String& lineBeforeDone)
    {
        juce::StringArray expected;

        for (const auto& item : items)
            expected.add ("install " + item.getFullPathName());

        if (lineBeforeDone.isNotEmpty())
            expected.add (lineBeforeDone);

        expected.add ("done");
        return expected.joinIntoString ("\n");
    }

    /** The log's lines written by the last run, its header left out, one text a line. */
    juce::String lastRunLines() const
    {
        juce::StringArray lines;
        lines.addLines (logFile().loadFileAsString());
        lines.removeEmptyStrings();
        int header = -1;

        for (int i = 0; i < lines.size(); ++i)
            if (lines[i].startsWith ("Ombrix installer "))
                header = i;

        juce::StringArray last;

        for (int i = header + 1; i < lines.size(); ++i)
            last.add (lines[i].trimCharactersAtEnd ("\r"));

        return last.joinIntoString ("\n");
    }

    static void copyTree (const juce::File& from, const juce::File& to)
    {
        to.deleteRecursively (false);
        const auto r = runProcess ({ "/bin/cp", "-a", from.getFullPathName().toStdString(), to.getFullPathName().toStdString() });
        ASSERT_EQ (r.exitCode, 0) << r.err;
    }

    /** Starts an install (as the other user when asUser) and kills it with SIGKILL `delay`
        after `reached` first holds; false when the run ended before that (another copy of the
        installer held the lock, or the point was passed unseen).
    */
    bool killWhen (const juce::File& payload, const juce::File& root, const std::function<bool()>& reached,
                   std::chrono::microseconds delay, bool tmpInRam = true, bool asUser = false)
    {
        if (! waitForFreeInstanceLock (120.0))
            return false;

        BackgroundProcess child (asUser ? otheruser::commandAs (command (payload, root)) : command (payload, root),
                                 tmpInRam ? ramEnvironment() : environment());
        const auto deadline = Clock::now() + std::chrono::seconds (120);

        while (! reached())
        {
            if (! child.running() || Clock::now() > deadline)
                return false;

            std::this_thread::sleep_for (std::chrono::microseconds (100));
        }

        std::this_thread::sleep_for (delay);

        if (! child.running())
            return false;

        ::kill (child.pid(), SIGKILL);

        while (child.running())
            std::this_thread::sleep_for (std::chrono::milliseconds (1));

        return true;
    }

    std::unique_ptr<MountedTmpfs> ramFolder;
    juce::File ramTmp;
};

bool occupied (const juce::File& path)
{
    return path.exists() || path.isSymbolicLink();
}

bool failedWith (const std::string& out, const juce::String& error)
{
    return juce::String (out).startsWith ("FAILED in ") && juce::String (out).endsWith (" s: " + error + "\n");
}
} // namespace

TEST_F (Replacing, KilledAtAnyPointOfPlacingEveryItemIsWholeAndTheNextRunCompletes)
{
    const auto previousPayload = payloadOf ("previous");
    const auto newPayload = payloadOf ("new");

    // The previous edition installed once, kept as the starting point of every kill.
    const auto pristine = work / "pristine";
    ASSERT_TRUE (underRoot (pristine, "Brontaq/PluginData/Brontaq/TarselData/old.preset").create().wasOk());
    auto r = install (previousPayload, pristine);
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto previous = statesOf (itemsBelow (pristine));

    // The new edition installed over it without a kill: what every item becomes, and how long it takes.
    const auto reference = work / "reference";
    copyTree (pristine, reference);
    ASSERT_TRUE (waitForFreeInstanceLock (120.0));
    const auto started = Clock::now();
    r = install (newPayload, reference);
    const auto whole = std::chrono::duration_cast<std::chrono::microseconds> (Clock::now() - started);
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto fresh = statesOf (itemsBelow (reference));

    for (size_t i = 0; i < fresh.size(); ++i)
    {
        ASSERT_FALSE (previous[i].empty());
        ASSERT_NE (previous[i], fresh[i]);
    }

    const auto root = work / "root";
    const auto items = itemsBelow (root);
    const auto swapping = [&] (size_t i) { return [&, i] { return occupied (itemswap::workFolder (items[i])); }; };
    const auto newDataStands = [&] { return items[3].getChildFile ("Captures/new 0.nam").existsAsFile(); };
    const auto unpacking = [&] { return ramTmp.getNumberOfChildFiles (juce::File::findDirectories, "OmbrixInstall-*") > 0; };
    const auto ms = [] (int n) { return std::chrono::microseconds (n * 1000); };

    struct Point
    {
        std::string name;
        std::function<bool()> reached;
        std::chrono::microseconds delay;
    };

    std::vector<Point> points {
        { "while unpacking", unpacking, ms (0) },
        { "plug-in copy begins", swapping (0), ms (0) },
        { "plug-in copy under way", swapping (0), ms (15) },
        { "LV2 copy begins", swapping (1), ms (0) },
        { "application copy under way", swapping (2), ms (5) },
        { "data copy begins", swapping (3), ms (0) },
        { "data copy under way", swapping (3), ms (60) },
        { "data copy further on", swapping (3), ms (200) },
        { "previous data being deleted", newDataStands, ms (0) },
    };

    for (const double share : { 0.55, 0.7, 0.8, 0.9, 0.97 })
        points.push_back ({ "at " + std::to_string ((int) (share * 100)) + "% of a whole run", [] { return true; },
                            std::chrono::microseconds ((long long) ((double) whole.count() * share)) });

    int mixedRuns = 0, cutMidItem = 0;

    for (const auto& point : points)
    {
        SCOPED_TRACE (point.name);
        bool killed = false;
        auto delay = point.delay;

        // A run that ended first (another copy of the installer held the lock, or this one
        // was quicker than measured) is repeated, a little earlier each time.
        for (int attempt = 0; attempt < 6 && ! killed; ++attempt, delay = delay * 4 / 5)
        {
            copyTree (pristine, root);
            killed = killWhen (newPayload, root, point.reached, delay);
        }

        if (! killed)
        {
            ADD_FAILURE() << "the run ended before it could be killed";
            continue;
        }

        // Each item is whole, the previous copy or the new one, never missing.
        const auto now = statesOf (items);
        int fromNew = 0;

        for (size_t i = 0; i < items.size(); ++i)
        {
            EXPECT_TRUE (now[i] == previous[i] || now[i] == fresh[i]) << items[i].getFullPathName() << " is neither copy";
            fromNew += now[i] == fresh[i] ? 1 : 0;
        }

        mixedRuns += (fromNew > 0 && fromNew < (int) items.size()) ? 1 : 0;
        cutMidItem += swapLeftovers (root).isEmpty() ? 0 : 1;

        // The next run completes and clears what the killed one left.
        const auto next = install (newPayload, root);
        EXPECT_TRUE (std::regex_match (next.out, installedLine)) << next.out;
        EXPECT_EQ (next.exitCode, 0);
        EXPECT_EQ (statesOf (items), fresh);
        EXPECT_EQ (swapLeftovers (root), juce::StringArray());
        EXPECT_EQ (ramTmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0)
            << "a temporary folder was left behind";
    }

    // The kills did land inside the placing: between parts and in the middle of an item.
    EXPECT_GE (mixedRuns, 2);
    EXPECT_GE (cutMidItem, 3);
}

TEST_F (Replacing, KilledWhileRenamingIntoPlaceEveryItemIsWholeAndTheNextRunCompletes)
{
    // The temporary folder shares the file system with the items, so each item is renamed
    // into its work folder and swapped in; only deleting the swapped-out copy takes a while.
    const auto previousPayload = payloadOf ("previous");
    const auto newPayload = payloadOf ("new");
    const auto pristine = work / "pristine";
    auto r = runWhenLockIsFree (command (previousPayload, pristine), environment());
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto previous = statesOf (itemsBelow (pristine));

    const auto reference = work / "reference";
    copyTree (pristine, reference);
    r = runWhenLockIsFree (command (newPayload, reference), environment());
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto fresh = statesOf (itemsBelow (reference));

    const auto root = work / "root";
    const auto items = itemsBelow (root);
    const auto newDataStands = [&] { return items[3].getChildFile ("Captures/new 0.nam").existsAsFile(); };
    int cutMidItem = 0;

    for (size_t point = 0; point <= items.size(); ++point)
    {
        SCOPED_TRACE (point < items.size() ? items[point].getFileName() + " brought beside its place"
                                           : juce::String ("previous data being deleted"));
        const auto reached = point < items.size()
                               ? std::function<bool()> ([&, point] { return occupied (itemswap::workFolder (items[point])); })
                               : std::function<bool()> (newDataStands);

        // The swap of a small item can pass between two looks at its folder: then the run
        // ends unkilled and is tried again.
        bool killed = false;

        for (int attempt = 0; attempt < 6 && ! killed; ++attempt)
        {
            copyTree (pristine, root);
            killed = killWhen (newPayload, root, reached, std::chrono::microseconds (0), false);
        }

        if (! killed)
            continue;

        const auto now = statesOf (items);

        for (size_t i = 0; i < items.size(); ++i)
            EXPECT_TRUE (now[i] == previous[i] || now[i] == fresh[i]) << items[i].getFullPathName() << " is neither copy";

        cutMidItem += swapLeftovers (root).isEmpty() ? 0 : 1;

        const auto next = runWhenLockIsFree (command (newPayload, root), environment());
        EXPECT_TRUE (std::regex_match (next.out, installedLine)) << next.out;
        EXPECT_EQ (statesOf (items), fresh);
        EXPECT_EQ (swapLeftovers (root), juce::StringArray());
        EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0)
            << "a temporary folder was left behind";
    }

    // Most kills landed while an item was being swapped, not before or after.
    EXPECT_GE (cutMidItem, 3);
}

TEST_F (Replacing, ADestinationThatFillsDuringTheCopyKeepsThePreviousCopyAndSaysSo)
{
    const auto previousPayload = payloadOf ("previous");
    const auto newPayload = payloadOf ("new", 480);

    const auto reference = work / "reference";
    auto r = runWhenLockIsFree (command (newPayload, reference), environment());
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto fresh = statesOf (itemsBelow (reference));

    // The previous edition takes about 22.4 MiB, which leaves room for a second copy of each
    // plug-in and the application, but not for the new data folder (18.8 MiB), not even in
    // place of the previous one (9.4 MiB). The temporary folder lies on the disk, so placing
    // copies.
    const MountedTmpfs small ("30m");
    ASSERT_TRUE (small.mounted) << small.reason;
    const auto root = small / "root";
    r = runWhenLockIsFree (command (previousPayload, root), environment());
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto tarsel = underRoot (root, "Brontaq/PluginData/Brontaq/TarselData/old.preset");
    ASSERT_TRUE (tarsel.create().wasOk());
    const auto items = itemsBelow (root);
    const auto previous = statesOf (items);

    r = runWhenLockIsFree (command (newPayload, root), environment());

    const auto error = "Couldn't install " + items[3].getFullPathName();
    EXPECT_TRUE (std::regex_match (r.out, std::regex ("^FAILED in [0-9]+\\.[0-9] s: " + error.toStdString() + "\n$"))) << r.out;
    EXPECT_EQ (r.exitCode, 1);
    const auto now = statesOf (items);
    EXPECT_EQ (now[0], fresh[0]);
    EXPECT_EQ (now[1], fresh[1]);
    EXPECT_EQ (now[2], fresh[2]);
    EXPECT_EQ (now[3], previous[3]);
    EXPECT_TRUE (tarsel.existsAsFile());
    EXPECT_EQ (swapLeftovers (root), juce::StringArray());
    EXPECT_TRUE (logFile().loadFileAsString().endsWith ("FAILED: " + error + "\r\n"));

    // With room made, the next run completes.
    ASSERT_EQ (::mount ("tmpfs", small.get().getFullPathName().toRawUTF8(), "tmpfs", MS_REMOUNT, "size=64m"), 0);
    r = runWhenLockIsFree (command (newPayload, root), environment());
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (statesOf (items), fresh);
    EXPECT_FALSE (tarsel.exists());
}

TEST_F (Replacing, FoldersMadeReadOnlyByTheUserNeverBlockALaterUpdate)
{
    if (const auto reason = otheruser::unavailable(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    const auto previousPayload = payloadOf ("previous", 20);
    const auto newPayload = payloadOf ("new", 20);
    const auto fresh = statesInstalledFrom (newPayload);
    ProcessResult r;

    // The user's own home, temporary folders and test roots.
    for (const auto* folder : { &home, &tmp, &work })
    {
        ASSERT_EQ (::chmod (folder->get().getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (otheruser::giveTree (folder->get()));
    }

    ASSERT_TRUE (otheruser::giveTree (ramTmp));

    const struct
    {
        const char* name;
        const char* inBundle;             // the folder of the plug-in bundle that the user closes
        std::vector<std::string> chmod;   // how, as chmod's arguments
    } cases[] = {
        { "chmod -R a-w Contents/Resources in the plug-in bundle", "Contents/Resources", { "-R", "a-w" } },
        { "chmod -R a-w the plug-in bundle", ".", { "-R", "a-w" } },
        // Closed so that hosts pass over the plug-in.
        { "chmod 000 the plug-in bundle", ".", { "000" } },
        { "chmod 100 the plug-in bundle", ".", { "100" } },
        { "chmod 1000 the plug-in bundle", ".", { "1000" } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto root = work / ("root " + juce::String (c.name));
        const auto items = itemsBelow (root);
        const auto asUser = [&] (const juce::File& payload)
        {
            return runWhenLockIsFree (otheruser::commandAs (command (payload, root)), environment());
        };

        r = asUser (previousPayload);
        ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;

        // The user closes part of the plug-in bundle and a folder of the older data with its
        // presets.
        const auto tarsel = underRoot (root, "Brontaq/PluginData/Brontaq/TarselData");
        jobtest::writeFile (tarsel.getChildFile ("Presets/mine.preset"), "the user's preset");
        jobtest::writeFile (tarsel.getChildFile ("Factory/Cabs/cab.bqcab"), "cab");
        ASSERT_TRUE (otheruser::giveTree (tarsel));
        ASSERT_EQ (runProcess (otheruser::commandAs ({ "/bin/chmod", "-R", "a-w", tarsel.getChildFile ("Factory").getFullPathName().toStdString() })).exitCode, 0);
        std::vector<std::string> closing { "/bin/chmod" };
        closing.insert (closing.end(), c.chmod.begin(), c.chmod.end());
        closing.push_back (items[0].getChildFile (c.inBundle).getFullPathName().toStdString());
        ASSERT_EQ (runProcess (otheruser::commandAs (closing)).exitCode, 0);

        // An update killed while it copies the new plug-in in (its temporary folder on another
        // file system) leaves the previous one as the user left it, its modes too.
        const auto copyingIn = [&] { return itemswap::workFolder (items[0]).getChildFile ("new").exists(); };
        bool killedWhileCopying = false;

        for (int attempt = 0; attempt < 6 && ! killedWhileCopying; ++attempt)
        {
            const auto closed = jobtest::itemState (items[0]);

            if (! killWhen (newPayload, root, copyingIn, std::chrono::microseconds (0), true, true))
                continue;

            // A kill that came after the swap is tried again, with the new plug-in closed alike.
            killedWhileCopying = jobtest::itemState (items[0]) != fresh[0];

            if (killedWhileCopying)
                EXPECT_EQ (jobtest::itemState (items[0]), closed);
            else
                ASSERT_EQ (runProcess (otheruser::commandAs (closing)).exitCode, 0);
        }

        EXPECT_TRUE (killedWhileCopying) << "no update could be killed while it copied the plug-in in";

        for (int run = 1; run <= 2; ++run)
        {
            SCOPED_TRACE ("update " + juce::String (run));
            r = asUser (newPayload);
            EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
            EXPECT_EQ (statesOf (items), fresh);
            EXPECT_EQ (swapLeftovers (root), juce::StringArray());
            EXPECT_FALSE (occupied (tarsel));
            EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

            EXPECT_EQ (lastRunLines(), installedRunLines (items, run == 1 ? tarsel : juce::File()));
        }
    }
}

TEST_F (Replacing, APathTooDeepForTheDestinationNeverBlocksALaterRun)
{
    // A data file whose path fits below the temporary folder and the staging folder but is
    // longer than any whole path the system takes once the data lies in its place.
    const auto root = work / "root";
    const auto dataFolder = underRoot (root, "Brontaq/PluginData/Brontaq");
    const auto tempPrefix = tmp.get().getFullPathName().length() + (int) std::strlen ("/OmbrixInstall-0123456789abcdef/");
    const auto stagingPrefix = (work / "staging-deep/data/").getFullPathName().length() + 1;
    const int relativeLength = PATH_MAX - 1 - std::max (tempPrefix, stagingPrefix);
    ASSERT_GT (dataFolder.getFullPathName().length() + 1 + relativeLength, PATH_MAX - 1);

    std::string relative = "OmbrixData";

    while ((int) relative.size() + 210 < relativeLength)
        relative += "/" + std::string (200, 'n');

    relative += "/" + std::string ((size_t) (relativeLength - (int) relative.size() - 1), 'f');
    auto entries = edition ("deep", 3);
    entries.push_back (fixtures::file ("data/" + relative, "deep"));
    const auto staging = work / "staging-deep";
    ASSERT_EQ (fixtures::writeTree (staging, entries), "");
    const auto payload = work / "payload-deep";
    ASSERT_EQ (fixtures::packFolder (staging, payload), "");

    // The older edition's data folder is as deep.
    const auto tarsel = dataFolder.getChildFile ("TarselData");
    ASSERT_TRUE (deeptree::make (tarsel, deeptree::levelsPastPathMax (tarsel, "preset-folder"), "preset-folder"));

    const auto items = itemsBelow (root);

    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));
        const auto r = runWhenLockIsFree (command (payload, root), environment());
        EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
        EXPECT_EQ (swapLeftovers (root), juce::StringArray());
        EXPECT_FALSE (occupied (tarsel));
        EXPECT_EQ (tmp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"), 0);

        EXPECT_EQ (lastRunLines(), installedRunLines (items, run == 1 ? tarsel : juce::File()));
    }
}

TEST_F (Replacing, AnImmutableFileStopsOnlyWhatItWouldBreakAndEveryLineSaysWhatIsTrue)
{
    const auto previousPayload = payloadOf ("previous", 20);
    const auto newPayload = payloadOf ("new", 20);
    const auto fresh = statesInstalledFrom (newPayload);
    ProcessResult r;

    const auto root = work / "root";
    const auto items = itemsBelow (root);
    r = install (previousPayload, root);
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto previous = statesOf (items);

    const auto tarsel = underRoot (root, "Brontaq/PluginData/Brontaq/TarselData");
    jobtest::writeFile (tarsel.getChildFile ("Presets/mine.preset"), "the user's preset");
    jobtest::writeFile (tarsel.getChildFile ("Locked/kept.preset"), "kept");
    auto pluginLock = std::make_unique<jobtest::Immutable> (items[0].getChildFile ("Contents/Resources/previous.json"));
    auto tarselLock = std::make_unique<jobtest::Immutable> (tarsel.getChildFile ("Locked/kept.preset"));

    if (! pluginLock->held || ! tarselLock->held)
        GTEST_SKIP() << (pluginLock->held ? tarselLock->reason : pluginLock->reason);

    const auto tarselBefore = jobtest::snapshot (tarsel);

    // A file of the plug-in that cannot go: the plug-in is not replaced, nothing changes.
    r = install (newPayload, root);
    const auto error = "Couldn't replace " + items[0].getFullPathName() + " (is a DAW using it?)";
    EXPECT_TRUE (failedWith (r.out, error)) << r.out;
    EXPECT_EQ (statesOf (items), previous);
    EXPECT_EQ (jobtest::snapshot (tarsel), tarselBefore);
    EXPECT_EQ (swapLeftovers (root), juce::StringArray());
    EXPECT_EQ (lastRunLines(), "FAILED: " + error);

    // Only the older data folder holds one: everything is installed, and it stays whole.
    pluginLock.reset();
    r = install (newPayload, root);
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (statesOf (items), fresh);
    EXPECT_EQ (jobtest::snapshot (tarsel), tarselBefore);
    EXPECT_EQ (swapLeftovers (root), juce::StringArray());
    EXPECT_EQ (lastRunLines(), installedRunLines (items, "couldn't remove " + tarsel.getFullPathName() + " (left in place)"));

    // Once it can go, it goes.
    tarselLock.reset();
    r = install (newPayload, root);
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_FALSE (occupied (tarsel));
    EXPECT_TRUE (lastRunLines().contains ("\nremoved " + tarsel.getFullPathName() + "\n"));

    // The data folder's own folder append-only, the data not there yet: the data is placed,
    // and the work folder beside it, which cannot go, is in the log.
    ASSERT_TRUE (items[3].deleteRecursively());
    auto holderLock = std::make_unique<jobtest::Immutable> (items[3].getParentDirectory(), FS_APPEND_FL);
    ASSERT_TRUE (holderLock->held) << holderLock->reason;
    r = install (newPayload, root);
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (statesOf (items), fresh);
    const auto dataWork = itemswap::workFolder (items[3]);
    EXPECT_EQ (swapLeftovers (root), juce::StringArray (dataWork.getFullPathName()));
    EXPECT_EQ (lastRunLines(), installedRunLines (items, "couldn't remove " + dataWork.getFullPathName() + " (left in place)"));

    // Once it can go, the next run clears it.
    holderLock.reset();
    r = install (newPayload, root);
    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    EXPECT_EQ (statesOf (items), fresh);
    EXPECT_EQ (swapLeftovers (root), juce::StringArray());
    EXPECT_EQ (lastRunLines(), installedRunLines (items));
}

TEST_F (Replacing, AnInstallAsRootWithTheUsersHomeFolderAndTheUsersOwnAtOnceLeaveEveryItemWhole)
{
    if (const auto reason = otheruser::unavailable(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    const auto previousPayload = payloadOf ("previous", 20);
    const auto newPayload = payloadOf ("new", 20);
    const auto fresh = statesInstalledFrom (newPayload);

    // The user's own home, temporary folder and test roots, with the previous edition
    // installed by the user.
    for (const auto* folder : { &home, &tmp, &work })
    {
        ASSERT_EQ (::chmod (folder->get().getFullPathName().toRawUTF8(), 0755), 0);
        ASSERT_TRUE (otheruser::giveTree (folder->get()));
    }

    const auto pristine = work / "pristine";
    auto r = runWhenLockIsFree (otheruser::commandAs (command (previousPayload, pristine)), environment());
    ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out;
    const auto previous = statesOf (itemsBelow (pristine));

    // Root's run (sudo keeping the user's HOME): its temporary folder on another file system,
    // so that its items are copied in, and a single-instance lock of its own, as when the
    // lock's file is root's and the user's copy cannot open it. It is stopped while it
    // brings the plug-in beside its place.
    const auto root = work / "root";
    const auto items = itemsBelow (root);
    const auto rootsWork = itemswap::workFolder (items[0]);
    std::vector<std::string> asRoot { "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                      "mount -t tmpfs -o size=1m tmpfs /var/tmp && exec \"$0\" \"$@\"" };

    for (const auto& argument : command (newPayload, root))
        asRoot.push_back (argument);

    std::unique_ptr<BackgroundProcess> rootsRun;
    bool stopped = false;

    for (int attempt = 0; attempt < 6 && ! stopped; ++attempt)
    {
        if (rootsRun != nullptr)
        {
            // It got past the plug-in first: it runs to its end, and the next attempt starts over.
            ::kill (rootsRun->pid(), SIGCONT);

            while (rootsRun->running())
                std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }

        copyTree (pristine, root);
        rootsRun = std::make_unique<BackgroundProcess> (asRoot, ramEnvironment());
        const auto deadline = Clock::now() + std::chrono::seconds (60);

        while (rootsRun->running() && Clock::now() < deadline && ! rootsWork.getChildFile ("new").exists())
            std::this_thread::sleep_for (std::chrono::microseconds (100));

        stopped = ::kill (rootsRun->pid(), SIGSTOP) == 0 && rootsRun->running() && rootsWork.isDirectory();
    }

    ASSERT_TRUE (stopped) << "root's run could not be stopped while it placed the plug-in";

    // The user's own install meanwhile leaves the plug-in to root's run, and nothing changes.
    r = runWhenLockIsFree (otheruser::commandAs (command (newPayload, root)), environment());
    const auto error = "Couldn't replace " + items[0].getFullPathName() + " (another install is replacing it)";
    EXPECT_TRUE (failedWith (r.out, error)) << r.out;
    EXPECT_EQ (statesOf (items), previous);
    EXPECT_EQ (swapLeftovers (root), juce::StringArray (rootsWork.getFullPathName()));

    // Root's run, let go on, installs every item whole.
    ::kill (rootsRun->pid(), SIGCONT);
    const auto deadline = Clock::now() + std::chrono::seconds (120);

    while (rootsRun->running() && Clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (1));

    EXPECT_EQ (statesOf (items), fresh);
    EXPECT_EQ (swapLeftovers (root), juce::StringArray());
    const auto log = logFile().loadFileAsString();
    EXPECT_TRUE (log.contains ("\r\nFAILED: " + error + "\r\n")) << log;
    EXPECT_TRUE (log.endsWith ("\r\ninstall " + items[3].getFullPathName() + "\r\ndone\r\n")) << log;
}
