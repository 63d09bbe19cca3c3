#include "tests/support/BackgroundProcess.h"
#include "tests/support/InstanceLock.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <juce_events/juce_events.h>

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

/** Runs of the installer with a fresh home and temporary folder, and no display. */
class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (waitForFreeInstanceLock()) << "another installer holds the lock";
    }

    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", home.get().getFullPathName().toStdString() },
                 { "TMPDIR", tmp.get().getFullPathName().toStdString() },
                 { "DISPLAY", "" } };
    }

    ProcessResult run (std::vector<std::string> arguments, double timeoutSeconds = 60.0)
    {
        arguments.insert (arguments.begin(), installerPath());
        return runProcess (arguments, environment(), timeoutSeconds);
    }

    TempFolder home { "ombrix-home" };
    TempFolder tmp { "ombrix-tmp" };
    TempFolder work { "ombrix-work" };
};

//==============================================================================
// Single instance: a copy that finds the framework's lock taken ends at once, silently.

const std::vector<std::vector<std::string>> secondCopyArguments = {
    {},
    { "--auto" },
    { "--auto", "--mock" },
    { "--shots" },
    { "--os", "windows" },
    { "--AUTO" },
};

TEST_F (Startup, SecondCopyEndsSilentlyWithCodeZero)
{
    // Alone, the program speaks: a silent exit below can only come from the lock.
    auto alone = run ({ "--auto" });
    EXPECT_EQ (alone.out, refusal);
    EXPECT_EQ (alone.exitCode, 1);

    const auto shots = work / "shots";
    const auto root = work / "root";
    {
        juce::InterProcessLock held ("juceAppLock_Ombrix Installer");
        ASSERT_TRUE (held.enter (0));

        auto arguments = secondCopyArguments;
        arguments.push_back ({ "--shots", shots.getFullPathName().toStdString() });
        arguments.push_back ({ "--auto", "--dest-root", root.getFullPathName().toStdString() });

        for (const auto& args : arguments)
        {
            SCOPED_TRACE (describe (args));
            const auto start = juce::Time::getMillisecondCounterHiRes();
            auto second = run (args, 30.0);
            EXPECT_FALSE (second.timedOut);
            EXPECT_EQ (second.exitCode, 0);
            EXPECT_EQ (second.out, "");
            EXPECT_EQ (second.err, "");
            EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 10000.0);
        }
    }

    EXPECT_FALSE (shots.exists());
    EXPECT_FALSE (root.exists());
    EXPECT_EQ (home.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*"), 0);
    EXPECT_FALSE ((home / ".cache").exists());

    // The lock's file stays behind once every copy has ended.
    EXPECT_TRUE (instanceLockFile().existsAsFile());
}

TEST_F (Startup, SecondCopyBesideARunningWindow)
{
    if (juce::File ("/usr/bin/xvfb-run").existsAsFile() == false)
        GTEST_SKIP() << "xvfb-run is not installed";

    auto env = environment();
    env.erase ("DISPLAY");
    BackgroundProcess first ({ "/usr/bin/xvfb-run", "-a", installerPath(), "--mock" }, env);

    // The first copy takes the lock as it starts and keeps it while its window is open.
    const auto end = juce::Time::getMillisecondCounterHiRes() + 30000.0;
    while (instanceLockHolder() == 0 && first.running() && juce::Time::getMillisecondCounterHiRes() < end)
        juce::Thread::sleep (50);
    ASSERT_NE (instanceLockHolder(), 0) << "the first copy never took the lock";

    const auto root = work / "root";
    auto second = run ({ "--auto", "--dest-root", root.getFullPathName().toStdString() }, 30.0);
    EXPECT_FALSE (second.timedOut);
    EXPECT_EQ (second.exitCode, 0);
    EXPECT_EQ (second.out, "");
    EXPECT_EQ (second.err, "");
    EXPECT_FALSE (root.exists());

    // The running copy takes no notice.
    juce::Thread::sleep (300);
    EXPECT_TRUE (first.running());
    EXPECT_NE (instanceLockHolder(), 0);
}

} // namespace
