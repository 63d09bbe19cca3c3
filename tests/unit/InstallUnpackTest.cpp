// Unpacking real payloads: chosen and skipped parts, streams that are damaged, cut short or
// too long, and the progress and status that the job leaves where it ends.

#include "install/InstallTempFolder.h"
#include "install/Plan.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/unit/JobTestSupport.h"

#include <regex>
#include <set>

using jobtest::Sandbox;
using jobtest::snapshot;

namespace
{
/** The product with links by default; its jobs install below its test root. */
struct Product : jobtest::PackedProduct
{
    // Defaults to withLinks(), so a bare Product carries links in the vst3 and data parts. The
    // bulk-file and full-disk tests pass their own entries instead.
    explicit Product (const std::vector<fixtures::Entry>& entries = withLinks()) : PackedProduct (entries) {}

    /** The sample product with links in two parts, so that skipped parts have some too. */
    static std::vector<fixtures::Entry> withLinks()
    {
        // Starts from the shared sample product and adds one link each to vst3 and data. A
        // relative target resolves from the link's own folder: from Contents/Resources,
        // "../x86_64-linux/Ombrix.so" names Contents/x86_64-linux/Ombrix.so.
        auto entries = fixtures::smallProduct();
        entries.push_back (fixtures::link ("vst3/Ombrix.vst3/Contents/Resources/library", "../x86_64-linux/Ombrix.so"));
        entries.push_back (fixtures::link ("data/OmbrixData/Presets/Default", "Factory/Crunch.preset"));
        return entries;
    }

    // Every job of this product installs below destRoot, so a test can compare or check that one
    // tree alone; ids choose the parts.
    std::unique_ptr<InstallJob> job (const juce::StringArray& ids) const
    {
        return PackedProduct::job (ids, destRoot);
    }

    /** The listed files' bytes, back to back, from the first up to (not including) index. */
    std::string streamBytes (size_t end) const
    {
        // Concatenates the staged bytes of files 0 to end-1 in manifest order. The progress test
        // packs them into one good frame, so that damage begins exactly at file end; end 0 gives
        // an empty string.
        std::string bytes;

        for (size_t i = 0; i < end; ++i)
            bytes += fixtures::readBytes (staging.getChildFile (manifest.files[i].part).getChildFile (manifest.files[i].path));

        return bytes;
    }

    juce::int64 sizeUpTo (size_t end) const
    {
        // Sums the manifest sizes of the first end files; with end equal to files.size() it gives
        // the total, the denominator of the expected unpacking share.
        juce::int64 total = 0;

        for (size_t i = 0; i < end; ++i)
            total += manifest.files[i].size;

        return total;
    }

    /** Replaces the stream file's bytes and the manifest's length of them. */
    void setStream (const std::string& bytes)
    {
        // A fatal assertion here returns from this helper only, not from the calling test.
        // payloadBytes follows the new length, so a spoiled stream differs from a good one in its
        // bytes, not in a stale length.
        ASSERT_TRUE (fixtures::writeBytes (stream, bytes));
        manifest.payloadBytes = (juce::int64) bytes.size();
    }
};

using jobtest::runToEnd;

// A copy of the three texts the job publishes for display.
struct Published
{
    juce::String status, detail, error;
};

Published published (InstallJob& job)
{
    // Taken under job.lock, so the three texts come from one moment even while the job's thread is
    // still changing them, as in the polling test.
    const juce::ScopedLock sl (job.lock);
    return { job.status, job.detail, job.error };
}

// Choosing every part id makes each target of the product take part.
const juce::StringArray allParts { "vst3", "lv2", "app", "data" };

/** The text with the temporary folder's random number replaced by "*". */
juce::String withoutTempNumber (const juce::String& text)
{
    static const std::regex number ("OmbrixInstall-[0-9a-f]{1,16}/");
    return std::regex_replace (text.toStdString(), number, "OmbrixInstall-*/");
}
} // namespace

TEST (InstallUnpack, OnlyTheDataPartIsPlacedWhileTheOthersAreDecodedAndDropped)
{
    // With only data chosen, the stream is still read through all parts, but only data's files
    // reach the destination.
    Product product;
    auto job = product.job ({ "data" });
    ASSERT_TRUE (runToEnd (*job));
    ASSERT_TRUE (job->succeeded) << published (*job).error;

    // substring (1) drops the leading "/" of the sandbox home, so getChildFile puts it below
    // destRoot: home "/h/u" becomes destRoot/h/u.
    const auto home = product.destRoot.getChildFile (product.sandbox.home.getFullPathName().substring (1));
    // The three folders above the data part's own tree; the loop below adds every staged data
    // entry under the last of them.
    std::map<juce::String, juce::String> expected { { "Brontaq", "dir" },
                                                    { "Brontaq/PluginData", "dir" },
                                                    { "Brontaq/PluginData/Brontaq", "dir" } };

    for (const auto& [path, what] : snapshot (product.staging.getChildFile ("data")))
        expected["Brontaq/PluginData/Brontaq/" + path] = what;

    EXPECT_EQ (snapshot (home), expected);
    EXPECT_DOUBLE_EQ (job->progress, 1.0);
    EXPECT_EQ (product.sandbox.logLines().size(), 3);
    EXPECT_EQ (product.sandbox.tmpEntries(), 0);
}

// Each case spoils a good stream in one way and expects its own error text. Replacing the first
// four bytes removes the zstd frame's magic number; XOR-ing eight bytes at a third of the stream
// damages the middle; halving it cuts it short; an extra frame adds bytes no listed file accounts
// for.
TEST (InstallUnpack, ABadStreamNeverChangesADestination)
{
    const struct
    {
        const char* name;
        std::function<std::string (const std::string&)> spoil;
        const char* error;
    } cases[] = {
        { "damaged in the middle",
          [] (std::string s) { for (size_t i = s.size() / 3; i < s.size() / 3 + 8; ++i) s[i] = (char) (s[i] ^ 0x5a); return s; },
          "The installer's files are damaged. Please download the installer again." },
        { "no zstd frame",
          [] (std::string s) { s.replace (0, 4, "JUNK"); return s; },
          "The installer's files are damaged. Please download the installer again." },
        { "cut short",
          [] (const std::string& s) { return s.substr (0, s.size() / 2); },
          "The installer's files are incomplete." },
        { "a further frame after the listed files",
          [] (const std::string& s) { return s + fixtures::zstdFrame ("one more file"); },
          "The installer's files don't match their list." },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A fresh product per case, so one case's spoiled stream never reaches the next.
        Product product;
        product.setStream (c.spoil (fixtures::readBytes (product.stream)));

        auto job = product.job (allParts);

        // Earlier copies at every destination, which must come through untouched.
        for (const auto& target : job->targets)
            jobtest::writeFile (target.folder.getChildFile (target.item).getChildFile ("previous.txt"), "previous " + target.id);

        // Taken after the earlier copies are planted, so any change the failed job makes to them
        // shows in the comparison.
        const auto before = snapshot (product.destRoot);

        ASSERT_TRUE (runToEnd (*job));
        EXPECT_FALSE (job->succeeded);
        EXPECT_EQ (published (*job).error, c.error);
        EXPECT_TRUE (job->cancellable);
        // A stream failure stops within unpacking, whose progress ends at 0.8; the 1e-9 allows for
        // rounding in the accumulated share.
        EXPECT_LE (job->progress, 0.8 + 1e-9);
        EXPECT_EQ (snapshot (product.destRoot), before);
        EXPECT_EQ (product.sandbox.tmpEntries(), 0);
        // Everything after the first "|" must be exactly the failure line, so the log holds just
        // two lines and the second carries the same error text.
        EXPECT_EQ (product.sandbox.logLines().joinIntoString ("|").fromFirstOccurrenceOf ("|", false, false),
                   juce::String ("FAILED: ") + c.error);
    }
}

TEST (InstallUnpack, ProgressAndStatusStayWhereTheJobEnded)
{
    // damageBefore makes the stream fail at a chosen file, blockFolder puts a file where a part's
    // folder goes, and none lets the job succeed.
    enum class Ending { damageBefore, blockFolder, none };

    const struct
    {
        const char* name;
        juce::StringArray parts;
        Ending ending;
        size_t index;               // damageBefore: the first file whose bytes are missing
        const char* blocked;        // blockFolder: the part whose folder is a file
        double progress;            // < 0: 0.08 + 0.72 x the share of bytes before index
        const char* status;
        const char* detail;         // nullptr: the path of the file at index
    } cases[] = {
        { "damage at a written file", allParts, Ending::damageBefore, 5, "", -1, "Unpacking", nullptr },
        { "damage at the first file", allParts, Ending::damageBefore, 0, "", 0.08, "Unpacking", nullptr },
        { "damage at a skipped file", { "data" }, Ending::damageBefore, 3, "", -1, "Checking the installer's files", "" },
        { "first part's folder blocked", allParts, Ending::blockFolder, 0, "vst3", 0.8, "Installing", "Ombrix.vst3" },
        { "data folder blocked", allParts, Ending::blockFolder, 0, "data", 0.92, "Installing the data", "OmbrixData" },
        { "data alone, folder blocked", { "data" }, Ending::blockFolder, 0, "data", 0.92, "Installing the data", "OmbrixData" },
        { "success", allParts, Ending::none, 0, "", 1.0, "Done", "" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Product product;
        // Every case reads files[index], so the product must list more files than that.
        ASSERT_GT (product.manifest.files.size(), c.index);

        // The first index files go into one valid frame and junk follows, so decoding fails right
        // where file index begins; with index 0 the stream is only junk and progress stays at
        // 0.08.
        if (c.ending == Ending::damageBefore)
            product.setStream ((c.index > 0 ? fixtures::zstdFrame (product.streamBytes (c.index)) : std::string())
                               + "these bytes are no zstd frame at all");

        auto job = product.job (c.parts);

        // A plain file at the part's folder makes placing that part fail once unpacking is done.
        for (const auto& target : job->targets)
            if (target.id == c.blocked)
                jobtest::writeFile (target.folder, "in the way");

        ASSERT_TRUE (runToEnd (*job));
        EXPECT_EQ (job->succeeded, c.ending == Ending::none);

        // For a computed case, if the files before index hold a quarter of all bytes, expected is
        // 0.08 + 0.72 x 0.25 = 0.26.
        const auto expected = c.progress >= 0 ? c.progress
                                              : 0.08 + 0.72 * (double) product.sizeUpTo (c.index) / (double) product.sizeUpTo (product.manifest.files.size());
        EXPECT_NEAR (job->progress, expected, 1e-12);

        const auto state = published (*job);
        EXPECT_EQ (state.status, c.status);
        // With no detail given, the published detail must name the file that was being decoded
        // when the damage was met.
        EXPECT_EQ (state.detail, c.detail != nullptr ? juce::String (c.detail) : product.manifest.files[c.index].path);
        EXPECT_EQ (product.sandbox.tmpEntries(), 0);
    }
}

TEST (InstallUnpack, PublishedStateMovesForwardOnly)
{
    // Sixty files of just over 50000 bytes each make the run long enough for the poll to see many
    // intermediate states.
    auto entries = Product::withLinks();
    for (int i = 0; i < 60; ++i)
        entries.push_back (fixtures::file ("data/OmbrixData/Bulk/" + std::to_string (i) + ".bin",
                                           std::string (50000, (char) ('A' + i % 26)) + std::to_string (i * i)));
    Product product (entries);

    auto job = product.job (allParts);
    std::vector<double> progress;
    juce::StringArray statuses;
    // The job runs on its own thread while this one samples progress and status as fast as it can.
    job->startThread();

    // Only changes of status are recorded, so statuses keeps the sequence of distinct states seen.
    while (! job->finished)
    {
        progress.push_back (job->progress);
        const auto status = published (*job).status;

        if (statuses.isEmpty() || statuses[statuses.size() - 1] != status)
            statuses.add (status);
    }

    // The final values are read after finished, so the last state is always in the record.
    progress.push_back (job->progress);
    statuses.add (published (*job).status);
    ASSERT_TRUE (job->succeeded);

    // Progress must never go down between any two samples.
    for (size_t i = 1; i < progress.size(); ++i)
        ASSERT_LE (progress[i - 1], progress[i]);

    for (auto value : progress)
    {
        // Allowed values: 0 before work starts, the unpacking range from 0.08 to 0.8, then 0.92
        // and 1.0.
        const bool unpacking = value >= 0.08 && value <= 0.8 + 1e-9;
        EXPECT_TRUE (value == 0.0 || unpacking || value == 0.92 || value == 1.0) << value;
    }

    // "" is the status before the job publishes one. Each seen status must come at or after the
    // previous one in this list; skipping ahead is allowed.
    const juce::StringArray order { "", "Checking the installer's files", "Unpacking", "Installing", "Installing the data", "Done" };
    int last = -1;

    for (const auto& status : statuses)
    {
        const auto at = order.indexOf (status);
        ASSERT_GE (at, 0) << status;
        EXPECT_GE (at, last) << status;
        last = at;
    }

    EXPECT_EQ (statuses[statuses.size() - 1], "Done");
}

TEST (InstallUnpack, ListedEntriesBecomeFilesLinksAndFoldersOfTheChosenPartsAlone)
{
    Sandbox sandbox;
    // The stream sits between an executable image and a trailer, as it would inside an installer
    // file; payloadOffset skips the image and payloadBytes stops before the trailer.
    const auto streamFile = sandbox.root / "installer";
    const std::string image = "an executable image of some length";
    // 14 + 6 + 6 = 26 bytes, matching the listed sizes 14, 6, 0 and 6 in order.
    const std::string stream = fixtures::zstdFrame (std::string ("a longer first") + "second" + "plugin");
    ASSERT_TRUE (fixtures::writeBytes (streamFile, image + stream + "OMBRXPAY and a trailer"));

    payload::Manifest manifest;
    manifest.version = "1.0.0";
    manifest.payloadFile = streamFile;
    manifest.payloadOffset = (juce::int64) image.size();
    manifest.payloadBytes = (juce::int64) stream.size();
    // The part sizes agree with the files: data is 14 + 6 + 0 = 20, vst3 is 6.
    manifest.parts = { { "data", "OmbrixData", 20 }, { "vst3", "Ombrix.vst3", 6 } };
    // twice.txt is listed twice. The later 6-byte entry ("second") is what ends up placed, and the
    // 0-byte executable file still becomes a file with mode 755.
    manifest.files = { { "data", "OmbrixData/twice.txt", 14, false },
                       { "data", "OmbrixData/twice.txt", 6, false },
                       { "data", "OmbrixData/tools/empty.sh", 0, true },
                       { "vst3", "Ombrix.vst3/Contents/Ombrix.so", 6, true } };
    manifest.links = { { "data", "OmbrixData/Links/latest", "../twice.txt" },
                       { "vst3", "Ombrix.vst3/Contents/current", "Ombrix.so" } };
    manifest.dirs = { { "data", "OmbrixData/User/Presets" }, { "vst3", "Ombrix.vst3/Contents/Resources" } };

    const auto dest = sandbox.root / "dest";
    // Only the data part has a target, so vst3's bytes are decoded but nothing of it is placed.
    InstallJob job (manifest, { { "data", "OmbrixData", dest, false } }, {}, {});
    const auto temp = sandbox.tmp.getChildFile ("OmbrixInstall-abc");

    // Run on this thread: whatever placing did not take stays in the temporary folder.
    ASSERT_TRUE (job.install (temp)) << published (job).error;

    EXPECT_EQ (snapshot (dest.getChildFile ("OmbrixData")),
               (std::map<juce::String, juce::String> { { "twice.txt", "file 644 second" },
                                                       { "tools", "dir" },
                                                       { "tools/empty.sh", "file 755 " },
                                                       { "Links", "dir" },
                                                       { "Links/latest", "link -> ../twice.txt" },
                                                       { "User", "dir" },
                                                       { "User/Presets", "dir" } }));
    // The temporary folder ends empty: all of data was placed and nothing of vst3 remains in it.
    EXPECT_EQ (temp.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_DOUBLE_EQ (job.progress, 1.0);
    // The byte totals count every listed file, including the unchosen vst3 one: 14 + 6 + 0 + 6 =
    // 26.
    EXPECT_EQ (job.bytesTotal, 26);
    EXPECT_EQ (job.bytesDone, 26);
    // install() was handed this folder, so the test removes it itself.
    temp.deleteRecursively();
}

TEST (InstallUnpack, EntriesThatCannotBeMadeFailBeforeAnythingIsPlaced)
{
    // relative marks an error text that stands whole; otherwise the expected text is "Couldn't
    // create " plus the temporary folder's path plus the suffix, e.g.
    // ".../OmbrixInstall-1/OmbrixData/a".
    const struct
    {
        const char* name;
        std::vector<payload::FileEntry> files;
        std::vector<payload::Manifest::Link> links;
        std::vector<std::pair<juce::String, juce::String>> dirs;
        const char* error;   // after the temporary folder's path, or the whole text
        bool relative;
    } cases[] = {
        { "a file below a file", { { "data", "OmbrixData/a", 3, false }, { "data", "OmbrixData/a/b", 3, false } }, {}, {},
          "/OmbrixData/a", false },
        { "a link where a file is", { { "data", "OmbrixData/a", 3, false }, { "data", "OmbrixData/b", 3, false } },
          { { "data", "OmbrixData/a", "b" } }, {}, "Couldn't create the link OmbrixData/a", true },
        { "a folder where a file is", { { "data", "OmbrixData/a", 3, false }, { "data", "OmbrixData/b", 3, false } }, {},
          { { "data", "OmbrixData/b" } }, "/OmbrixData/b", false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Sandbox sandbox;
        const auto streamFile = sandbox.root / "payload.zst";
        // "onetwo" covers the two 3-byte files of each case.
        const auto stream = fixtures::zstdFrame ("onetwo");
        ASSERT_TRUE (fixtures::writeBytes (streamFile, stream));

        payload::Manifest manifest;
        manifest.payloadFile = streamFile;
        manifest.payloadBytes = (juce::int64) stream.size();
        manifest.parts = { { "data", "OmbrixData", 6 } };
        manifest.files = c.files;
        manifest.links = c.links;
        manifest.dirs = c.dirs;

        const auto dest = sandbox.root / "dest";
        InstallJob job (manifest, { { "data", "OmbrixData", dest, false } }, {}, {});
        const auto temp = sandbox.tmp.getChildFile ("OmbrixInstall-1");
        EXPECT_FALSE (job.install (temp));

        const auto expected = c.relative ? juce::String (c.error)
                                         : "Couldn't create " + temp.getFullPathName() + c.error;
        EXPECT_EQ (published (job).error, expected);
        EXPECT_TRUE (job.cancellable);
        // The failure comes while entries are made in the temporary folder, so no destination is
        // created.
        EXPECT_FALSE (dest.exists());
        temp.deleteRecursively();
    }
}

TEST (InstallUnpack, AStopRequestedWhileTheLastFileIsWrittenIsNotSeen)
{
    Sandbox sandbox;
    const auto streamFile = sandbox.root / "payload.zst";
    const std::string skipped = "a file of a part that is not chosen";
    std::string last;
    // 8u << 20 is 8388608, so the last file is at least 8 MiB and is decoded slowly enough for the
    // poll to see its progress.
    for (int i = 0; last.size() < (8u << 20); ++i)
        last += std::to_string (i * 7919) + " ";
    const auto stream = fixtures::zstdFrame (skipped + last);
    ASSERT_TRUE (fixtures::writeBytes (streamFile, stream));

    payload::Manifest manifest;
    manifest.version = "1.0.0";
    manifest.payloadFile = streamFile;
    manifest.payloadBytes = (juce::int64) stream.size();
    manifest.parts = { { "data", "OmbrixData", (juce::int64) skipped.size() }, { "vst3", "Ombrix.vst3", (juce::int64) last.size() } };
    manifest.files = { { "data", "OmbrixData/skipped.txt", (juce::int64) skipped.size(), false },
                       { "vst3", "Ombrix.vst3/Contents/last.so", (juce::int64) last.size(), true } };
    manifest.links = { { "vst3", "Ombrix.vst3/Contents/current", "last.so" } };
    manifest.dirs = { { "vst3", "Ombrix.vst3/Contents/Resources" } };

    const auto dest = sandbox.root / "dest";
    InstallJob job (manifest, { { "vst3", "Ombrix.vst3", dest, false } }, {}, {});

    // Progress passes this value only once half of the last file has been decoded, which is
    // after the job's last stop point.
    const auto total = (double) (skipped.size() + last.size());
    // skipped is 35 bytes, tiny beside last, so the share is about one half and halfOfLast is
    // about 0.08 + 0.72 x 0.5 = 0.44.
    const auto halfOfLast = 0.08 + 0.72 * ((double) skipped.size() + (double) last.size() / 2.0) / total;
    job.startThread();

    // The finished check ends the wait even if progress never passes the mark.
    while (job.progress < halfOfLast && ! job.finished)
        juce::Thread::yield();

    // The stop comes after the last point where the job checks for one, so it is ignored: the job
    // succeeds and ends not cancellable.
    job.signalThreadShouldExit();

    ASSERT_TRUE (jobtest::waitUntilFinished (job));
    ASSERT_TRUE (job.succeeded) << published (job).error;
    EXPECT_FALSE (job.cancellable);
    EXPECT_EQ (dest.getChildFile ("Ombrix.vst3/Contents/last.so").getSize(), (juce::int64) last.size());
    struct stat info;
    ASSERT_EQ (::stat (dest.getChildFile ("Ombrix.vst3/Contents/last.so").getFullPathName().toRawUTF8(), &info), 0);
    // The last file was listed as executable, so all three execute bits must be set.
    EXPECT_EQ (info.st_mode & 0111, 0111u);
    EXPECT_EQ (dest.getChildFile ("Ombrix.vst3/Contents/current").getNativeLinkedTarget(), "last.so");
    EXPECT_TRUE (dest.getChildFile ("Ombrix.vst3/Contents/Resources").isDirectory());
    const auto lines = sandbox.logLines();
    ASSERT_EQ (lines.size(), 3);
    EXPECT_EQ (lines[2], "done");
}

TEST (InstallUnpack, AFileCutShortByAFullDiskFailsTheInstall)
{
    // The first file leaves exactly one 4 KiB block of the 3 MiB file system free. A second
    // file that fits in the output stream's buffer only meets the full disk when the buffer
    // is flushed at its end; a longer one meets it while it is written.
    constexpr auto firstSize = (juce::int64) jobtest::allButOneBlockOf3MiB;

    const struct
    {
        // A second file of exactly one block fits the single free block; the larger sizes fail at
        // the buffer flush and during writing, as the error texts show.
        int secondSize;
        const char* error;   // "": success; a text with "%s": the path of the second file
    } cases[] = {
        { 4096, "" },
        { 10000, "Couldn't write %s (disk full?)" },
        { 200000, "couldn't write (disk full?)" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.secondSize);
        // A fresh 3 MiB file system per case, so each case starts with the same free space.
        MountedTmpfs small ("3m");

        // GTEST_SKIP returns from the whole test, so when the mount fails no case runs.
        if (! small.mounted)
            GTEST_SKIP() << small.reason;

        Product product ({ fixtures::file ("data/OmbrixData/1 first.bin", jobtest::patternBytes (jobtest::allButOneBlockOf3MiB)),
                           fixtures::file ("data/OmbrixData/2 second.bin", std::string ((size_t) c.secondSize, 's')) });
        ASSERT_EQ (product.manifest.files.size(), 2u);
        ASSERT_EQ (product.manifest.files[1].path, "OmbrixData/2 second.bin");

        // The job's temporary folder goes on the small file system; all else stays on the disk.
        const ScopedVariable tmpOnSmallDisk ("TMPDIR", small.get().getFullPathName());
        auto job = product.job ({ "data" });
        ASSERT_TRUE (runToEnd (*job));

        const auto placed = job->targets[0].folder.getChildFile ("OmbrixData");
        const auto error = published (*job).error;

        if (juce::String (c.error).isEmpty())
        {
            ASSERT_TRUE (job->succeeded) << error;
            EXPECT_EQ (placed.getChildFile ("1 first.bin").getSize(), firstSize);
            EXPECT_EQ (placed.getChildFile ("2 second.bin").getSize(), c.secondSize);
        }
        else
        {
            EXPECT_FALSE (job->succeeded) << "the second file placed with " << placed.getChildFile ("2 second.bin").getSize() << " bytes";
            // The expected path uses "*" for the random number, matching withoutTempNumber's
            // output.
            const auto second = small.get().getFullPathName() + "/OmbrixInstall-*/OmbrixData/2 second.bin";
            EXPECT_EQ (withoutTempNumber (error), juce::String (c.error).replace ("%s", second));
            EXPECT_FALSE (product.destRoot.exists());
            EXPECT_EQ (product.sandbox.logLines().joinIntoString ("|").fromFirstOccurrenceOf ("|", false, false),
                       "FAILED: " + error);
        }

        // In success and failure alike, the job leaves nothing on the small file system.
        EXPECT_EQ (small.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    }
}

TEST (InstallUnpack, WhateverIsAtTheTemporaryFoldersNameIsNeverUsed)
{
    const struct
    {
        const char* name;
        std::function<void (const juce::File& place, const juce::File& elsewhere)> plant;
    } cases[] = {
        { "a link to a folder", [] (const juce::File& place, const juce::File& elsewhere)
          {
              jobtest::writeFile (elsewhere.getChildFile ("sentinel"), "kept");
              jobtest::makeLink (place, elsewhere.getFullPathName());
          } },
        { "a link to nothing", [] (const juce::File& place, const juce::File& elsewhere)
          { jobtest::makeLink (place, elsewhere.getFullPathName()); } },
        { "a folder that another install holds", [] (const juce::File& place, const juce::File&)
          { jobtest::writeFile (place.getChildFile ("sentinel"), "kept"); } },
    };

    // For each planted thing, the check runs twice: through install() alone, and through the whole
    // job.
    for (const auto& c : cases)
    {
        // Directly, and through the whole job, whose own random name is made to fall on the
        // planted one: the job then neither uses nor deletes what it did not make.
        for (const bool wholeJob : { false, true })
        {
            SCOPED_TRACE (juce::String (c.name) + (wholeJob ? ", whole job" : ", unpacking alone"));
            Product product;
            auto job = product.job (allParts);

            // The name that the job will draw next, drawn ahead and then drawn again.
            const auto drawsSoFar = juce::Random::getSystemRandom();
            const auto place = installtemp::newFolder();
            ASSERT_EQ (place.getParentDirectory(), product.sandbox.tmp);
            const auto elsewhere = product.sandbox.root / "elsewhere";
            c.plant (place, elsewhere);
            const auto before = snapshot (product.sandbox.tmp);
            const auto elsewhereBefore = snapshot (elsewhere);
            // In the link-to-nothing and held-folder cases, elsewhere does not exist and must not
            // be created.
            const bool elsewhereExisted = elsewhere.exists();
            juce::Random::getSystemRandom() = drawsSoFar;

            // A folder of the name's form that no live install holds is a killed run's, which
            // the job clears first; one that is held stays, and its name is not the job's.
            std::unique_ptr<HeldElsewhere> otherInstall;

            // A link to a folder also counts as a directory, so isSymbolicLink keeps the hold to a
            // real folder, the held-by-another-install case.
            if (place.isDirectory() && ! place.isSymbolicLink())
            {
                otherInstall = std::make_unique<HeldElsewhere> (place);
                ASSERT_TRUE (otherInstall->held) << "the flock tool could not hold the folder";
            }

            if (wholeJob)
            {
                // Here the job draws its own name, which the restored generator makes the planted
                // one.
                ASSERT_TRUE (runToEnd (*job));
                EXPECT_FALSE (job->succeeded);
            }
            else
            {
                EXPECT_FALSE (job->install (place));
            }

            EXPECT_EQ (published (*job).error, "Couldn't create a temporary folder: " + place.getFullPathName());
            // The job leaves the temporary area exactly as planted: it neither removes what it
            // found nor leaves anything of its own.
            EXPECT_EQ (snapshot (product.sandbox.tmp), before);
            EXPECT_EQ (snapshot (elsewhere), elsewhereBefore);
            EXPECT_EQ (elsewhere.exists(), elsewhereExisted);
            EXPECT_FALSE (product.destRoot.exists());
        }
    }
}
