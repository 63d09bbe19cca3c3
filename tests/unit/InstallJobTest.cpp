// The install job as its owners use it: construction with a test root, the thread, its
// temporary folder, stopping and the log.

#include "install/InstallLog.h"
#include "install/Plan.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/unit/JobTestSupport.h"

#include <regex>

#include <sys/stat.h>

using jobtest::Sandbox;
using jobtest::snapshot;

namespace
{
using Product = jobtest::PackedProduct;
using jobtest::runToEnd;

// Reads error under the job's lock, the same lock other tests in this file hold to keep the job's
// thread waiting.
juce::String errorOf (InstallJob& job)
{
    const juce::ScopedLock sl (job.lock);
    return job.error;
}

// Matches the header line that starts each run's log: the installer name, version 1.0.0, then the
// date in dateText's form. The day has no leading zero, the hour is 1 to 12, minutes and seconds
// have two digits, and am or pm follows. An example is "9 Dec 2025 7:05:03pm".
bool isHeader (const juce::String& line)
{
    static const std::regex form ("Ombrix installer 1\\.0\\.0 - [1-9][0-9]? [A-Z][a-z]{2} [0-9]{4} "
                                  "(1[0-2]|[1-9]):[0-5][0-9]:[0-5][0-9](am|pm)");
    return std::regex_match (line.toStdString(), form);
}
} // namespace

// Construction moves every target folder and the older data folder below the test root, and leaves
// item and admin as they are.
TEST (InstallJob, ConstructionMovesEveryFolderBelowTheTestRoot)
{
    // The second target is marked admin, so the checks below can show that flag survives the move.
    const std::vector<InstallJob::Target> targets { { "vst3", "Ombrix.vst3", juce::File ("/home/u/.vst3"), false },
                                                    { "data", "OmbrixData", juce::File ("/home/u/Brontaq/PluginData/Brontaq"), true } };
    const juce::File oldData ("/home/u/Brontaq/PluginData/Brontaq/TarselData");

    // An empty root, or "/", leaves every path unchanged. "/tmp/t" prefixes the whole absolute
    // path. An empty old folder stays empty, with full path "", even when there is a root.
    const struct
    {
        const char* root;
        juce::File old;
        const char* vst3;
        const char* data;
        const char* oldData;
    } cases[] = {
        { "", oldData, "/home/u/.vst3", "/home/u/Brontaq/PluginData/Brontaq", "/home/u/Brontaq/PluginData/Brontaq/TarselData" },
        { "/tmp/t", oldData, "/tmp/t/home/u/.vst3", "/tmp/t/home/u/Brontaq/PluginData/Brontaq", "/tmp/t/home/u/Brontaq/PluginData/Brontaq/TarselData" },
        { "/tmp/t", juce::File(), "/tmp/t/home/u/.vst3", "/tmp/t/home/u/Brontaq/PluginData/Brontaq", "" },
        { "", juce::File(), "/home/u/.vst3", "/home/u/Brontaq/PluginData/Brontaq", "" },
        { "/", oldData, "/home/u/.vst3", "/home/u/Brontaq/PluginData/Brontaq", "/home/u/Brontaq/PluginData/Brontaq/TarselData" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.root);
        // An empty root string becomes juce::File(), which means no test root.
        InstallJob job (payload::Manifest(), targets, c.old, c.root[0] == 0 ? juce::File() : juce::File (c.root));
        ASSERT_EQ (job.targets.size(), 2u);
        EXPECT_EQ (job.targets[0].folder.getFullPathName(), c.vst3);
        EXPECT_EQ (job.targets[1].folder.getFullPathName(), c.data);
        EXPECT_EQ (job.targets[1].item, "OmbrixData");
        EXPECT_TRUE (job.targets[1].admin);
        EXPECT_EQ (job.oldDataFolder.getFullPathName(), c.oldData);
    }
}

// under prepends the root's path to the whole absolute path, so "/home/u/.vst3" becomes
// "/tmp/t/home/u/.vst3". "/" maps to the root itself with no trailing slash, and with "/" as the
// root, paths come back unchanged.
TEST (InstallJob, UnderJoinsTheTestRootWithTheWholePath)
{
    InstallJob job (payload::Manifest(), {}, {}, juce::File ("/tmp/t"));
    EXPECT_EQ (job.under (juce::File ("/home/u/.vst3")).getFullPathName(), "/tmp/t/home/u/.vst3");
    EXPECT_EQ (job.under (juce::File ("/")).getFullPathName(), "/tmp/t");

    InstallJob atRoot (payload::Manifest(), {}, {}, juce::File ("/"));
    EXPECT_EQ (atRoot.under (juce::File ("/home/u/.lv2")).getFullPathName(), "/home/u/.lv2");
}

// The job is made but its thread is never started. Destroying it at the end of the block must take
// under a second, and must leave neither a log nor the destination root behind.
TEST (InstallJob, AJobNeverStartedIsDeletedAtOnceAndWritesNothing)
{
    Product product;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    {
        // These are the values a job holds at rest: not finished, still cancellable, progress 0.
        auto job = product.job ({ "vst3", "data" }, product.destRoot);
        EXPECT_FALSE (job->finished);
        EXPECT_TRUE (job->cancellable);
        EXPECT_EQ (job->progress, 0.0);
    }
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 1000.0);
    EXPECT_FALSE (product.sandbox.logFile().exists());
    EXPECT_FALSE (product.destRoot.exists());
}

// Midnight shows as 12am, noon as 12pm and 13:00 as 1pm. Minutes and seconds are padded to two
// digits, while the hour and day are not.
TEST (InstallJob, DateTextUsesTheTwelveHourClock)
{
    const struct
    {
        int hours, minutes, seconds;
        const char* expected;
    } cases[] = {
        { 19, 5, 3, "9 Dec 2025 7:05:03pm" },
        { 0, 0, 0, "9 Dec 2025 12:00:00am" },
        { 12, 30, 59, "9 Dec 2025 12:30:59pm" },
        { 13, 1, 9, "9 Dec 2025 1:01:09pm" },
        { 11, 59, 59, "9 Dec 2025 11:59:59am" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (installlog::dateText (juce::Time (2025, 11, 9, c.hours, c.minutes, c.seconds, 0, true)), c.expected);

    EXPECT_EQ (installlog::dateText (juce::Time (2026, 0, 31, 9, 0, 0, 0, true)), "31 Jan 2026 9:00:00am");
}

// Each log call writes exactly one line ended by CR LF. Any CR, LF or ESC inside the text is
// written as \x0D, \x0A or \x1B, as the expected text shows.
TEST (InstallJob, LogAppendsOneLineEndedByCrLfPerEntry)
{
    Sandbox sandbox;
    // The Sandbox gives the log file its place. This job is never started and is only used to
    // write log lines.
    InstallJob job (payload::Manifest(), {}, {}, {});
    job.log ("first");
    // A crafted path with line breaks must not add lines of its own, such as a "done", nor
    // an escape sequence change what a terminal shows of the log.
    job.log ("FAILED: Couldn't create the link OmbrixData/a\ndone");
    // The CR LF pair and the lone CR both become escapes, so "fourth", "fifth" and "sixth" stay on
    // one line.
    job.log ("fourth\r\nfifth\rsixth");
    job.log ("Ombrix installer \x1b[2K6.6.6");

    EXPECT_EQ (sandbox.logFile().loadFileAsString(),
               "first\r\nFAILED: Couldn't create the link OmbrixData/a\\x0Adone\r\nfourth\\x0D\\x0Afifth\\x0Dsixth\r\n"
               "Ombrix installer \\x1B[2K6.6.6\r\n");
}

TEST (InstallJob, AStopRequestedBeforeTheFirstStopPointEndsTheJob)
{
    Product product;
    // Were the job to get as far as making its temporary folder, it would fail there instead.
    product.sandbox.tmp.deleteRecursively();
    ASSERT_TRUE (product.sandbox.tmp.replaceWithText ("not a folder"));

    // Asks for all four parts, so a stop that still let the job install would be visible in the
    // destination.
    auto job = product.job ({ "vst3", "lv2", "app", "data" }, product.destRoot);
    {
        // startThread clears any earlier request, so the request is sent once the thread
        // runs; holding the lock keeps the job from passing its first status until then.
        const juce::ScopedLock sl (job->lock);
        job->startThread();
        job->signalThreadShouldExit();
    }
    // The thread was started by hand above, so the test waits on it directly instead of calling
    // runToEnd.
    ASSERT_TRUE (jobtest::waitUntilFinished (*job));

    EXPECT_FALSE (job->succeeded);
    EXPECT_EQ (errorOf (*job), "Stopped. Nothing was installed.");
    // A job stopped at this first stop point reports 0.08 and stays cancellable. The log has only
    // the header and the FAILED line, the destination root is never made, and the file at the
    // temporary folder's place is untouched.
    EXPECT_DOUBLE_EQ (job->progress, 0.08);
    EXPECT_TRUE (job->cancellable);
    const auto lines = product.sandbox.logLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (isHeader (lines[0])) << lines[0];
    EXPECT_EQ (lines[1], "FAILED: Stopped. Nothing was installed.");
    EXPECT_FALSE (product.destRoot.exists());
    EXPECT_EQ (product.sandbox.tmp.loadFileAsString(), "not a folder");
}

// Both the payload stream and the temporary folder are broken. The payload error is the one
// reported, with progress still 0, so the job checks for the payload before it tries to make the
// temporary folder.
TEST (InstallJob, AMissingPayloadFailsBeforeAnythingIsMade)
{
    Product product;
    product.sandbox.tmp.deleteRecursively();
    ASSERT_TRUE (product.sandbox.tmp.replaceWithText ("not a folder"));
    ASSERT_TRUE (product.stream.deleteFile());

    auto job = product.job ({ "data" }, product.destRoot);
    ASSERT_TRUE (runToEnd (*job));

    EXPECT_FALSE (job->succeeded);
    EXPECT_EQ (errorOf (*job), "The installer's files are incomplete. Please download the installer again.");
    EXPECT_EQ (job->progress, 0.0);
    EXPECT_EQ (product.sandbox.logLines()[1], "FAILED: The installer's files are incomplete. Please download the installer again.");
}

TEST (InstallJob, ATemporaryFolderThatCannotBeMadeFailsTheJob)
{
    Product product;
    product.sandbox.tmp.deleteRecursively();
    ASSERT_TRUE (product.sandbox.tmp.replaceWithText ("not a folder"));

    auto job = product.job ({ "data" }, product.destRoot);
    ASSERT_TRUE (runToEnd (*job));

    const auto text = errorOf (*job);
    // The error names the path it tried: the temporary base, then the install prefix and a suffix
    // made only of lowercase hex digits.
    EXPECT_TRUE (text.startsWith ("Couldn't create a temporary folder: " + product.sandbox.tmp.getFullPathName() + "/OmbrixInstall-")) << text;
    EXPECT_TRUE (text.fromLastOccurrenceOf ("OmbrixInstall-", false, false).containsOnly ("0123456789abcdef")) << text;
    EXPECT_FALSE (product.destRoot.exists());
}

TEST (InstallJob, AFullInstallBelowTheTestRootMatchesTheStagingTree)
{
    Product product;
    // The older data folder below the test root is the root's path followed by the folder's whole
    // absolute path, the same join that under makes.
    const auto oldData = juce::File (product.destRoot.getFullPathName() + Product::oldData().getFullPathName());
    jobtest::writeFile (oldData.getChildFile ("Presets/old.preset"), "older edition");

    auto job = product.job ({ "vst3", "lv2", "app", "data" }, product.destRoot);
    // Construction has already moved the older data folder below the root.
    EXPECT_EQ (job->oldDataFolder, oldData);
    ASSERT_TRUE (runToEnd (*job));
    ASSERT_TRUE (job->succeeded) << errorOf (*job);

    for (const auto& target : job->targets)
    {
        SCOPED_TRACE (target.id);
        // Each placed item must match its staging counterpart, and must lie below the destination
        // root.
        const auto item = product.staging.getChildFile (target.id).getChildFile (target.item);
        EXPECT_TRUE (target.folder.isAChildOf (product.destRoot));
        EXPECT_EQ (snapshot (target.folder.getChildFile (target.item)), snapshot (item));
    }

    // targets[2] is the application part. Its folder holds only the executable, with mode 755 and
    // the staged text.
    EXPECT_EQ (snapshot (job->targets[2].folder), (std::map<juce::String, juce::String> { { "Ombrix", "file 755 #!/bin/sh\necho Ombrix\n" } }));
    EXPECT_FALSE (oldData.exists());
    EXPECT_EQ (product.sandbox.tmpEntries(), 0);
    // No temporary entries are left, and the sandbox home holds only .cache, so nothing was
    // written outside the root.
    EXPECT_EQ (product.sandbox.home.findChildFiles (juce::File::findFilesAndDirectories, false).size(), 1);  // .cache alone
    EXPECT_DOUBLE_EQ (job->progress, 1.0);
    EXPECT_FALSE (job->cancellable);

    const auto lines = product.sandbox.logLines();
    // Seven lines: the header, four install lines in target order, the removal of the older data
    // folder, and "done".
    ASSERT_EQ (lines.size(), 7);
    EXPECT_TRUE (isHeader (lines[0])) << lines[0];
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ (lines[i + 1], "install " + job->targets[(size_t) i].folder.getChildFile (job->targets[(size_t) i].item).getFullPathName());
    EXPECT_EQ (lines[5], "removed " + oldData.getFullPathName());
    EXPECT_EQ (lines[6], "done");
}

TEST (InstallJob, TwoInstallsInARowAppendToOneLog)
{
    Product product;

    for (int run = 0; run < 2; ++run)
    {
        auto job = product.job ({ "data" }, product.destRoot);
        ASSERT_TRUE (runToEnd (*job));
        ASSERT_TRUE (job->succeeded) << errorOf (*job);
    }

    const auto lines = product.sandbox.logLines();
    ASSERT_EQ (lines.size(), 6);
    // The data destination is the destination root's path, then the sandbox home's path, then the
    // data folder below it.
    const auto installLine = "install " + product.destRoot.getFullPathName() + product.sandbox.home.getFullPathName()
                           + "/Brontaq/PluginData/Brontaq/OmbrixData";
    EXPECT_TRUE (isHeader (lines[0]) && isHeader (lines[3]));
    EXPECT_EQ (lines[1], installLine);
    EXPECT_EQ (lines[4], installLine);
    EXPECT_EQ (lines[2], "done");
    EXPECT_EQ (lines[5], "done");
}

// The job is destroyed about 5 ms after it starts, so its destructor must wait for the thread. The
// run ends either stopped or done, and RecordProperty notes which. Either way every item is all
// there or entirely absent.
TEST (InstallJob, DeletingARunningJobWaitsAndNeverLeavesAHalfInstall)
{
    // Enough files that the deletion usually arrives while they are unpacked.
    auto entries = fixtures::smallProduct();
    // Adds 200 files of about 20 KB each, so unpacking takes long enough for the deletion to land
    // while it runs.
    for (int i = 0; i < 200; ++i)
        entries.push_back (fixtures::file ("data/OmbrixData/Bulk/file " + std::to_string (i) + ".bin",
                                           std::string (20000, (char) ('a' + i % 26)) + std::to_string (i)));
    Product product (entries);

    auto job = product.job ({ "vst3", "lv2", "app", "data" }, product.destRoot);
    job->startThread();
    juce::Thread::sleep (5);
    // The targets are copied before the job is destroyed, because the checks below need its
    // folders.
    auto folders = job->targets;
    job.reset();

    const auto lines = product.sandbox.logLines();
    ASSERT_FALSE (lines.isEmpty());
    const bool stopped = lines[lines.size() - 1] == "FAILED: Stopped. Nothing was installed.";
    RecordProperty ("stopped", stopped ? "yes" : "no");
    EXPECT_TRUE (stopped || lines[lines.size() - 1] == "done") << lines[lines.size() - 1];
    EXPECT_EQ (product.sandbox.tmpEntries(), 0);

    for (const auto& target : folders)
    {
        const auto placed = target.folder.getChildFile (target.item);
        EXPECT_EQ (placed.exists(), ! stopped);

        if (! stopped)
        {
            EXPECT_EQ (snapshot (placed), snapshot (product.staging.getChildFile (target.id).getChildFile (target.item)));
        }
    }
}

TEST (InstallJob, WithTheTemporaryFolderOnAnotherFileSystemThePartsAreCopiedWhole)
{
    const juce::File shm ("/dev/shm");
    struct stat shmInfo, tmpInfo;

    // Skips unless /dev/shm and the system temporary folder report different devices.
    if (::stat ("/dev/shm", &shmInfo) != 0
        || ::stat (juce::File::getSpecialLocation (juce::File::tempDirectory).getFullPathName().toRawUTF8(), &tmpInfo) != 0
        || shmInfo.st_dev == tmpInfo.st_dev)
        GTEST_SKIP() << "needs /dev/shm on a file system of its own";

    auto entries = fixtures::smallProduct();
    // The two links check that a copy across file systems keeps links as links, not as their
    // targets.
    entries.push_back (fixtures::link ("vst3/Ombrix.vst3/Contents/Resources/library", "../x86_64-linux/Ombrix.so"));
    entries.push_back (fixtures::link ("data/OmbrixData/Presets/Default", "Factory/Crunch.preset"));

    // The sandbox of this product keeps HOME and the destinations on the disk, TMPDIR in memory.
    jobtest::Sandbox sandbox (shm);
    const auto staging = sandbox.root / "staging";
    ASSERT_EQ (fixtures::writeTree (staging, entries), "");
    auto packed = jobtest::pack (staging, sandbox.root / "payload/payload.zst");
    ASSERT_EQ (packed.error, "");

    std::vector<InstallJob::Target> targets;
    // Targets come from the Linux plan rows that the packed manifest contains, using each row's
    // absolute folder with admin false. The job then moves them below sandbox root/dest.
    for (const auto& row : plan::parts (plan::Os::Linux))
        for (const auto& part : packed.manifest.parts)
            if (part.id == row.id)
                targets.push_back ({ row.id, part.item, juce::File (row.folder), false });

    InstallJob job (packed.manifest, targets, {}, sandbox.root / "dest");
    ASSERT_TRUE (runToEnd (job));
    ASSERT_TRUE (job.succeeded) << errorOf (job);

    for (const auto& target : job.targets)
    {
        SCOPED_TRACE (target.id);
        EXPECT_EQ (snapshot (target.folder.getChildFile (target.item)),
                   snapshot (staging.getChildFile (target.id).getChildFile (target.item)));
    }

    // The snapshot shows the bundle's link still as a link with its relative target.
    EXPECT_EQ (snapshot (job.targets[0].folder.getChildFile ("Ombrix.vst3")).at ("Contents/Resources/library"),
               "link -> ../x86_64-linux/Ombrix.so");
    EXPECT_EQ (sandbox.tmpEntries(), 0);
}

// The temporary folder starts with two leftover install folders. The job must remove the unheld
// one and keep the held one and its contents. Its own temporary folder must be gone too, so the
// held folder is the only thing left.
TEST (InstallJob, AJobLeavesTheTemporaryFoldersOfInstallsStillRunningAloneAndClearsAKilledOnes)
{
    // Another install runs beside the job with this very temporary folder and holds its own
    // folder there; a killed one left its folder unheld.
    Product product;
    const auto live = product.sandbox.tmp.getChildFile ("OmbrixInstall-1a2b");
    const auto killed = product.sandbox.tmp.getChildFile ("OmbrixInstall-3c4d");
    jobtest::writeFile (live.getChildFile ("OmbrixData/a.preset"), "live");
    jobtest::writeFile (killed.getChildFile ("OmbrixData/a.preset"), "half written");
    HeldElsewhere otherInstall (live);
    ASSERT_TRUE (otherInstall.held) << "the flock tool could not hold the folder";

    auto job = product.job ({ "data" }, product.destRoot);
    ASSERT_TRUE (runToEnd (*job));
    ASSERT_TRUE (job->succeeded) << errorOf (*job);

    EXPECT_EQ (snapshot (product.sandbox.tmp),
               (std::map<juce::String, juce::String> { { "OmbrixInstall-1a2b", "dir" },
                                                       { "OmbrixInstall-1a2b/OmbrixData", "dir" },
                                                       { "OmbrixInstall-1a2b/OmbrixData/a.preset", "file 644 live" } }));
}

// The log's place is a link, either to an existing file in the home or to nothing. The job must
// not write through it. The existing file keeps its content, the dangling target is never created,
// and the log stays a link.
TEST (InstallJob, ALinkAtTheLogsPlaceIsNotFollowed)
{
    const struct
    {
        const char* name;
        bool dangling;
    } cases[] = {
        { "a link to a file", false },
        { "a link to nothing", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        Product product;
        const auto target = product.sandbox.home.getChildFile (".bashrc");

        if (! c.dangling)
            jobtest::writeFile (target, "# the user's own\n");

        jobtest::makeLink (product.sandbox.logFile(), target.getFullPathName());

        auto job = product.job ({ "data" }, product.destRoot);
        ASSERT_TRUE (runToEnd (*job));

        // The log's lines are lost, as for a log that cannot be written; the install is not.
        EXPECT_TRUE (job->succeeded) << errorOf (*job);
        EXPECT_TRUE (product.sandbox.logFile().isSymbolicLink());
        EXPECT_EQ (target.exists(), ! c.dangling);

        if (! c.dangling)
        {
            EXPECT_EQ (target.loadFileAsString(), juce::String ("# the user's own\n"));
        }
    }
}
