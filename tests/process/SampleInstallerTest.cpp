// The sample installer that the build packs (build/sample/ombrix-installer-sample) installs
// the sample product, real shared libraries and all, byte for byte below a test root.
#include "tests/support/Fixtures.h"
#include "tests/support/InstanceLock.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace
{
// The sample files sit in a folder named "sample" beside the installer that installerPath() names.
juce::File sampleFolder()
{
    return juce::File (installerPath()).getSiblingFile ("sample");
}

bool isExecutable (const juce::File& file)
{
    // A failed stat counts as not executable; any of the owner, group or other execute bits (0111)
    // counts as executable.
    struct stat info {};
    return stat (file.getFullPathName().toRawUTF8(), &info) == 0 && (info.st_mode & 0111) != 0;
}

/** Every file below the staging item has an identical twin below the installed item, with
    the same execute bit, and the installed item holds nothing else.
*/
void expectSameTree (const juce::File& staged, const juce::File& installed)
{
    if (staged.existsAsFile())
    {
        // ASSERT here returns only from this call of the helper, so the walk goes on with the
        // other siblings.
        ASSERT_TRUE (installed.existsAsFile()) << installed.getFullPathName();
        EXPECT_TRUE (fixtures::readBytes (staged) == fixtures::readBytes (installed)) << installed.getFullPathName();
        EXPECT_EQ (isExecutable (staged), isExecutable (installed)) << installed.getFullPathName();
        return;
    }

    ASSERT_TRUE (installed.isDirectory()) << installed.getFullPathName();
    // Symlinks are not followed. Comparing the child counts as well means the installed folder may
    // hold nothing beyond the staged names.
    auto children = staged.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no);
    EXPECT_EQ (children.size(), installed.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"))
        << installed.getFullPathName();
    for (auto& child : children)
        expectSameTree (child, installed.getChildFile (child.getFileName()));
}
} // namespace

TEST (SampleInstaller, InstallsTheSampleProductBelowATestRoot)
{
    auto installer = sampleFolder().getChildFile ("ombrix-installer-sample");
    auto staging = sampleFolder().getChildFile ("staging");
    ASSERT_TRUE (installer.existsAsFile()) << "build the sample-installer target first";

    // A fresh HOME and TMPDIR keep the run away from the user's own folders, and DISPLAY is set to
    // an empty value.
    TempFolder home ("ombrix-home"), tmp ("ombrix-tmp"), root ("ombrix-root");
    std::map<std::string, std::string> environment {
        { "HOME", home.get().getFullPathName().toStdString() },
        { "TMPDIR", tmp.get().getFullPathName().toStdString() },
        { "DISPLAY", "" },
    };

    // "--dest-root" puts the install below the test root instead of at the real home paths.
    const auto result = runWhenLockIsFree ({ installer.getFullPathName().toStdString(), "--auto", "--dest-root",
                                             root.get().getFullPathName().toStdString() },
                                           environment);
    ASSERT_EQ (result.exitCode, 0) << result.out << result.err;
    EXPECT_TRUE (juce::String (result.out).startsWith ("installed in ")) << result.out;

    // The home path with its leading slash dropped is joined below the root: for a home of
    // /tmp/ombrix-home-1 this gives root/tmp/ombrix-home-1.
    auto below = root.get().getChildFile (home.get().getFullPathName().substring (1));
    expectSameTree (staging.getChildFile ("vst3/Ombrix.vst3"), below.getChildFile (".vst3/Ombrix.vst3"));
    expectSameTree (staging.getChildFile ("lv2/Ombrix.lv2"), below.getChildFile (".lv2/Ombrix.lv2"));
    expectSameTree (staging.getChildFile ("app/Ombrix"), below.getChildFile (".local/bin/Ombrix"));
    expectSameTree (staging.getChildFile ("data/OmbrixData"), below.getChildFile ("Brontaq/PluginData/Brontaq/OmbrixData"));
    // The user presets folder is checked on its own, apart from the comparison with the staged
    // data.
    EXPECT_TRUE (below.getChildFile ("Brontaq/PluginData/Brontaq/OmbrixData/Presets/User").isDirectory());

    // The installed application is the real program the build made.
    auto app = runProcess ({ below.getChildFile (".local/bin/Ombrix").getFullPathName().toStdString() });
    // The installed copy must start and print its exact version line.
    EXPECT_EQ (app.exitCode, 0);
    EXPECT_EQ (app.out, "Ombrix sample application 1.0.0\n");
}
