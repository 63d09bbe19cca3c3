#include "tests/process/InstallerRun.h"
#include "tests/support/BackgroundProcess.h"
#include "tests/support/Fixtures.h"
#include "tests/support/XServer.h"

#include <juce_events/juce_events.h>

#include <unistd.h>

namespace
{
const std::string refusal = "--auto needs a payload and --dest-root\n";

std::string describe (const std::vector<std::string>& arguments)
{
    std::string text = "arguments:";
    for (const auto& a : arguments)
        text += " [" + a + "]";
    return text;
}

std::string pathOf (const juce::File& file)
{
    return file.getFullPathName().toStdString();
}

class Startup : public InstallerRun {};

//==============================================================================
// Single instance: a copy that finds the framework's lock taken ends at once, silently.

TEST_F (Startup, SecondCopyEndsSilentlyWithCodeZero)
{
    // Alone, the program speaks: a silent exit below can only come from the lock. The
    // program as built carries no payload and has none beside it.
    auto alone = run ({ "--auto" });
    EXPECT_EQ (alone.out, "no manifest.json in " + pathOf (juce::File (installerPath()).getParentDirectory()) + "\n" + refusal);
    EXPECT_EQ (alone.exitCode, 1);

    const auto shots = work / "shots";
    const auto root = work / "root";
    const std::vector<std::vector<std::string>> secondCopyArguments = {
        {},
        { "--auto" },
        { "--auto", "--mock" },
        { "--shots" },
        { "--os", "windows" },
        { "--AUTO" },
        { "--shots", pathOf (shots) },
        { "--auto", "--dest-root", pathOf (root) },
    };

    {
        // Held by this process the way the framework takes it. While it is held, nothing
        // here may open and close the lock's file: that would release the lock.
        juce::InterProcessLock held ("juceAppLock_Ombrix Installer");
        ASSERT_TRUE (held.enter (0));

        for (auto args : secondCopyArguments)
        {
            SCOPED_TRACE (describe (args));
            args.insert (args.begin(), installerPath());
            const auto start = juce::Time::getMillisecondCounterHiRes();
            auto second = runProcess (args, environment(), 30.0);
            EXPECT_FALSE (second.timedOut);
            EXPECT_EQ (second.exitCode, 0);
            EXPECT_EQ (second.out, "");
            EXPECT_EQ (second.err, "");
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
        }
    }

    EXPECT_FALSE (shots.exists());
    EXPECT_FALSE (root.exists());
    // A second copy writes nothing below the home folder (not even the framework's caches).
    EXPECT_EQ (home.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The lock's file stays behind once every copy has ended.
    EXPECT_TRUE (instanceLockFile().existsAsFile());
}

TEST_F (Startup, SecondCopyBesideARunningWindow)
{
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile())
        GTEST_SKIP() << "Xvfb is not installed";

    XServer x;
    ASSERT_TRUE (x.started()) << "no X server could be started";
    auto env = environment();
    env["DISPLAY"] = x.display();

    for (int attempt = 0; attempt < 5; ++attempt)
    {
        ASSERT_TRUE (waitForFreeInstanceLock (120.0));
        BackgroundProcess first ({ installerPath(), "--mock" }, env);

        // The first copy takes the lock as it starts and keeps it while its window is open.
        // The holder must be our copy (in its own process group), not another test's.
        auto ourCopyHoldsTheLock = [&first]
        {
            const auto holder = instanceLockHolder();
            return holder != 0 && getpgid (holder) == first.pid();
        };

        const auto end = juce::Time::getMillisecondCounterHiRes() + 30000.0;
        while (! ourCopyHoldsTheLock() && first.running() && juce::Time::getMillisecondCounterHiRes() < end)
            juce::Thread::sleep (50);

        if (! ourCopyHoldsTheLock() && ! first.running())
            continue;  // another suite's copy held the lock when ours started

        ASSERT_TRUE (ourCopyHoldsTheLock()) << "the first copy never took the lock";

        const auto root = work / "root";
        auto second = runProcess ({ installerPath(), "--auto", "--dest-root", pathOf (root) }, environment(), 30.0);
        EXPECT_FALSE (second.timedOut);
        EXPECT_EQ (second.exitCode, 0);
        EXPECT_EQ (second.out, "");
        EXPECT_EQ (second.err, "");
        EXPECT_FALSE (root.exists());

        // The running copy takes no notice.
        juce::Thread::sleep (300);
        EXPECT_TRUE (first.running());
        EXPECT_TRUE (ourCopyHoldsTheLock());
        return;
    }

    FAIL() << "the first copy never got the lock";
}

//==============================================================================
// Without page images or an unattended install the window opens, and an interrupt from
// the terminal ends the program with code 0.

TEST_F (Startup, WindowOpensOtherwise)
{
    if (! juce::File ("/usr/bin/Xvfb").existsAsFile() || ! juce::File ("/usr/bin/xdotool").existsAsFile())
        GTEST_SKIP() << "Xvfb or xdotool is not installed";

    XServer x;
    ASSERT_TRUE (x.started()) << "no X server could be started";

    // Runs against the display server: starts the installer, looks for its window by title,
    // then interrupts it and reports its exit code; the installer's own output goes to files.
    auto probe = work / "probe.sh";
    ASSERT_TRUE (probe.replaceWithText (
        "\"$@\" > \"$OUTDIR/out\" 2> \"$OUTDIR/err\" &\n"
        "pid=$!\n"
        "found=no\n"
        "for i in $(seq 1 150); do\n"
        "    if xdotool search --name '^Ombrix Installer$' > /dev/null 2>&1; then found=yes; break; fi\n"
        "    kill -0 $pid 2> /dev/null || break\n"
        "    sleep 0.1\n"
        "done\n"
        "echo \"window $found\"\n"
        "kill -0 $pid 2> /dev/null && kill -INT $pid\n"
        "wait $pid\n"
        "echo \"exit $?\"\n", false, false, "\n"));

    const auto root = work / "root";
    const std::vector<std::vector<std::string>> cases = {
        {},
        { "--AUTO", "--dest-root", pathOf (root) },
        { "--os", "windows", "--dest-root", pathOf (root) },
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE (describe (args));
        std::vector<std::string> command { "/bin/sh", pathOf (probe), installerPath() };
        command.insert (command.end(), args.begin(), args.end());

        auto env = environment();
        env["DISPLAY"] = x.display();
        env["OUTDIR"] = pathOf (work.get());

        // A copy that met another suite's copy ends at once without a window: run again.
        const auto r = runWhenLockIsFree (command, env, 120.0, {}, [] (const ProcessResult& p)
        {
            return p.out == "window no\nexit 0\n";
        });

        EXPECT_EQ (r.out, "window yes\nexit 0\n") << r.err << " (exit " << r.exitCode << ")";
        EXPECT_EQ (fixtures::readBytes (work / "out"), "");
        EXPECT_EQ (fixtures::readBytes (work / "err"), "");
        EXPECT_FALSE (root.exists());
        EXPECT_FALSE (logFile().exists());
    }
}

//==============================================================================
// Where the manifest comes from. Two products that differ in one data file tell which
// source was used: the unattended install puts that file below the test root.

class Sources : public InstallerRun
{
protected:
    void SetUp() override
    {
        InstallerRun::SetUp();

        for (auto* name : { "A", "B" })
            ASSERT_EQ (fixtures::writeTree (work / ("staging" + juce::String (name)),
                                            { fixtures::file ("data/OmbrixData/source.txt", name),
                                              fixtures::file ("app/Ombrix", "#!/bin/sh\n", true) }), "");

        ASSERT_EQ (fixtures::packInstaller (work / "stagingA", installerA), "");
        ASSERT_EQ (fixtures::packFolder (work / "stagingB", folderB), "");
    }

    /** The text of source.txt as installed, or "none". */
    std::string installedSource() const
    {
        auto file = underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/source.txt");
        return file.existsAsFile() ? file.loadFileAsString().toStdString() : "none";
    }

    /** Copies the built installer (or the given file) into a fresh folder, optionally with
        payload folder B's files beside it, and returns the copy.
    */
    juce::File placedInstaller (const juce::File& source, bool withFolderBeside)
    {
        auto folder = work / "placed";
        folder.createDirectory();
        auto copy = folder.getChildFile ("ombrix-installer");
        EXPECT_TRUE (source.copyFileTo (copy));
        EXPECT_TRUE (copy.setExecutePermission (true));

        if (withFolderBeside)
        {
            for (auto* name : { "manifest.json", "payload.zst" })
                EXPECT_TRUE (folderB.getChildFile (name).copyFileTo (folder.getChildFile (name)));
        }

        return copy;
    }

    juce::File installerA = work / "installerA";
    juce::File folderB = work / "payload B";
    juce::File root = work / "root";
};

TEST_F (Sources, PayloadFolderWithBlanksInItsPath)
{
    auto r = run ({ "--auto", "--payload", pathOf (folderB), "--dest-root", pathOf (root) });
    EXPECT_EQ (r.exitCode, 0) << r.out;
    EXPECT_EQ (installedSource(), "B");
}

TEST_F (Sources, EmbeddedWinsOverPayload)
{
    auto r = run ({ "--payload", pathOf (folderB), "--embedded", pathOf (installerA), "--auto", "--dest-root", pathOf (root) });
    EXPECT_EQ (r.exitCode, 0) << r.out;
    EXPECT_EQ (installedSource(), "A");
}

TEST_F (Sources, EmbeddedAloneIsTried)
{
    // A file without a trailer: the payload folder given beside it is not tried.
    auto plain = work / "plain";
    ASSERT_TRUE (plain.replaceWithText ("no trailer here"));
    auto r = run ({ "--embedded", pathOf (plain), "--payload", pathOf (folderB), "--auto", "--dest-root", pathOf (root) });
    EXPECT_EQ (r.out, "no payload in plain\n" + refusal);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_FALSE (root.exists());
}

TEST_F (Sources, OwnTrailerBeforeTheFolderBesideIt)
{
    auto copy = placedInstaller (installerA, true);
    auto r = run ({ "--auto", "--dest-root", pathOf (root) }, {}, pathOf (copy));
    EXPECT_EQ (r.exitCode, 0) << r.out;
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (installedSource(), "A");
}

TEST_F (Sources, FolderBesideTheInstallerWithoutTrailer)
{
    auto copy = placedInstaller (juce::File (installerPath()), true);
    auto r = run ({ "--auto", "--dest-root", pathOf (root) }, {}, pathOf (copy));
    EXPECT_EQ (r.exitCode, 0) << r.out;
    EXPECT_EQ (installedSource(), "B");
}

TEST_F (Sources, NoSourceAtAll)
{
    // Without a trailer of its own, the reason is the last attempt's: the folder beside it.
    auto copy = placedInstaller (juce::File (installerPath()), false);
    auto r = run ({ "--auto", "--dest-root", pathOf (root) }, {}, pathOf (copy));
    EXPECT_EQ (r.out, "no manifest.json in " + pathOf (copy.getParentDirectory()) + "\n" + refusal);
    EXPECT_EQ (r.exitCode, 1);
    EXPECT_FALSE (root.exists());
}

TEST_F (Sources, PayloadSwallowsTheNextSwitchAsItsFolder)
{
    // "--payload --auto" names the folder "--auto" in the working folder, and --auto still
    // counts as a switch.
    ASSERT_TRUE (folderB.copyDirectoryTo (work / "--auto"));
    auto r = run ({ "--payload", "--auto", "--dest-root", pathOf (root) }, pathOf (work.get()));
    EXPECT_EQ (r.exitCode, 0) << r.out;
    EXPECT_EQ (installedSource(), "B");

    auto elsewhere = run ({ "--payload", "--auto", "--dest-root", pathOf (root) }, pathOf (tmp.get()));
    EXPECT_EQ (elsewhere.out, "no manifest.json in " + pathOf (tmp / "--auto") + "\n" + refusal);
    EXPECT_EQ (elsewhere.exitCode, 1);
}

TEST_F (Sources, RelativeFoldersAreTakenAgainstTheWorkingFolder)
{
    auto r = run ({ "--auto", "--payload", "payload B", "--dest-root", "root" }, pathOf (work.get()));
    EXPECT_EQ (r.exitCode, 0) << r.out;
    EXPECT_EQ (r.err, "");
    EXPECT_EQ (installedSource(), "B");
}

//==============================================================================
// The layout and the simulation decide whether anything is loaded at all.

struct LayoutCase
{
    const char* name;
    std::vector<std::string> switches;
    bool installs;
};

void PrintTo (const LayoutCase& c, std::ostream* os) { *os << c.name; }

class Layouts : public Sources, public ::testing::WithParamInterface<LayoutCase> {};

TEST_P (Layouts, OnlyLinuxWithoutMockLoads)
{
    auto args = GetParam().switches;
    args.insert (args.end(), { "--auto", "--payload", pathOf (folderB), "--dest-root", pathOf (root) });

    auto r = run (args);
    if (GetParam().installs)
    {
        EXPECT_EQ (r.exitCode, 0) << r.out;
        EXPECT_EQ (installedSource(), "B");
    }
    else
    {
        EXPECT_EQ (r.out, refusal);
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_FALSE (root.exists());
        EXPECT_FALSE (logFile().exists());
    }
    EXPECT_EQ (r.err, "");
}

INSTANTIATE_TEST_SUITE_P (Table, Layouts, ::testing::Values (
    LayoutCase { "default", {}, true },
    LayoutCase { "linux", { "--os", "linux" }, true },
    LayoutCase { "linuxCapitalised", { "--os", "Linux" }, false },
    LayoutCase { "windows", { "--os", "windows" }, false },
    LayoutCase { "macos", { "--os", "macos" }, false },
    LayoutCase { "mock", { "--mock" }, false },
    LayoutCase { "mockLast", { "--os", "linux", "--mock" }, false },
    LayoutCase { "mockInCapitals", { "--MOCK" }, true }),
    [] (const auto& row) { return std::string (row.param.name); });

//==============================================================================
// Page images win over the unattended install.

TEST_F (Sources, ShotsWinOverAuto)
{
    auto shots = work / "shots";
    const char* const images[] { "1-welcome", "2-licence", "3-components", "4-ready", "5-installing", "6-done" };

    // A silent exit without images is what a second copy does: only the images tell this
    // run from one.
    auto r = run ({ "--shots", pathOf (shots), "--auto", "--payload", pathOf (folderB), "--dest-root", pathOf (root) },
                  {}, {}, [&shots] (const ProcessResult& result)
                  {
                      return endedSilently (result) && ! shots.getChildFile ("6-done.png").existsAsFile();
                  });
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_EQ (r.out, "");
    for (auto* image : images)
        EXPECT_TRUE (shots.getChildFile (juce::String (image) + ".png").existsAsFile()) << image;
    EXPECT_FALSE (root.exists());
    EXPECT_FALSE (logFile().exists());
}

TEST_F (Sources, ShotsWithoutAFolderAreRefused)
{
    const std::vector<std::vector<std::string>> cases = {
        { "--shots" },
        { "--auto", "--payload", pathOf (folderB), "--dest-root", pathOf (root), "--shots" },
        { "--shots", "", "--auto", "--payload", pathOf (folderB), "--dest-root", pathOf (root) },
        { "--shots", "\"\"" },
    };

    for (const auto& args : cases)
    {
        SCOPED_TRACE (describe (args));
        auto r = run (args);
        EXPECT_EQ (r.out, "--shots needs an output folder\n");
        EXPECT_EQ (r.err, "");
        EXPECT_EQ (r.exitCode, 1);
        EXPECT_FALSE (root.exists());
        EXPECT_FALSE (logFile().exists());
    }

    // The refusal paints nothing, so the framework's desktop (and its settings cache in
    // the home folder) is never set up.
    EXPECT_EQ (home.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

} // namespace
