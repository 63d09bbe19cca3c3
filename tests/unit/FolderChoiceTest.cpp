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
