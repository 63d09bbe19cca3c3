#include "tests/support/RepaintRecorder.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "wizard/FolderChoice.h"
#include "wizard/InstallerComponent.h"

#include <gtest/gtest.h>

// Where the folder dialog opens, and the done page's Open action.

namespace
{
class FolderChoice : public ::testing::Test
{
protected:
    TempFolder home { "ombrix-home" };
    ScopedVariable homeVariable { "HOME", home.get().getFullPathName() };
};

TEST_F (FolderChoice, DialogOpensInTheNearestExistingFolder)
{
    ASSERT_TRUE ((home / "Brontaq/PluginData").createDirectory().wasOk());

    const std::pair<juce::String, juce::File> cases[] {
        { "~/.vst3", home.get() },                                           // missing: its parent
        { "~/Brontaq/PluginData/Brontaq", home / "Brontaq/PluginData" },
        { home.get().getFullPathName() + "/a/b/c", home.get() },
        { "C:\\Program Files\\Common Files\\VST3", home.get() },             // no place here
        { "", home.get() },
        { "relative/folder", home.get() },
        { "/", juce::File ("/") },
    };

    for (const auto& [text, expected] : cases)
        EXPECT_EQ (folderDialogStart (text), expected) << text;

    ASSERT_TRUE ((home / ".vst3").createDirectory().wasOk());
    EXPECT_EQ (folderDialogStart ("~/.vst3"), home / ".vst3");

    // A file of the name is no folder to open in.
    ASSERT_TRUE ((home / ".lv2").create().wasOk());
    EXPECT_EQ (folderDialogStart ("~/.lv2"), home.get());
}

TEST_F (FolderChoice, TheDialogsResultIsStoredInThePartAndNamedInTheNotice)
{
    const auto chosen = home / "My plug-ins";
    const auto planned = home / ".vst3";
    const auto custom = juce::String ("VST3 goes to a custom folder.");

    struct Case
    {
        const char* name;
        juce::File result;            // what the dialog gives back
        juce::String folder, notice;  // the VST3 part's folder and the notice afterwards
        bool repainted;
    };

    const Case cases[] {
        { "a chosen folder", chosen, chosen.getFullPathName(), custom, true },
        { "cancelled", juce::File(), "~/.vst3", "an earlier notice", false },
        // Stored as an absolute path, which differs from the planned "~/.vst3".
        { "the planned folder itself", planned, planned.getFullPathName(), custom, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstallerComponent wizard (plan::Os::Linux, nullptr, {});
        wizard.go (InstallerComponent::Step::components);
        wizard.notice = "an earlier notice";
        const auto before = wizard.parts;
        auto& vst3 = wizard.parts[0];
        ASSERT_EQ (vst3.id, "vst3");
        vst3.selected = false;  // a choice does not select the part
        auto& recorder = RepaintRecorder::attach (wizard);
        recorder.regions.clear();  // what showing it repainted

        wizard.folderChosen (vst3, c.result);

        EXPECT_EQ (vst3.folder, c.folder);
        EXPECT_EQ (vst3.defaultFolder, "~/.vst3");
        EXPECT_FALSE (vst3.selected);
        EXPECT_EQ (wizard.notice, c.notice);
        EXPECT_EQ (wizard.step, InstallerComponent::Step::components);
        EXPECT_EQ (recorder.regions, c.repainted ? std::vector<juce::Rectangle<int>> { wizard.getLocalBounds() }
                                                 : std::vector<juce::Rectangle<int>>());

        for (size_t i = 1; i < before.size(); ++i)
            EXPECT_EQ (wizard.parts[i].folder, before[i].folder) << before[i].id;
    }

    // A folder chosen again to be the one its text names (as where the planned text is an
    // absolute path) is no longer custom, and the notice goes.
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    auto& lv2 = wizard.parts[1];
    lv2.defaultFolder = lv2.folder = chosen.getFullPathName();
    wizard.notice = "LV2 goes to a custom folder.";
    wizard.folderChosen (lv2, chosen);
    EXPECT_EQ (lv2.folder, chosen.getFullPathName());
    EXPECT_EQ (wizard.notice, "");
}

TEST_F (FolderChoice, OpenWithoutAManifestOnlySaysWhatItWouldStart)
{
    const std::pair<plan::Os, juce::String> cases[] {
        { plan::Os::Linux, "Mock: would open ~/.local/bin/Ombrix." },
        { plan::Os::MacOS, "Mock: would open /Applications/Ombrix.app." },
        { plan::Os::Windows, "Mock: would open C:\\Program Files\\Brontaq\\Ombrix\\Ombrix.exe." },
    };

    for (const auto& [os, expected] : cases)
    {
        InstallerComponent wizard (os, nullptr, {});
        wizard.go (InstallerComponent::Step::done);
        wizard.openApplication();
        EXPECT_EQ (wizard.notice, expected);
        EXPECT_EQ (wizard.step, InstallerComponent::Step::done);
    }
}

TEST_F (FolderChoice, OpenAfterARealInstallStartsTheApplicationAtItsOwnPathEachTime)
{
    payload::Manifest manifest;
    manifest.version = "1.0.0";
    manifest.parts = { { "app", "Ombrix", 10 }, { "data", "OmbrixData", 10 } };

    // The application at its own place appends a line per start; the copy below the test
    // root would write elsewhere.
    TempFolder root;
    const auto marks = home / "starts.txt";
    const auto script = "#!/bin/sh\necho started >> \"" + marks.getFullPathName() + "\"\n";

    for (const auto& app : { home / ".local/bin/Ombrix", root.get().getChildFile (home.get().getFullPathName().substring (1) + "/.local/bin/Ombrix") })
    {
        ASSERT_TRUE (app.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (app.replaceWithText (app.isAChildOf (root.get()) ? juce::String ("#!/bin/sh\nexit 0\n") : script, false, false, "\n"));
        ASSERT_TRUE (app.setExecutePermission (true));
    }

    InstallerComponent wizard (plan::Os::Linux, &manifest, root.get());
    wizard.go (InstallerComponent::Step::done);
    wizard.openApplication();
    wizard.openApplication();
    EXPECT_TRUE (wizard.notice.isEmpty());

    for (int i = 0; i < 100 && marks.loadFileAsString() != "started\nstarted\n"; ++i)
        juce::Thread::sleep (50);

    EXPECT_EQ (marks.loadFileAsString(), "started\nstarted\n");

    // Nothing to start: nothing happens and nothing is shown.
    ASSERT_TRUE ((home / ".local/bin/Ombrix").deleteFile());
    wizard.openApplication();
    EXPECT_TRUE (wizard.notice.isEmpty());
}
}
