// Placing the parts, driven directly on a temporary folder laid out as the unpacking leaves it.

#include "tests/unit/JobTestSupport.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MountedTmpfs.h"

#include "install/ItemSwap.h"
#include "tests/support/DeepTree.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SkipRow.h"

#include <poll.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <thread>

using jobtest::makeLink;
using jobtest::snapshot;
using jobtest::writeFile;

namespace
{
/** A temporary folder holding the three parts' items, the destinations and an older data
    folder, all below one sandbox.
*/
struct PlaceFixture
{
    // An empty tempBase keeps the sandbox's temporary folder beside the rest. Passing a folder
    // such as /dev/shm puts it there instead, while the destinations stay below the sandbox root.
    explicit PlaceFixture (const juce::File& tempBase = {})
        : sandbox (tempBase)
    {
        temp = sandbox.tmp.getChildFile ("OmbrixInstall-1f");
        vst3 = sandbox.root / "home/.vst3";
        bin = sandbox.root / "home/.local/bin";
        data = sandbox.root / "home/Brontaq/PluginData/Brontaq";
        // The older data folder is a child of the data destination, beside where the data item is
        // placed.
        oldData = data.getChildFile ("TarselData");
        // Writes the items last, so that every test starts with them in the temporary folder.
        writeItems();
    }

    /** Lays out the three parts' items in the temporary folder, as the unpacking leaves them. */
    void writeItems()
    {
        // Files written with true come out with mode 755 in snapshots. The bundle also holds a
        // relative link and an empty folder, so a copy has links, modes and empty folders to
        // preserve.
        writeFile (temp.getChildFile ("Ombrix.vst3/Contents/x86_64-linux/Ombrix.so"), "plug-in code", true);
        writeFile (temp.getChildFile ("Ombrix.vst3/Contents/Resources/moduleinfo.json"), "{}");
        makeLink (temp.getChildFile ("Ombrix.vst3/Contents/Resources/current"), "../x86_64-linux");
        temp.getChildFile ("Ombrix.vst3/Contents/Empty").createDirectory();
        writeFile (temp.getChildFile ("Ombrix"), "application", true);
        writeFile (temp.getChildFile ("OmbrixData/Cabs/Vornach 4x12.bqcabnew"), "cab");
        writeFile (temp.getChildFile ("OmbrixData/newgfx.dat"), "graphics");
    }

    // Uses an empty manifest and no test root, so place works on the destinations exactly as
    // given.
    std::unique_ptr<InstallJob> job (std::vector<InstallJob::Target> targets, juce::File oldFolder)
    {
        return std::make_unique<InstallJob> (payload::Manifest(), std::move (targets), oldFolder, juce::File());
    }

    InstallJob::Target vst3Target() const { return { "vst3", "Ombrix.vst3", vst3, false }; }
    InstallJob::Target appTarget() const { return { "app", "Ombrix", bin, false }; }
    InstallJob::Target dataTarget() const { return { "data", "OmbrixData", data, false }; }

    static juce::String errorOf (InstallJob& j)
    {
        const juce::ScopedLock sl (j.lock);
        return j.error;
    }

    // Status and detail are read under one lock, so they come as a matching pair.
    static std::pair<juce::String, juce::String> statusOf (InstallJob& j)
    {
        const juce::ScopedLock sl (j.lock);
        return { j.status, j.detail };
    }

    jobtest::Sandbox sandbox;
    juce::File temp, vst3, bin, data, oldData;
};

// Gives false if either stat fails, and otherwise compares the device ids.
bool sameFileSystem (const juce::File& a, const juce::File& b)
{
    struct stat infoA, infoB;
    return ::stat (a.getFullPathName().toRawUTF8(), &infoA) == 0
        && ::stat (b.getFullPathName().toRawUTF8(), &infoB) == 0
        && infoA.st_dev == infoB.st_dev;
}
/** The mode of the folder and of every folder below it, by path: what a look may change and
    must give back.
*/
std::map<juce::String, juce::String> folderModes (const juce::File& folder)
{
    // Uses lstat so a link to a folder is neither recorded nor entered. Each folder's key is its
    // path relative to folder, and its value is four octal digits including the special bits, for
    // example "0755".
    std::map<juce::String, juce::String> modes;
    std::function<void (const juce::File&)> visit = [&] (const juce::File& dir)
    {
        struct stat info;

        if (::lstat (dir.getFullPathName().toRawUTF8(), &info) != 0 || ! S_ISDIR (info.st_mode))
            return;

        modes[dir.getRelativePathFrom (folder)] = juce::String::formatted ("%04o", (unsigned) (info.st_mode & 07777));

        // FollowSymlinks::no keeps the walk inside the tree itself.
        for (const auto& child : dir.findChildFiles (juce::File::findDirectories, false, "*", juce::File::FollowSymlinks::no))
            visit (child);
    };

    visit (folder);
    return modes;
}

// Gives 0 when lstat fails. A matching inode before and after placing shows a rename rather than a
// copy.
ino_t inodeOf (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

// The targets are given as data, vst3, app, but the log shows the plug-in, the application, then
// the data. The older data folder is removed last.
TEST (InstallPlace, OtherPartsFirstThenDataThenTheOlderDataGoes)
{
    PlaceFixture f;
    writeFile (f.oldData.getChildFile ("Presets/old.preset"), "old");
    const auto plugin = snapshot (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataTree = snapshot (f.temp.getChildFile ("OmbrixData"));
    // Inode equality only means a rename when the source and destination share a file system.
    ASSERT_TRUE (sameFileSystem (f.temp, f.sandbox.root.get()));
    const auto pluginInode = inodeOf (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataInode = inodeOf (f.temp.getChildFile ("OmbrixData"));

    auto job = f.job ({ f.dataTarget(), f.vst3Target(), f.appTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp));

    // On one file system every item is renamed into place, not copied.
    EXPECT_EQ (inodeOf (f.vst3.getChildFile ("Ombrix.vst3")), pluginInode);
    EXPECT_EQ (inodeOf (f.data.getChildFile ("OmbrixData")), dataInode);
    // Every item was moved out, leaving the temporary folder empty.
    EXPECT_EQ (f.temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    EXPECT_EQ (f.sandbox.logLines(), jobtest::lines ({ "install " + f.vst3.getFullPathName() + "/Ombrix.vst3",
                                                          "install " + f.bin.getFullPathName() + "/Ombrix",
                                                          "install " + f.data.getFullPathName() + "/OmbrixData",
                                                          "removed " + f.oldData.getFullPathName() }));
    EXPECT_EQ (snapshot (f.vst3.getChildFile ("Ombrix.vst3")), plugin);
    EXPECT_EQ (snapshot (f.data.getChildFile ("OmbrixData")), dataTree);
    EXPECT_EQ (snapshot (f.bin), (std::map<juce::String, juce::String> { { "Ombrix", "file 755 application" } }));
    EXPECT_FALSE (f.oldData.exists());
    EXPECT_DOUBLE_EQ (job->progress, 1.0);
    // On success the status is "Done" and the detail is empty.
    EXPECT_EQ (PlaceFixture::statusOf (*job), std::make_pair (juce::String ("Done"), juce::String()));
    EXPECT_TRUE (PlaceFixture::errorOf (*job).isEmpty());
}

// Four cases: the older folder missing, a file in its place, an empty File passed as the older
// folder, and no data target with the older folder present. None of them may log a removal. A file
// keeps its place, and a folder survives only when data was not placed.
TEST (InstallPlace, TheOlderDataFolderIsLeftAloneUnlessItIsAFolderAndDataWasPlaced)
{
    const struct
    {
        const char* name;
        bool withData;
        bool oldIsFile;
        bool noOldFolder;
    } cases[] = {
        { "missing", true, false, false },
        { "a file of that name", true, true, false },
        { "the empty file", true, false, true },
        { "no data target", false, false, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlaceFixture f;

        // The "missing" and "the empty file" cases write nothing at the older folder's path.
        if (c.oldIsFile)
            writeFile (f.oldData, "not a folder");
        else if (! c.withData)
            writeFile (f.oldData.getChildFile ("kept.preset"), "old");

        std::vector<InstallJob::Target> targets { f.vst3Target() };

        if (c.withData)
            targets.push_back (f.dataTarget());

        auto job = f.job (targets, c.noOldFolder ? juce::File() : f.oldData);
        ASSERT_TRUE (job->place (f.temp));

        const auto lines = f.sandbox.logLines();
        // One install line for the plug-in, plus one more when the data is placed.
        EXPECT_EQ (lines.size(), c.withData ? 2 : 1);

        for (const auto& line : lines)
            EXPECT_TRUE (line.startsWith ("install ")) << line;

        EXPECT_EQ (f.oldData.existsAsFile(), c.oldIsFile);
        EXPECT_EQ (f.oldData.isDirectory(), ! c.withData);
        EXPECT_DOUBLE_EQ (job->progress, 1.0);
    }
}

// While another process holds the older folder, the run leaves it intact and logs "(left in
// place)". Once the holder is killed, the next run removes it.
TEST (InstallPlace, AnOlderDataFolderThatAnotherProgramHoldsIsLeftToItAndTheLogSaysSo)
{
    // A backup or sync tool, a script, or another install removing it at this moment: the
    // holder keeps the folder whole, and the log says that this run left it in place.
    PlaceFixture f;
    writeFile (f.oldData.getChildFile ("Presets/old.preset"), "old");
    const auto before = snapshot (f.oldData);

    HeldElsewhere otherProgram (f.oldData);
    ASSERT_TRUE (otherProgram.held) << "needs the system's flock tool";

    auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp));

    EXPECT_EQ (snapshot (f.oldData), before);
    EXPECT_EQ (f.sandbox.logLines(), jobtest::lines ({ "install " + f.vst3.getFullPathName() + "/Ombrix.vst3",
                                                          "install " + f.data.getFullPathName() + "/OmbrixData",
                                                          "couldn't remove " + f.oldData.getFullPathName() + " (left in place)" }));
    otherProgram.kill();

    // Once nothing holds it, the next run removes it.
    f.writeItems();
    auto next = f.job ({ f.dataTarget() }, f.oldData);
    ASSERT_TRUE (next->place (f.temp));
    EXPECT_FALSE (f.oldData.exists());
    EXPECT_EQ (f.sandbox.logLines()[f.sandbox.logLines().size() - 1], "removed " + f.oldData.getFullPathName());
}

TEST (InstallPlace, AnOlderDataFolderThatChangesWhileItIsDeletedIsLoggedAsPartlyRemoved)
{
    // Another program writes into the folder while the run deletes it: a preset saved into
    // its top as soon as the first file below goes is no part of what the run looked at,
    // so the folder cannot go, and the log says that part of it went.
    PlaceFixture f;
    // 20000 files make the deletion slow enough for the watcher thread to write while it is still
    // under way.
    const auto big = f.oldData.getChildFile ("Captures");

    for (int i = 0; i < 20000; ++i)
        writeFile (big.getChildFile ("capture-" + juce::String (i)), "c");

    const int watch = ::inotify_init1 (IN_CLOEXEC);
    ASSERT_GE (watch, 0);
    // The watch reports deletions inside Captures only, so the first event comes as soon as the
    // run starts removing files.
    ASSERT_GE (::inotify_add_watch (watch, big.getFullPathName().toRawUTF8(), IN_DELETE), 0);
    const auto late = f.oldData.getChildFile ("saved-meanwhile.preset");

    std::atomic<bool> done { false };
    // Polls every 50 ms until a deletion event arrives, writes one file at the older folder's top,
    // and returns. The done flag ends the loop if no event ever arrives.
    std::thread otherProgram ([&]
    {
        // The buffer is aligned for inotify_event. The events are never parsed: only the fact that
        // one arrived matters.
        alignas (struct inotify_event) char events[4096];
        struct pollfd waiting { watch, POLLIN, 0 };

        while (! done)
        {
            if (::poll (&waiting, 1, 50) == 1 && ::read (watch, events, sizeof (events)) > 0)
            {
                writeFile (late, "saved while the folder was deleted");
                return;
            }
        }
    });

    auto job = f.job ({ f.dataTarget() }, f.oldData);
    const bool placed = job->place (f.temp);
    // done is set only after place returns. The thread is joined before the descriptor is closed,
    // so it never polls a closed watch.
    done = true;
    otherProgram.join();
    ::close (watch);

    ASSERT_TRUE (placed) << PlaceFixture::errorOf (*job);
    EXPECT_EQ (f.sandbox.logLines(), jobtest::lines ({ "install " + f.data.getFullPathName() + "/OmbrixData",
                                                          "couldn't remove " + f.oldData.getFullPathName() + " (partly removed)" }));
    // Everything the run looked at is gone, and only the file written meanwhile remains.
    EXPECT_EQ (snapshot (f.oldData), (std::map<juce::String, juce::String> { { "saved-meanwhile.preset", "file 644 saved while the folder was deleted" } }));
}

// Each previous copy holds an extra stale file and different contents. After placing, each item
// must equal the fresh one exactly, with nothing merged in from before.
TEST (InstallPlace, AnExistingCopyIsReplacedWhole)
{
    PlaceFixture f;
    writeFile (f.vst3.getChildFile ("Ombrix.vst3/Contents/Resources/moduleinfo.json"), "previous");
    writeFile (f.vst3.getChildFile ("Ombrix.vst3/Contents/only-in-previous.txt"), "stale");
    writeFile (f.data.getChildFile ("OmbrixData/only-in-previous.dat"), "stale");
    writeFile (f.bin.getChildFile ("Ombrix"), "previous application");
    const auto plugin = snapshot (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataTree = snapshot (f.temp.getChildFile ("OmbrixData"));

    auto job = f.job ({ f.vst3Target(), f.appTarget(), f.dataTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp));

    EXPECT_EQ (snapshot (f.vst3.getChildFile ("Ombrix.vst3")), plugin);
    EXPECT_EQ (snapshot (f.data.getChildFile ("OmbrixData")), dataTree);
    EXPECT_EQ (f.bin.getChildFile ("Ombrix").loadFileAsString(), "application");
}

// A link at the destination, whether to a real folder or to nothing, is replaced by the real item.
// The folder the link pointed to keeps its file.
TEST (InstallPlace, ALinkAtTheDestinationIsRemovedItselfNotItsTarget)
{
    PlaceFixture f;
    const auto elsewhere = f.sandbox.root / "elsewhere/Ombrix.vst3";
    writeFile (elsewhere.getChildFile ("precious.txt"), "keep me");
    makeLink (f.vst3.getChildFile ("Ombrix.vst3"), elsewhere.getFullPathName());
    makeLink (f.data.getChildFile ("OmbrixData"), "/nonexistent/dangling");
    const auto plugin = snapshot (f.temp.getChildFile ("Ombrix.vst3"));

    auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp));

    EXPECT_FALSE (f.vst3.getChildFile ("Ombrix.vst3").isSymbolicLink());
    EXPECT_EQ (snapshot (f.vst3.getChildFile ("Ombrix.vst3")), plugin);
    EXPECT_FALSE (f.data.getChildFile ("OmbrixData").isSymbolicLink());
    EXPECT_TRUE (f.data.getChildFile ("OmbrixData/newgfx.dat").existsAsFile());
    EXPECT_EQ (elsewhere.getChildFile ("precious.txt").loadFileAsString(), "keep me");
}

// Placing runs plug-in, application, data. Blocking the application folder fails after one install
// line, with progress 0.0 and detail for the application. Blocking the data folder fails after
// two, with progress 0.92. In both cases the older data folder is left alone.
TEST (InstallPlace, ADestinationFolderThatCannotBeMadeStopsPlacing)
{
    const struct
    {
        const char* name;
        bool blockData;         // else the application's folder is blocked
        double progress;
        const char* status;
        const char* detail;
        int installLines;
    } cases[] = {
        { "application folder", false, 0.0, "Installing", "Ombrix", 1 },
        { "data folder", true, 0.92, "Installing the data", "OmbrixData", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlaceFixture f;
        const auto blocked = c.blockData ? f.data : f.bin;

        // The older preset is written only when the application is blocked. Data is never reached
        // then, so the preset must survive.
        if (! c.blockData)
            writeFile (f.oldData.getChildFile ("old.preset"), "old");

        // A file at the folder's path makes creating the folder fail. The file itself must stay as
        // written.
        writeFile (blocked, "a file where the folder should be");

        auto job = f.job ({ f.dataTarget(), f.vst3Target(), f.appTarget() }, f.oldData);
        EXPECT_FALSE (job->place (f.temp));

        EXPECT_EQ (PlaceFixture::errorOf (*job), "Couldn't create " + blocked.getFullPathName());
        EXPECT_EQ (PlaceFixture::statusOf (*job), std::make_pair (juce::String (c.status), juce::String (c.detail)));
        EXPECT_DOUBLE_EQ (job->progress, c.progress);
        EXPECT_EQ (blocked.loadFileAsString(), "a file where the folder should be");
        EXPECT_TRUE (f.vst3.getChildFile ("Ombrix.vst3/Contents/x86_64-linux/Ombrix.so").existsAsFile());
        EXPECT_EQ (f.oldData.getChildFile ("old.preset").existsAsFile(), ! c.blockData);
        EXPECT_EQ (f.sandbox.logLines().size(), c.installLines);
    }
}

// The lv2 item is not in the temporary folder. Placing fails with "Couldn't install", logs
// nothing, and leaves the previous copy at the destination.
TEST (InstallPlace, AnItemMissingFromTheTemporaryFolderLeavesTheDestinationAsItWas)
{
    PlaceFixture f;
    writeFile (f.vst3.getChildFile ("Ombrix.lv2/manifest.ttl"), "previous");

    auto job = f.job ({ { "lv2", "Ombrix.lv2", f.vst3, false } }, f.oldData);
    EXPECT_FALSE (job->place (f.temp));

    EXPECT_EQ (PlaceFixture::errorOf (*job), "Couldn't install " + f.vst3.getFullPathName() + "/Ombrix.lv2");
    EXPECT_EQ (f.vst3.getChildFile ("Ombrix.lv2/manifest.ttl").loadFileAsString(), "previous");
    EXPECT_TRUE (f.sandbox.logLines().isEmpty());
}

TEST (InstallPlace, OnAnotherFileSystemItemsAreCopiedWithLinksAndExecuteBits)
{
    const juce::File shm ("/dev/shm");

    // Skips unless /dev/shm exists and sits on a different file system from the system temporary
    // folder.
    if (! shm.isDirectory() || sameFileSystem (shm, juce::File::getSpecialLocation (juce::File::tempDirectory)))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    // The temporary folder is in memory and the destinations are on disk, so every item has to be
    // copied rather than renamed.
    PlaceFixture f (shm);
    ASSERT_FALSE (sameFileSystem (f.temp, f.vst3.getParentDirectory()));
    const auto plugin = snapshot (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataTree = snapshot (f.temp.getChildFile ("OmbrixData"));
    // Checks that the source really holds a link and a 755 file, so the matching snapshots below
    // show both were copied as such.
    ASSERT_EQ (plugin.at ("Contents/Resources/current"), "link -> ../x86_64-linux");
    ASSERT_EQ (plugin.at ("Contents/x86_64-linux/Ombrix.so"), "file 755 plug-in code");

    auto job = f.job ({ f.vst3Target(), f.appTarget(), f.dataTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp)) << PlaceFixture::errorOf (*job);

    EXPECT_EQ (snapshot (f.vst3.getChildFile ("Ombrix.vst3")), plugin);
    EXPECT_EQ (snapshot (f.data.getChildFile ("OmbrixData")), dataTree);
    EXPECT_EQ (snapshot (f.bin), (std::map<juce::String, juce::String> { { "Ombrix", "file 755 application" } }));
    EXPECT_EQ (f.sandbox.logLines().size(), 3);
}

TEST (InstallPlace, ACopyThatFailsMidwayLeavesThePreviousCopyWholeAndNoPartialCopy)
{
    const juce::File shm ("/dev/shm");

    if (! shm.isDirectory() || sameFileSystem (shm, juce::File::getSpecialLocation (juce::File::tempDirectory)))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    // The copy of the data item hits a named pipe between the files in A and Z and fails there.
    PlaceFixture f (shm);
    // Files on both sides of something no copy can take: a named pipe.
    writeFile (f.temp.getChildFile ("OmbrixData/A/first.dat"), "first");
    writeFile (f.temp.getChildFile ("OmbrixData/Z/last.dat"), "last");
    ASSERT_TRUE (f.temp.getChildFile ("OmbrixData/M").createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (f.temp.getChildFile ("OmbrixData/M/pipe").getFullPathName().toRawUTF8(), 0600), 0);
    writeFile (f.data.getChildFile ("OmbrixData/previous.dat"), "previous");
    writeFile (f.oldData.getChildFile ("old.preset"), "old");
    const auto before = snapshot (f.data);

    auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
    EXPECT_FALSE (job->place (f.temp));

    const auto dest = f.data.getChildFile ("OmbrixData");
    EXPECT_EQ (PlaceFixture::errorOf (*job), "Couldn't install " + dest.getFullPathName());
    // The data destination must match its snapshot from before: the previous copy whole, with no
    // partial new copy beside it.
    EXPECT_EQ (snapshot (f.data), before);
    EXPECT_TRUE (f.oldData.getChildFile ("old.preset").existsAsFile());
    // Only the plug-in, placed before the data, is logged, and the older data folder is kept
    // because data was never placed.
    EXPECT_EQ (f.sandbox.logLines(), jobtest::lines ({ "install " + f.vst3.getFullPathName() + "/Ombrix.vst3" }));
}

TEST (InstallPlace, TheOlderDataFolderGoesWholeOrStaysWholeAndTheLogSaysWhich)
{
    // Each case puts something in the older folder that may block its removal. Read-only folders
    // the user owns and paths longer than PATH_MAX still let it go. The other cases must keep the
    // folder, and a folder kept must come back with its snapshot and every folder mode unchanged.
    enum class Case { immutablePreset, strangersFolder, readOnlyFolders, tooDeep, rootsFolderInAClosedOne, appendOnlyHolder };

    const struct
    {
        const char* name;
        Case block;
        bool asUser;
        bool removed;
    } cases[] = {
        { "an immutable preset deep inside", Case::immutablePreset, false, false },
        { "a folder of another owner inside", Case::strangersFolder, true, false },
        { "folders the user made read-only", Case::readOnlyFolders, true, true },
        { "a path too deep for the system", Case::tooDeep, false, true },
        { "a folder of root's, listable only, in one the user closed", Case::rootsFolderInAClosedOne, true, false },
        { "a read-only folder in an append-only one", Case::appendOnlyHolder, false, false },
    };

    // Rows that the machine cannot set up are recorded as passed over rather than failed.
    PassedOverRows passedOver;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        // Rows that must run as another user are passed over with the reason when no such user is
        // available.
        if (const auto reason = otheruser::unavailable(); c.asUser && reason.isNotEmpty())
        {
            passedOver.skip (c.name, reason);
            continue;
        }

        PlaceFixture f;
        writeFile (f.oldData.getChildFile ("Presets/old.preset"), "the user's preset");
        writeFile (f.oldData.getChildFile ("Locked/kept.preset"), "kept");
        // Captures is 5 levels deep, or for tooDeep enough levels that its full path passes
        // PATH_MAX.
        ASSERT_TRUE (deeptree::make (f.oldData.getChildFile ("Captures"), c.block == Case::tooDeep ? deeptree::levelsPastPathMax (f.oldData, "capture") : 5, "capture"));
        std::unique_ptr<jobtest::Immutable> locked;

        if (c.asUser)
        {
            // The sandbox root is opened to 0755 and given to the other user, so that user owns
            // what it places and removes.
            ASSERT_EQ (::chmod (f.sandbox.root.get().getFullPathName().toRawUTF8(), 0755), 0);
            ASSERT_TRUE (otheruser::giveTree (f.sandbox.root.get()));
        }

        if (c.block == Case::immutablePreset)
        {
            // The immutable flag may not be settable on this file system or without privilege, in
            // which case the row is passed over.
            locked = std::make_unique<jobtest::Immutable> (f.oldData.getChildFile ("Locked/kept.preset"));

            if (! locked->held)
            {
                passedOver.skip (c.name, locked->reason);
                continue;
            }
        }
        else if (c.block == Case::strangersFolder)
        {
            ASSERT_TRUE (otheruser::giveTree (f.oldData.getChildFile ("Locked"), otheruser::stranger));
        }
        else if (c.block == Case::readOnlyFolders)
        {
            // The user's own Locked tree loses all write bits, and the older folder becomes 0500.
            ASSERT_EQ (runProcess ({ "/bin/chmod", "-R", "a-w", f.oldData.getChildFile ("Locked").getFullPathName().toStdString() }).exitCode, 0);
            ASSERT_EQ (runProcess ({ "/bin/chmod", "0500", f.oldData.getFullPathName().toStdString() }).exitCode, 0);
        }
        else if (c.block == Case::rootsFolderInAClosedOne)
        {
            const auto rootsFolder = f.oldData.getChildFile ("Locked/Root's");
            writeFile (rootsFolder.getChildFile ("root.preset"), "root's");
            // The root-owned folder is listable but not writable by the user, and sits inside
            // Locked, which becomes mode 0.
            ASSERT_EQ (::chown (rootsFolder.getFullPathName().toRawUTF8(), 0, 0), 0);
            ASSERT_EQ (::chmod (rootsFolder.getFullPathName().toRawUTF8(), 0744), 0);
            ASSERT_EQ (::chmod (f.oldData.getChildFile ("Locked").getFullPathName().toRawUTF8(), 0), 0);
        }
        else if (c.block == Case::appendOnlyHolder)
        {
            // The older folder is 0555 inside a data folder made append-only, so nothing below the
            // data folder can be removed. That includes the older folder and the data item's work
            // folder.
            ASSERT_EQ (::chmod (f.oldData.getFullPathName().toRawUTF8(), 0555), 0);
            locked = std::make_unique<jobtest::Immutable> (f.data, FS_APPEND_FL);

            if (! locked->held)
            {
                passedOver.skip (c.name, locked->reason);
                continue;
            }
        }

        const auto before = snapshot (f.oldData);
        const auto modesBefore = folderModes (f.oldData);
        auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);

        // Runs place as the other user, or as the current effective user. The result is 0 only
        // when place succeeds with an empty error, so failing to remove the older folder must not
        // count as a job error.
        EXPECT_EQ (otheruser::run ([&] { return job->place (f.temp) && PlaceFixture::errorOf (*job).isEmpty() ? 0 : 1; },
                                   c.asUser ? otheruser::user : ::geteuid()), 0);

        auto expected = jobtest::lines ({ "install " + f.vst3.getFullPathName() + "/Ombrix.vst3",
                                          "install " + f.data.getFullPathName() + "/OmbrixData" });

        // Nothing can leave an append-only folder, the data's work folder neither.
        if (c.block == Case::appendOnlyHolder)
            expected.add ("couldn't remove " + itemswap::workFolder (f.data.getChildFile ("OmbrixData")).getFullPathName() + " (left in place)");

        // The last line is either "removed" or "couldn't remove ... (left in place)".
        expected.add ((c.removed ? "removed " : "couldn't remove ") + f.oldData.getFullPathName() + (c.removed ? "" : " (left in place)"));
        EXPECT_EQ (f.sandbox.logLines(), expected);
        EXPECT_TRUE (f.data.getChildFile ("OmbrixData/newgfx.dat").existsAsFile());

        if (c.removed)
        {
            EXPECT_FALSE (f.oldData.exists());
        }
        else
        {
            EXPECT_EQ (snapshot (f.oldData), before);
            EXPECT_EQ (folderModes (f.oldData), modesBefore);
        }
    }

    // The whole test is skipped when every row was passed over.
    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (cases));
}

namespace
{
/** Every entry below folder named like the swap's work folder. */
juce::StringArray swapLeftovers (const juce::File& folder)
{
    // Searches recursively without following links for entries ending in the swap suffix.
    juce::StringArray found;

    for (const auto& entry : juce::RangedDirectoryIterator (folder, true, "*.ombrix-swap", juce::File::findFilesAndDirectories,
                                                            juce::File::FollowSymlinks::no))
        found.add (entry.getFile().getFullPathName());

    return found;
}

juce::String filler (int bytes)
{
    // Gives bytes / 16 repeats of 16 characters, so filler (512 * 1024) is exactly 524288 bytes. A
    // remainder below 16 is dropped.
    return juce::String::repeatedString ("0123456789abcdef", bytes / 16);
}

/** Previous copies of the three items at their destinations, and an older data folder. */
void writePreviousItems (const PlaceFixture& f)
{
    // Each previous copy differs from the fresh one in content, and also by a stale file or a user
    // preset, so itemState shows which copy is in place.
    writeFile (f.vst3.getChildFile ("Ombrix.vst3/Contents/x86_64-linux/Ombrix.so"), "previous plug-in", true);
    writeFile (f.vst3.getChildFile ("Ombrix.vst3/Contents/only-in-previous.txt"), "stale");
    writeFile (f.bin.getChildFile ("Ombrix"), "previous application", true);
    writeFile (f.data.getChildFile ("OmbrixData/Presets/mine.preset"), "the user's preset");
    writeFile (f.data.getChildFile ("OmbrixData/newgfx.dat"), "previous graphics");
    writeFile (f.oldData.getChildFile ("old.preset"), "old");
}
} // namespace

TEST (InstallPlace, AFailedReplacementLeavesThePreviousCopyWholeAndSaysSo)
{
    enum class Block { fill, immutable };

    // Filling means a 256k tmpfs is the failing item's destination, so the copy runs out of room.
    // Immutable means the previous copy cannot be moved aside. The error adds a hint for the
    // plug-in and the application but not for the data.
    const struct
    {
        const char* name;
        Block block;
        int failing;   // index into the placing order vst3, app, data
        const char* error;
    } cases[] = {
        { "plug-in folder fills during the copy", Block::fill, 0, "Couldn't install %s" },
        { "data folder fills during the copy", Block::fill, 2, "Couldn't install %s" },
        { "plug-in bundle cannot be moved", Block::immutable, 0, "Couldn't replace %s (is a DAW using it?)" },
        { "application cannot be moved", Block::immutable, 1, "Couldn't replace %s (is a DAW using it?)" },
        { "data folder cannot be moved", Block::immutable, 2, "Couldn't replace %s" },
    };

    PassedOverRows passedOver;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlaceFixture f;

        // The temporary folder lies on the sandbox's disk; a small file system as the failing
        // part's destination makes placing copy, and the copy runs out of room.
        const MountedTmpfs small ("256k");

        if (c.block == Block::fill && ! small.mounted)
        {
            passedOver.skip (c.name, small.reason);
            continue;
        }

        // This is a reference into the fixture, so assigning it moves that part's destination for
        // the job as well.
        auto& failingFolder = (c.failing == 0 ? f.vst3 : c.failing == 1 ? f.bin : f.data);

        if (c.block == Block::fill)
            failingFolder = small / "dest";

        // The arrays are built after the reassignment, so the failing destination uses the tmpfs
        // path.
        const juce::File folders[] = { f.vst3, f.bin, f.data };
        const juce::String items[] = { "Ombrix.vst3", "Ombrix", "OmbrixData" };
        const auto failingDest = folders[c.failing].getChildFile (items[c.failing]);

        // A 512 KiB file cannot fit on a 256k file system, so the copy is bound to fail.
        if (c.block == Block::fill)
            writeFile (f.temp.getChildFile (items[c.failing]).getChildFile ("large.bin"), filler (512 * 1024));

        // The previous items are written after the reassignment, so the failing part's previous
        // copy also sits on the tmpfs.
        writePreviousItems (f);
        std::map<juce::String, juce::String> previous[3], fresh[3];

        for (int i = 0; i < 3; ++i)
        {
            previous[i] = jobtest::itemState (folders[i].getChildFile (items[i]));
            fresh[i] = jobtest::itemState (f.temp.getChildFile (items[i]));
        }

        const auto oldDataBefore = snapshot (f.oldData);
        std::unique_ptr<jobtest::Immutable> locked;

        if (c.block == Block::immutable)
        {
            locked = std::make_unique<jobtest::Immutable> (failingDest);

            if (! locked->held)
            {
                passedOver.skip (c.name, locked->reason);
                continue;
            }
        }

        // The targets are passed as data, vst3, app, yet placing order decides which items come
        // before the failing one.
        auto job = f.job ({ f.dataTarget(), f.vst3Target(), f.appTarget() }, f.oldData);
        EXPECT_FALSE (job->place (f.temp));

        EXPECT_EQ (PlaceFixture::errorOf (*job), juce::String (c.error).replace ("%s", failingDest.getFullPathName()));

        // The parts before the failing one are placed, the failing one and those after it
        // are the previous copies, whole.
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (jobtest::itemState (folders[i].getChildFile (items[i])), i < c.failing ? fresh[i] : previous[i]) << items[i];

        EXPECT_EQ (snapshot (f.oldData), oldDataBefore);
        // No work folder may be left on the disk or on the tmpfs.
        EXPECT_EQ (swapLeftovers (f.sandbox.home), juce::StringArray());
        EXPECT_EQ (swapLeftovers (small.get()), juce::StringArray());
        // The number of log lines equals the failing index: one install line for each item placed
        // before it.
        EXPECT_EQ (f.sandbox.logLines().size(), c.failing);
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (cases));
}

// Another install holds the work folder beside the item. The job must fail on that item with the
// "another install" message and leave the work folder as it was. Items before it are placed, and
// the rest keep their previous copies.
TEST (InstallPlace, AnItemThatAnotherInstallIsReplacingIsLeftToItAndTheFailureSaysSo)
{
    const struct
    {
        const char* name;
        int busy;   // index into the placing order vst3, app, data
    } cases[] = {
        { "the plug-in bundle", 0 },
        { "the data folder", 2 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlaceFixture f;
        writePreviousItems (f);

        const juce::File folders[] = { f.vst3, f.bin, f.data };
        const juce::String items[] = { "Ombrix.vst3", "Ombrix", "OmbrixData" };
        const auto busyDest = folders[c.busy].getChildFile (items[c.busy]);
        std::map<juce::String, juce::String> previous[3], fresh[3];

        for (int i = 0; i < 3; ++i)
        {
            previous[i] = jobtest::itemState (folders[i].getChildFile (items[i]));
            fresh[i] = jobtest::itemState (f.temp.getChildFile (items[i]));
        }

        // The other install is bringing its copy in beside the item.
        const auto work = itemswap::workFolder (busyDest);
        writeFile (work.getChildFile ("new/newgfx.dat"), "the other install's copy");
        const auto workBefore = snapshot (work);
        const auto oldDataBefore = snapshot (f.oldData);
        HeldElsewhere otherInstall (work);
        ASSERT_TRUE (otherInstall.held) << "the flock tool could not hold the work folder";

        auto job = f.job ({ f.dataTarget(), f.vst3Target(), f.appTarget() }, f.oldData);
        EXPECT_FALSE (job->place (f.temp));

        EXPECT_EQ (PlaceFixture::errorOf (*job), "Couldn't replace " + busyDest.getFullPathName() + " (another install is replacing it)");

        for (int i = 0; i < 3; ++i)
            EXPECT_EQ (jobtest::itemState (folders[i].getChildFile (items[i])), i < c.busy ? fresh[i] : previous[i]) << items[i];

        EXPECT_EQ (snapshot (work), workBefore);
        EXPECT_EQ (snapshot (f.oldData), oldDataBefore);
        EXPECT_EQ (f.sandbox.logLines().size(), c.busy);
    }
}

// A file that cannot be deleted inside the previous copy makes the job refuse to replace that item
// before changing anything. The data row still logs the plug-in placed before it, and the plug-in
// row logs nothing. With the flag removed, the next run replaces the item and leaves no work
// folder.
TEST (InstallPlace, AFileThatCannotBeDeletedInThePreviousCopyStopsItsReplacementBeforeAnythingChanges)
{
    PassedOverRows passedOver;

    for (const bool data : { false, true })
    {
        SCOPED_TRACE (data ? "in the data folder" : "in the plug-in bundle");
        PlaceFixture f;
        writePreviousItems (f);
        const auto dest = data ? f.data.getChildFile ("OmbrixData") : f.vst3.getChildFile ("Ombrix.vst3");
        const auto previous = jobtest::itemState (dest);
        const auto fresh = jobtest::itemState (f.temp.getChildFile (dest.getFileName()));
        const auto oldDataBefore = snapshot (f.oldData);
        auto locked = std::make_unique<jobtest::Immutable> (dest.getChildFile (data ? "Presets/mine.preset" : "Contents/only-in-previous.txt"));

        if (! locked->held)
        {
            passedOver.skip (data ? "in the data folder" : "in the plug-in bundle", locked->reason);
            continue;
        }

        auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
        EXPECT_FALSE (job->place (f.temp));

        EXPECT_EQ (PlaceFixture::errorOf (*job), "Couldn't replace " + dest.getFullPathName() + (data ? "" : " (is a DAW using it?)"));
        EXPECT_EQ (jobtest::itemState (dest), previous);
        EXPECT_EQ (snapshot (f.oldData), oldDataBefore);
        EXPECT_EQ (swapLeftovers (f.sandbox.home), juce::StringArray());
        EXPECT_EQ (f.sandbox.logLines().size(), data ? 1 : 0);

        // Once it can be deleted, the next run replaces the item and leaves nothing behind.
        locked.reset();
        // The first run may have moved items out of the temporary folder, so it is rebuilt from
        // scratch.
        ASSERT_TRUE (f.temp.deleteRecursively());
        f.writeItems();
        auto next = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
        ASSERT_TRUE (next->place (f.temp)) << PlaceFixture::errorOf (*next);
        EXPECT_EQ (jobtest::itemState (dest), fresh);
        EXPECT_EQ (swapLeftovers (f.sandbox.home), juce::StringArray());
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, 2);
}

// A leftover work folder holding a file that cannot be deleted must not fail later runs. In runs 1
// and 2 the leftover ends up in set-aside folder 1 and is logged as left in place. In run 3 the
// flag is gone, the set-aside folder is removed, and no line is logged for it.
TEST (InstallPlace, ALeftoverThatCannotBeDeletedNeverStopsALaterRunAndIsLoggedTruly)
{
    PlaceFixture f;
    writePreviousItems (f);
    const auto dest = f.vst3.getChildFile ("Ombrix.vst3");
    const auto work = itemswap::workFolder (dest);
    const auto setAside = itemswap::setAsideFolder (dest, 1);
    const auto fresh = jobtest::itemState (f.temp.getChildFile ("Ombrix.vst3"));

    // What a run that could not finish deleting the swapped-out copy leaves.
    writeFile (work.getChildFile ("new/Contents/stuck.txt"), "stuck");
    auto locked = std::make_unique<jobtest::Immutable> (work.getChildFile ("new/Contents/stuck.txt"));

    if (! locked->held)
        GTEST_SKIP() << locked->reason;

    juce::StringArray expected;

    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));

        // Run 3 clears the immutable flag before placing.
        if (run == 3)
            locked.reset();

        if (run > 1)
        {
            ASSERT_TRUE (f.temp.deleteRecursively());
            f.writeItems();
        }

        auto job = f.job ({ f.vst3Target() }, f.oldData);
        ASSERT_TRUE (job->place (f.temp)) << PlaceFixture::errorOf (*job);

        expected.add ("install " + dest.getFullPathName());

        if (run < 3)
            expected.add ("couldn't remove " + setAside.getFullPathName() + " (left in place)");

        EXPECT_EQ (f.sandbox.logLines(), expected);
        EXPECT_EQ (jobtest::itemState (dest), fresh);
        // Whatever the outcome, no work folder is left beside the item.
        EXPECT_FALSE (work.exists());
        EXPECT_EQ (setAside.getChildFile ("new/Contents/stuck.txt").existsAsFile(), run < 3);
    }

    EXPECT_FALSE (work.exists() || setAside.exists());
}

TEST (InstallPlace, AnItemOfThisRunIsNeverRemovedAsTheOlderDataFolder)
{
    // Four cases. A data item with the older folder's name, placed in its folder, is the folder
    // just placed and must stay. Placed elsewhere, the older folder is removed. A plug-in placed
    // inside the older folder, directly or through a link, keeps the older folder and its preset.
    const struct
    {
        const char* name;
        const char* dataItem;
        bool dataElsewhere;      // the data part goes to another folder than the older one's
        bool pluginInOldData;    // the plug-in's folder is the older data folder itself
        bool pluginThroughLink;  // ... reached through a link of another name
        bool oldDataRemoved;
    } cases[] = {
        { "data item named like it, in its folder", "TarselData", false, false, false, false },
        { "data item named like it, in another folder", "TarselData", true, false, false, true },
        { "a plug-in placed inside it", "OmbrixData", false, true, false, false },
        { "a plug-in placed inside it through a linked folder", "OmbrixData", false, true, true, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        PlaceFixture f;
        writeFile (f.oldData.getChildFile ("old.preset"), "old");
        // The fresh data item takes the case's name, so in the first case it has the same path as
        // the older folder.
        writeFile (f.temp.getChildFile (c.dataItem).getChildFile ("new.dat"), "new data");
        const auto fresh = jobtest::itemState (f.temp.getChildFile (c.dataItem));

        const auto dataFolder = c.dataElsewhere ? f.sandbox.root / "home/elsewhere" : f.data;
        auto pluginFolder = c.pluginInOldData ? f.oldData : f.vst3;

        if (c.pluginThroughLink)
        {
            pluginFolder = f.sandbox.root / "home/plug-ins";
            // A link under another name leads to the older folder, so keeping it depends on
            // resolving the link rather than comparing paths.
            makeLink (pluginFolder, f.oldData.getFullPathName());
        }

        auto job = f.job ({ { "data", c.dataItem, dataFolder, false }, { "vst3", "Ombrix.vst3", pluginFolder, false } }, f.oldData);
        ASSERT_TRUE (job->place (f.temp)) << PlaceFixture::errorOf (*job);

        const auto dataDest = dataFolder.getChildFile (c.dataItem);
        EXPECT_EQ (jobtest::itemState (dataDest), fresh);
        EXPECT_TRUE (pluginFolder.getChildFile ("Ombrix.vst3/Contents/x86_64-linux/Ombrix.so").existsAsFile());
        EXPECT_EQ (f.sandbox.logLines().contains ("removed " + f.oldData.getFullPathName()), c.oldDataRemoved);
        EXPECT_EQ (f.oldData.isDirectory(), ! c.oldDataRemoved);
        // The preset survives only where the older folder was kept for the plug-in. In the first
        // case the fresh item replaces the older folder, so the preset is gone.
        EXPECT_EQ (f.oldData.getChildFile ("old.preset").existsAsFile(), c.pluginInOldData);
    }
}
