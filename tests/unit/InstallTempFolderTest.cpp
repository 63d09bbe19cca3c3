// The install job's temporary folder: its names and place, a creation that takes nothing it
// finds at the name and holds what it makes, and the clearing of folders that killed runs
// left behind, beside runs that are still going.

#include "install/InstallTempFolder.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/unit/JobTestSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <set>
#include <thread>

using jobtest::modeOf;
using jobtest::Sandbox;
using jobtest::snapshot;
using jobtest::writeFile;

TEST (InstallTempFolder, NewNamesAreFreshAndOfTheOneForm)
{
    Sandbox sandbox;
    std::set<juce::String> names;

    for (int i = 0; i < 1000; ++i)
    {
        const auto folder = installtemp::newFolder();
        ASSERT_EQ (folder.getParentDirectory(), sandbox.tmp);
        ASSERT_TRUE (installtemp::isFolderName (folder.getFileName())) << folder.getFileName();
        names.insert (folder.getFileName());
    }

    EXPECT_EQ (names.size(), 1000u);
    EXPECT_EQ (sandbox.tmpEntries(), 0);
}

TEST (InstallTempFolder, AnEmptyOrRelativeTmpdirCountsAsUnset)
{
    TempFolder temp;
    const struct
    {
        juce::String tmpdir;
        juce::File parent;
    } cases[] = {
        { "", juce::File ("/tmp") },
        { "relative/x", juce::File ("/tmp") },
        { "tmp", juce::File ("/tmp") },
        { "./x", juce::File ("/tmp") },
        { " /abs", juce::File ("/tmp") },
        { (temp / "abs").getFullPathName(), temp / "abs" },
        { (temp / "abs").getFullPathName() + "/", temp / "abs" },
    };

    // Run from a folder of the test's own, so that a relative TMPDIR taken as given shows.
    const auto previous = juce::File::getCurrentWorkingDirectory();
    ASSERT_TRUE (temp.get().setAsCurrentWorkingDirectory());

    for (const auto& c : cases)
    {
        SCOPED_TRACE ("TMPDIR=\"" + c.tmpdir + "\"");
        const ScopedVariable tmpdir ("TMPDIR", c.tmpdir);
        const auto folder = installtemp::newFolder();

        EXPECT_EQ (folder.getParentDirectory(), c.parent);
        EXPECT_TRUE (installtemp::isFolderName (folder.getFileName()));
    }

    previous.setAsCurrentWorkingDirectory();
    EXPECT_EQ (temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (InstallTempFolder, OnlyTheExactFormIsTakenForAnInstallsFolder)
{
    const struct
    {
        const char* name;
        bool matches;
    } cases[] = {
        { "OmbrixInstall-0", true },
        { "OmbrixInstall-1", true },
        { "OmbrixInstall-9f3a", true },
        { "OmbrixInstall-ffffffffffffffff", true },
        { "OmbrixInstall-", false },
        { "OmbrixInstall-00", false },
        { "OmbrixInstall-0a", false },
        { "OmbrixInstall-1ffffffffffffffff", false },
        { "OmbrixInstall-9F3A", false },
        { "OmbrixInstall-9g", false },
        { "OmbrixInstall-9f3a.keep", false },
        { "OmbrixInstall-9f3a ", false },
        { "OmbrixInstall--9f3a", false },
        { "ombrixinstall-9f3a", false },
        { "xOmbrixInstall-9f3a", false },
        { ".OmbrixInstall-9f3a", false },
        { "OmbrixInstall", false },
    };

    for (const auto& c : cases)
        EXPECT_EQ (installtemp::isFolderName (c.name), c.matches) << c.name;
}

TEST (InstallTempFolder, CreateMakesANewPrivateFolderWithItsParents)
{
    TempFolder temp;
    const auto old = ::umask (022);
    const auto folder = temp / "missing/parents/OmbrixInstall-1";
    FolderHold hold;
    const bool made = installtemp::create (folder, hold);
    ::umask (old);

    ASSERT_TRUE (made);
    EXPECT_TRUE (folder.isDirectory());
    EXPECT_FALSE (folder.isSymbolicLink());
    EXPECT_EQ (modeOf (folder), 0700u);

    // Held from its making: no other hold can be taken on it until this one goes.
    EXPECT_TRUE (hold.held());
    EXPECT_EQ (FolderHold (folder).state(), FolderHold::State::heldElsewhere);
    hold.release();
    EXPECT_TRUE (FolderHold (folder).held());
}

TEST (InstallTempFolder, CreateFailsOnAnythingAtTheNameAndChangesNothing)
{
    const struct
    {
        const char* name;
        std::function<void (const juce::File& place, const juce::File& elsewhere)> plant;
    } cases[] = {
        { "a folder", [] (const juce::File& place, const juce::File&) { writeFile (place.getChildFile ("inside"), "kept"); } },
        { "a file", [] (const juce::File& place, const juce::File&) { writeFile (place, "kept"); } },
        { "a link to a folder", [] (const juce::File& place, const juce::File& elsewhere)
          {
              writeFile (elsewhere.getChildFile ("sentinel"), "kept");
              jobtest::makeLink (place, elsewhere.getFullPathName());
          } },
        { "a link to nothing", [] (const juce::File& place, const juce::File& elsewhere)
          { jobtest::makeLink (place, elsewhere.getChildFile ("not yet").getFullPathName()); } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder temp;
        const auto place = temp / "tmp/OmbrixInstall-abc";
        c.plant (place, temp / "elsewhere");
        const auto before = snapshot (temp.get());
        FolderHold hold;

        EXPECT_FALSE (installtemp::create (place, hold));
        EXPECT_FALSE (hold.held());
        EXPECT_EQ (snapshot (temp.get()), before);
    }
}

TEST (InstallTempFolder, RemoveStaleTakesOnlyThisUsersInstallFolders)
{
    TempFolder temp;
    const auto tmp = temp / "tmp";
    const auto elsewhere = temp / "elsewhere";
    writeFile (elsewhere.getChildFile ("sentinel"), "kept");

    // Left by killed runs: a half-unpacked tree, with a link out of it and a read-only file.
    writeFile (tmp.getChildFile ("OmbrixInstall-1a2b3c/OmbrixData/Presets/a.preset"), "stale");
    writeFile (tmp.getChildFile ("OmbrixInstall-1a2b3c/Ombrix.vst3/Contents/x86_64-linux/Ombrix.so"), "stale", true);
    jobtest::makeLink (tmp.getChildFile ("OmbrixInstall-1a2b3c/OmbrixData/outside"), elsewhere.getFullPathName());
    writeFile (tmp.getChildFile ("OmbrixInstall-ffffffffffffffff/readonly.txt"), "stale");
    ::chmod (tmp.getChildFile ("OmbrixInstall-ffffffffffffffff/readonly.txt").getFullPathName().toRawUTF8(), 0400);
    ASSERT_TRUE (tmp.getChildFile ("OmbrixInstall-0").createDirectory());

    // Not this program's folders, or not folders.
    jobtest::makeLink (tmp.getChildFile ("OmbrixInstall-abc"), elsewhere.getFullPathName());
    writeFile (tmp.getChildFile ("OmbrixInstall-def"), "a file of that name");
    writeFile (tmp.getChildFile ("OmbrixInstall-9f3a.keep/inside"), "kept");
    writeFile (tmp.getChildFile ("OmbrixInstall-ABC/inside"), "kept");
    writeFile (tmp.getChildFile ("OmbrixInstall-0abc/inside"), "kept");
    writeFile (tmp.getChildFile ("ombrix-test-XYZ/inside"), "kept");

    // Another user's folder, where this process may give one away.
    const auto othersFolder = tmp.getChildFile ("OmbrixInstall-5e");
    writeFile (othersFolder.getChildFile ("inside"), "kept");
    const bool othersMade = ::geteuid() == 0
                         && ::chown (othersFolder.getFullPathName().toRawUTF8(), 65534, 65534) == 0;

    if (! othersMade)
    {
        ASSERT_TRUE (othersFolder.deleteRecursively());
    }

    // Everything stays but the three stale folders with what they hold.
    std::map<juce::String, juce::String> expected;

    for (const auto& [path, what] : snapshot (temp.get()))
        if (! path.matchesWildcard ("tmp/OmbrixInstall-1a2b3c*", false)
            && ! path.matchesWildcard ("tmp/OmbrixInstall-ffffffffffffffff*", false)
            && path != "tmp/OmbrixInstall-0")
            expected[path] = what;

    EXPECT_EQ (installtemp::removeStale (tmp), 3);
    EXPECT_EQ (snapshot (temp.get()), expected);
    EXPECT_EQ (elsewhere.getChildFile ("sentinel").loadFileAsString(), "kept");

    if (! othersMade)
        GTEST_SKIP() << "another user's folder needs root to give it away; the rest was checked";
}

TEST (InstallTempFolder, RemoveStaleOfAMissingFolderDoesNothing)
{
    TempFolder temp;
    EXPECT_EQ (installtemp::removeStale (temp / "missing"), 0);
    writeFile (temp / "a file", "kept");
    EXPECT_EQ (installtemp::removeStale (temp / "a file"), 0);
    EXPECT_EQ ((temp / "a file").loadFileAsString(), "kept");
}

TEST (InstallTempFolder, RemoveStaleSkipsWhatALiveRunHoldsAndTakesWhatAKilledRunLeft)
{
    TempFolder temp;
    const auto tmp = temp / "tmp";
    const auto live = tmp.getChildFile ("OmbrixInstall-a1");
    const auto killed = tmp.getChildFile ("OmbrixInstall-b2");
    writeFile (live.getChildFile ("OmbrixData/Big/blob04.bin"), "being written");
    writeFile (killed.getChildFile ("OmbrixData/Big/blob04.bin"), "half written");
    const auto liveBefore = snapshot (live);

    HeldElsewhere liveRun (live);
    HeldElsewhere killedRun (killed);
    ASSERT_TRUE (liveRun.held && killedRun.held) << "the flock tool could not hold the folders";

    // Both runs still going: nothing goes.
    EXPECT_EQ (installtemp::removeStale (tmp), 0);
    EXPECT_TRUE (killed.isDirectory());

    // One run killed: its folder is unheld now, and goes; the other run's stays whole.
    killedRun.kill();
    EXPECT_EQ (installtemp::removeStale (tmp), 1);
    EXPECT_FALSE (killed.exists());
    EXPECT_EQ (snapshot (live), liveBefore);

    // Once the live run has ended without deleting it, its folder is a leftover too.
    liveRun.kill();
    EXPECT_EQ (installtemp::removeStale (tmp), 1);
    EXPECT_EQ (tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (InstallTempFolder, ACleanupBesideRunsThatAreMakingAndUsingTheirFoldersNeverTakesOne)
{
    // Runs make their folders, write in them and delete them over and over, while another
    // run's cleanup sweeps the same temporary folder: a folder between its making and its
    // hold is the narrow case, and the runs' making must survive it as well.
    Sandbox sandbox;
    std::atomic<bool> running { true };
    std::atomic<int> lost { 0 }, made { 0 };

    // One run has one thread; the names are drawn here, as the framework's shared random
    // generator is not made for two threads at once.
    std::vector<juce::File> names[2];

    for (auto& list : names)
        for (int i = 0; i < 400; ++i)
            list.push_back (installtemp::newFolder());

    const auto run = [&] (const std::vector<juce::File>& folders)
    {
        for (const auto& folder : folders)
        {
            FolderHold hold;

            if (! installtemp::create (folder, hold))
            {
                ++lost;
                continue;
            }

            ++made;
            const auto file = folder.getChildFile ("OmbrixData/blob.bin");

            if (! file.getParentDirectory().createDirectory().wasOk() || ! file.replaceWithText ("unpacked")
                || file.loadFileAsString() != "unpacked")
                ++lost;

            folder.deleteRecursively (false);
        }
    };

    std::thread cleanup ([&]
    {
        while (running)
            installtemp::removeStale (sandbox.tmp);
    });

    std::thread first (run, std::cref (names[0])), second (run, std::cref (names[1]));
    first.join();
    second.join();
    running = false;
    cleanup.join();

    EXPECT_EQ (lost.load(), 0);
    EXPECT_EQ (made.load(), 800);
    EXPECT_EQ (sandbox.tmpEntries(), 0);
}
