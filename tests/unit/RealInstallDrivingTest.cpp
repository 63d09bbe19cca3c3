#include "payload/PayloadLoader.h"
#include "tests/support/Fixtures.h"
#include "tests/support/RepaintRecorder.h"
#include "tests/support/TempFolder.h"
#include "tests/unit/JobTestSupport.h"
#include "wizard/InstallerComponent.h"

#include <gtest/gtest.h>

// Install with a manifest: the wizard starts a real job on a packed product below a test
// root and polls it from its tick, which the test calls directly as the timer would.

namespace
{
class RealInstallDriving : public ::testing::Test
{
protected:
    /** Ticks until the wizard drops its job, as the 30 Hz timer would; false on a timeout. */
    static bool tickUntilFinished (InstallerComponent& wizard, double seconds = 30.0)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

        while (wizard.job != nullptr)
        {
            if (juce::Time::getMillisecondCounterHiRes() > end)
                return false;

            juce::Thread::sleep (33);
            wizard.timerCallback();
        }

        return true;
    }

    juce::File homeBelow (const juce::File& testRoot) const
    {
        return testRoot.getChildFile (sandbox.home.getFullPathName().trimCharactersAtStart ("/"));
    }

    /** The job's temporary folders in TMPDIR; none is left when a job has ended. */
    int temporaryFolders() const
    {
        return sandbox.tmp.findChildFiles (juce::File::findDirectories, false, "OmbrixInstall-*").size();
    }

    /** Fresh HOME (the log) and TMPDIR (the job's temporary folder). */
    jobtest::Sandbox sandbox;
    TempFolder root { "ombrix-root" };
};

TEST_F (RealInstallDriving, InstallRunsTheJobAndGoesToDone)
{
    fixtures::PackedProduct product;
    ASSERT_EQ (product.error, "");
    payload::Manifest manifest;
    ASSERT_EQ (payload::loadEmbedded (product.installer, manifest), "");

    InstallerComponent wizard (plan::Os::Linux, &manifest, root.get());
    wizard.go (InstallerComponent::Step::ready);
    wizard.error = "an earlier failure";

    // Only the chosen parts go: the LV2 part is left out.
    wizard.parts[1].selected = false;
    ASSERT_EQ (wizard.parts[1].id, "lv2");

    wizard.startInstall();
    EXPECT_TRUE (wizard.jobs.empty());
    ASSERT_NE (wizard.job, nullptr);
    EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);
    EXPECT_TRUE (wizard.error.isEmpty());
    EXPECT_EQ (wizard.job->targets.size(), 3u);

    ASSERT_TRUE (tickUntilFinished (wizard));
    EXPECT_EQ (wizard.step, InstallerComponent::Step::done);
    EXPECT_TRUE (wizard.error.isEmpty());

    const auto below = homeBelow (root.get());
    EXPECT_TRUE (below.getChildFile (".vst3/Ombrix.vst3").isDirectory());
    EXPECT_FALSE (below.getChildFile (".lv2").exists());
    EXPECT_TRUE (below.getChildFile (".local/bin/Ombrix").existsAsFile());
    EXPECT_TRUE (below.getChildFile ("Brontaq/PluginData/Brontaq/OmbrixData").isDirectory());
    EXPECT_FALSE (sandbox.home.getChildFile (".vst3").exists());
}

TEST_F (RealInstallDriving, PollRepaintsOnlyTheContentWellUntilItSeesTheJobFinished)
{
    payload::Manifest manifest;
    manifest.version = "1.0.0";
    manifest.parts = { { "app", "Ombrix", 10 }, { "data", "OmbrixData", 10 } };

    const std::vector<juce::Rectangle<int>> well { { 210, 0, 570, 456 } };

    for (const bool ok : { true, false })
    {
        SCOPED_TRACE (ok);
        InstallerComponent wizard (plan::Os::Linux, &manifest, root.get());

        // A job whose thread never runs: its published state is set here.
        wizard.job = std::make_unique<InstallJob> (manifest, std::vector<InstallJob::Target>(), juce::File(), juce::File());
        wizard.go (InstallerComponent::Step::installing);
        auto& recorder = RepaintRecorder::attach (wizard);

        for (int tick = 0; tick < 3; ++tick)
        {
            recorder.regions.clear();
            wizard.timerCallback();
            ASSERT_EQ (recorder.regions, well) << "tick " << tick;
        }

        // Stop no longer allowed: the button repaints itself, the page only its well.
        wizard.job->cancellable = false;
        recorder.regions.clear();
        wizard.timerCallback();
        EXPECT_FALSE (wizard.cancelButton.isEnabled());

        for (const auto& region : recorder.regions)
            EXPECT_TRUE (region == well[0] || region == wizard.cancelButton.getBounds()) << region.toString();

        {
            const juce::ScopedLock sl (wizard.job->lock);
            wizard.job->error = ok ? "" : "Couldn't replace /x (is a DAW using it?)";
        }

        wizard.job->succeeded = ok;
        wizard.job->finished = true;

        // The tick that sees it finished repaints through the step change alone.
        recorder.regions.clear();
        wizard.timerCallback();
        EXPECT_EQ (wizard.job, nullptr);
        EXPECT_EQ (wizard.step, ok ? InstallerComponent::Step::done : InstallerComponent::Step::ready);
        EXPECT_EQ (wizard.error, ok ? "" : "Couldn't replace /x (is a DAW using it?)");
        EXPECT_NE (std::find (recorder.regions.begin(), recorder.regions.end(), wizard.getLocalBounds()), recorder.regions.end());
        EXPECT_EQ (std::find (recorder.regions.begin(), recorder.regions.end(), well[0]), recorder.regions.end());
    }
}

TEST_F (RealInstallDriving, FailureReturnsToReadyWithTheJobsTextAndInstallRunsAFreshJob)
{
    fixtures::PackedProduct product;
    ASSERT_EQ (product.error, "");
    payload::Manifest manifest;
    ASSERT_EQ (payload::load (product.payloadFolder, manifest), "");

    // The payload file goes missing after loading.
    ASSERT_TRUE (manifest.payloadFile.deleteFile());

    InstallerComponent wizard (plan::Os::Linux, &manifest, root.get());
    wizard.go (InstallerComponent::Step::ready);

    for (int round = 0; round < 2; ++round)
    {
        wizard.startInstall();
        ASSERT_NE (wizard.job, nullptr);
        EXPECT_TRUE (wizard.error.isEmpty()) << round;  // emptied as the new job starts

        ASSERT_TRUE (tickUntilFinished (wizard));
        EXPECT_EQ (wizard.step, InstallerComponent::Step::ready);
        EXPECT_EQ (wizard.error, "The installer's files are incomplete. Please download the installer again.");
        EXPECT_TRUE (wizard.cancelButton.isEnabled());
        EXPECT_TRUE (wizard.notice.isEmpty());
    }

    EXPECT_FALSE (homeBelow (root.get()).exists());
}

TEST_F (RealInstallDriving, StopWhileUnpackingEndsOnReadyWithTheStoppedText)
{
    // Enough files that the request, made once the first file is being unpacked, comes
    // long before the last one.
    std::vector<fixtures::Entry> tree;

    for (int i = 0; i < 2000; ++i)
        tree.push_back (fixtures::file ("data/OmbrixData/f" + std::to_string (i), std::string (4096, (char) ('a' + i % 26))));

    fixtures::PackedProduct product (tree);
    ASSERT_EQ (product.error, "");
    payload::Manifest manifest;
    ASSERT_EQ (payload::load (product.payloadFolder, manifest), "");

    InstallerComponent wizard (plan::Os::Linux, &manifest, root.get());
    wizard.go (InstallerComponent::Step::ready);
    wizard.startInstall();
    ASSERT_NE (wizard.job, nullptr);
    EXPECT_TRUE (wizard.cancelButton.isEnabled());

    // The job's thread has begun unpacking, as the installing page shows it.
    auto status = [&wizard]
    {
        const juce::ScopedLock sl (wizard.job->lock);
        return wizard.job->status;
    };
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 20000.0;

    while (status() != "Unpacking" && ! wizard.job->finished && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::yield();

    ASSERT_EQ (status(), "Unpacking");
    ASSERT_TRUE (wizard.job->cancellable.load());
    EXPECT_EQ (temporaryFolders(), 1);

    wizard.cancel();  // Stop
    EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);

    ASSERT_TRUE (tickUntilFinished (wizard));
    EXPECT_EQ (wizard.step, InstallerComponent::Step::ready);
    EXPECT_EQ (wizard.error, "Stopped. Nothing was installed.");
    EXPECT_FALSE (homeBelow (root.get()).exists());
    EXPECT_EQ (temporaryFolders(), 0);

    const auto lines = sandbox.logLines();
    ASSERT_EQ (lines.size(), 2);
    EXPECT_TRUE (lines[0].startsWith ("Ombrix installer 1.0.0 - ")) << lines[0];
    EXPECT_EQ (lines[1], "FAILED: Stopped. Nothing was installed.");
}

TEST_F (RealInstallDriving, AFolderChosenInTheDialogIsWhereThePartLands)
{
    fixtures::PackedProduct product;
    ASSERT_EQ (product.error, "");
    payload::Manifest manifest;
    ASSERT_EQ (payload::loadEmbedded (product.installer, manifest), "");

    // No test root: the parts go to their own places, which the sandbox's HOME holds.
    ASSERT_EQ (juce::File ("~/.vst3"), sandbox.home.getChildFile (".vst3"));
    InstallerComponent wizard (plan::Os::Linux, &manifest, juce::File());
    ASSERT_EQ (wizard.parts[0].id, "vst3");

    // The VST3 part goes to a folder of the user's choice, made in the dialog.
    const auto chosen = sandbox.root / "My plug-ins";
    ASSERT_TRUE (chosen.createDirectory().wasOk());
    wizard.go (InstallerComponent::Step::components);
    wizard.folderChosen (wizard.parts[0], chosen);
    wizard.go (InstallerComponent::Step::ready);
    wizard.startInstall();
    ASSERT_NE (wizard.job, nullptr);

    ASSERT_TRUE (tickUntilFinished (wizard));
    EXPECT_EQ (wizard.step, InstallerComponent::Step::done);
    EXPECT_EQ (wizard.error, "");

    // The bundle as packed in the chosen folder, nothing at the planned place.
    const auto bundle = chosen.getChildFile ("Ombrix.vst3");
    EXPECT_EQ (jobtest::snapshot (bundle), jobtest::snapshot (product.staging.getChildFile ("vst3/Ombrix.vst3")));
    EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux/Ombrix.so").existsAsFile());
    EXPECT_FALSE (sandbox.home.getChildFile (".vst3").exists());

    // The other parts in their planned folders.
    EXPECT_TRUE (sandbox.home.getChildFile (".lv2/Ombrix.lv2").isDirectory());
    EXPECT_TRUE (sandbox.home.getChildFile (".local/bin/Ombrix").existsAsFile());
    EXPECT_TRUE (sandbox.home.getChildFile ("Brontaq/PluginData/Brontaq/OmbrixData").isDirectory());

    const auto lines = sandbox.logLines();
    ASSERT_EQ (lines.size(), 6);
    EXPECT_TRUE (lines[0].startsWith ("Ombrix installer 1.0.0 - ")) << lines[0];
    EXPECT_EQ (lines[1], "install " + bundle.getFullPathName());
    EXPECT_EQ (lines[2], "install " + sandbox.home.getFullPathName() + "/.lv2/Ombrix.lv2");
    EXPECT_EQ (lines[3], "install " + sandbox.home.getFullPathName() + "/.local/bin/Ombrix");
    EXPECT_EQ (lines[4], "install " + sandbox.home.getFullPathName() + "/Brontaq/PluginData/Brontaq/OmbrixData");
    EXPECT_EQ (lines[5], "done");
    EXPECT_EQ (temporaryFolders(), 0);
}
}
