// Placing the parts, driven directly on a temporary folder laid out as the unpacking leaves it.

#include "tests/unit/JobTestSupport.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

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
    explicit PlaceFixture (const juce::File& tempBase = {})
        : sandbox (tempBase)
    {
        temp = sandbox.tmp.getChildFile ("OmbrixInstall-1f");
        vst3 = sandbox.root / "home/.vst3";
        bin = sandbox.root / "home/.local/bin";
        data = sandbox.root / "home/Brontaq/PluginData/Brontaq";
        oldData = data.getChildFile ("TarselData");

        writeFile (temp.getChildFile ("Ombrix.vst3/Contents/x86_64-linux/Ombrix.so"), "plug-in code", true);
        writeFile (temp.getChildFile ("Ombrix.vst3/Contents/Resources/moduleinfo.json"), "{}");
        makeLink (temp.getChildFile ("Ombrix.vst3/Contents/Resources/current"), "../x86_64-linux");
        temp.getChildFile ("Ombrix.vst3/Contents/Empty").createDirectory();
        writeFile (temp.getChildFile ("Ombrix"), "application", true);
        writeFile (temp.getChildFile ("OmbrixData/Cabs/Vornach 4x12.bqcabnew"), "cab");
        writeFile (temp.getChildFile ("OmbrixData/newgfx.dat"), "graphics");
    }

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

    static std::pair<juce::String, juce::String> statusOf (InstallJob& j)
    {
        const juce::ScopedLock sl (j.lock);
        return { j.status, j.detail };
    }

    jobtest::Sandbox sandbox;
    juce::File temp, vst3, bin, data, oldData;
};

bool sameFileSystem (const juce::File& a, const juce::File& b)
{
    struct stat infoA, infoB;
    return ::stat (a.getFullPathName().toRawUTF8(), &infoA) == 0
        && ::stat (b.getFullPathName().toRawUTF8(), &infoB) == 0
        && infoA.st_dev == infoB.st_dev;
}
ino_t inodeOf (const juce::File& file)
{
    struct stat info;
    return ::lstat (file.getFullPathName().toRawUTF8(), &info) == 0 ? info.st_ino : 0;
}
} // namespace

TEST (InstallPlace, OtherPartsFirstThenDataThenTheOlderDataGoes)
{
    PlaceFixture f;
    writeFile (f.oldData.getChildFile ("Presets/old.preset"), "old");
    const auto plugin = snapshot (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataTree = snapshot (f.temp.getChildFile ("OmbrixData"));
    ASSERT_TRUE (sameFileSystem (f.temp, f.sandbox.root.get()));
    const auto pluginInode = inodeOf (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataInode = inodeOf (f.temp.getChildFile ("OmbrixData"));

    auto job = f.job ({ f.dataTarget(), f.vst3Target(), f.appTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp));

    // On one file system every item is renamed into place, not copied.
    EXPECT_EQ (inodeOf (f.vst3.getChildFile ("Ombrix.vst3")), pluginInode);
    EXPECT_EQ (inodeOf (f.data.getChildFile ("OmbrixData")), dataInode);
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
    EXPECT_EQ (PlaceFixture::statusOf (*job), std::make_pair (juce::String ("Done"), juce::String()));
    EXPECT_TRUE (PlaceFixture::errorOf (*job).isEmpty());
}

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
        EXPECT_EQ (lines.size(), c.withData ? 2 : 1);

        for (const auto& line : lines)
            EXPECT_TRUE (line.startsWith ("install ")) << line;

        EXPECT_EQ (f.oldData.existsAsFile(), c.oldIsFile);
        EXPECT_EQ (f.oldData.isDirectory(), ! c.withData);
        EXPECT_DOUBLE_EQ (job->progress, 1.0);
    }
}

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

        if (! c.blockData)
            writeFile (f.oldData.getChildFile ("old.preset"), "old");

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

    if (! shm.isDirectory() || sameFileSystem (shm, juce::File::getSpecialLocation (juce::File::tempDirectory)))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    PlaceFixture f (shm);
    ASSERT_FALSE (sameFileSystem (f.temp, f.vst3.getParentDirectory()));
    const auto plugin = snapshot (f.temp.getChildFile ("Ombrix.vst3"));
    const auto dataTree = snapshot (f.temp.getChildFile ("OmbrixData"));
    ASSERT_EQ (plugin.at ("Contents/Resources/current"), "link -> ../x86_64-linux");
    ASSERT_EQ (plugin.at ("Contents/x86_64-linux/Ombrix.so"), "file 755 plug-in code");

    auto job = f.job ({ f.vst3Target(), f.appTarget(), f.dataTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp)) << PlaceFixture::errorOf (*job);

    EXPECT_EQ (snapshot (f.vst3.getChildFile ("Ombrix.vst3")), plugin);
    EXPECT_EQ (snapshot (f.data.getChildFile ("OmbrixData")), dataTree);
    EXPECT_EQ (snapshot (f.bin), (std::map<juce::String, juce::String> { { "Ombrix", "file 755 application" } }));
    EXPECT_EQ (f.sandbox.logLines().size(), 3);
}

TEST (InstallPlace, ACopyThatFailsMidwayLeavesNoPartialCopy)
{
    const juce::File shm ("/dev/shm");

    if (! shm.isDirectory() || sameFileSystem (shm, juce::File::getSpecialLocation (juce::File::tempDirectory)))
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    PlaceFixture f (shm);
    // Files on both sides of something no copy can take: a named pipe.
    writeFile (f.temp.getChildFile ("OmbrixData/A/first.dat"), "first");
    writeFile (f.temp.getChildFile ("OmbrixData/Z/last.dat"), "last");
    ASSERT_TRUE (f.temp.getChildFile ("OmbrixData/M").createDirectory().wasOk());
    ASSERT_EQ (::mkfifo (f.temp.getChildFile ("OmbrixData/M/pipe").getFullPathName().toRawUTF8(), 0600), 0);
    writeFile (f.data.getChildFile ("OmbrixData/previous.dat"), "previous");
    writeFile (f.oldData.getChildFile ("old.preset"), "old");

    auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
    EXPECT_FALSE (job->place (f.temp));

    const auto dest = f.data.getChildFile ("OmbrixData");
    EXPECT_EQ (PlaceFixture::errorOf (*job), "Couldn't install " + dest.getFullPathName());
    EXPECT_FALSE (dest.exists() || dest.isSymbolicLink());
    EXPECT_TRUE (f.oldData.getChildFile ("old.preset").existsAsFile());
    EXPECT_EQ (f.sandbox.logLines(), jobtest::lines ({ "install " + f.vst3.getFullPathName() + "/Ombrix.vst3" }));
}

namespace
{
/** Keeps one file from being deleted for the object's life: by a read-only folder for an
    ordinary user, by the immutable attribute for root (who ignores permission bits).
*/
struct Undeletable
{
    explicit Undeletable (const juce::File& fileInReadOnlyFolder)
        : file (fileInReadOnlyFolder), folder (fileInReadOnlyFolder.getParentDirectory())
    {
        if (::geteuid() != 0)
        {
            held = ::chmod (folder.getFullPathName().toRawUTF8(), 0555) == 0;
            return;
        }

        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);

        if (fd < 0)
            return;

        int flags = 0;
        held = ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0
            && (flags |= FS_IMMUTABLE_FL, ::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0);
        ::close (fd);
    }

    ~Undeletable()
    {
        if (! held)
            return;

        if (::geteuid() != 0)
        {
            ::chmod (folder.getFullPathName().toRawUTF8(), 0755);
            return;
        }

        const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
        int flags = 0;

        if (fd >= 0 && ::ioctl (fd, FS_IOC_GETFLAGS, &flags) == 0)
        {
            flags &= ~FS_IMMUTABLE_FL;
            ::ioctl (fd, FS_IOC_SETFLAGS, &flags);
        }

        if (fd >= 0)
            ::close (fd);
    }

    juce::File file, folder;
    bool held = false;
};
} // namespace

TEST (InstallPlace, AnOlderDataFolderThatCannotBeRemovedIsLoggedAndLeft)
{
    PlaceFixture f;
    writeFile (f.oldData.getChildFile ("Presets/old.preset"), "old");
    writeFile (f.oldData.getChildFile ("Locked/kept.preset"), "kept");
    const Undeletable keep (f.oldData.getChildFile ("Locked/kept.preset"));

    if (! keep.held)
        GTEST_SKIP() << "no way here to keep a file from being deleted";

    auto job = f.job ({ f.vst3Target(), f.dataTarget() }, f.oldData);
    ASSERT_TRUE (job->place (f.temp)) << PlaceFixture::errorOf (*job);

    EXPECT_EQ (f.sandbox.logLines(), jobtest::lines ({ "install " + f.vst3.getFullPathName() + "/Ombrix.vst3",
                                                          "install " + f.data.getFullPathName() + "/OmbrixData",
                                                          "couldn't remove " + f.oldData.getFullPathName() + " (left in place)" }));
    EXPECT_TRUE (f.oldData.getChildFile ("Locked/kept.preset").existsAsFile());
    EXPECT_TRUE (f.data.getChildFile ("OmbrixData/newgfx.dat").existsAsFile());
    EXPECT_TRUE (PlaceFixture::errorOf (*job).isEmpty());
    EXPECT_DOUBLE_EQ (job->progress, 1.0);
    EXPECT_EQ (PlaceFixture::statusOf (*job), std::make_pair (juce::String ("Done"), juce::String()));
}
