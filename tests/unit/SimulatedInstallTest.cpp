/*
 * Drives the simulated install of a wizard that has no manifest, through its public fields.
 * startInstall builds jobs, a list of lines with byte weights, and sets totalBytes. Each
 * timerCallback spends a fixed byte budget along that list, advancing jobIndex, jobDoneBytes and
 * doneBytes, and finishing the last line moves step to done. preview rebuilds the list and jumps
 * to a fraction of it, and cancel goes back to the ready step. progressPercentText turns the done
 * fraction into the shown percentage.
 */
#include "tests/support/RepaintRecorder.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "wizard/InstallerComponent.h"
#include "wizard/ProgressText.h"

#include <gtest/gtest.h>

// The simulated install of a wizard without a manifest: its list of lines, the 30 Hz tick
// that plays it, the page-image preview and Stop. Ticks are driven by calling the timer
// callback directly; no message loop runs here.

namespace
{
// The weights are whole MiB or simple fractions of them, so values like 55 MiB / 3 can be compared
// with EXPECT_DOUBLE_EQ.
constexpr double MiB = 1024.0 * 1024.0;
// One tick's budget: 70 MiB a second at 30 ticks a second, about 2.33 MiB.
constexpr double bytesPerTick = 70.0 * MiB / 30.0;

// Relative to HOME. A directory at this path, but not a file, makes startInstall add the removal
// line.
const juce::String olderData = "Brontaq/PluginData/Brontaq/TarselData";

/** Points "~" at a fresh folder for the test's lifetime, so that the older data folder is
    present or absent as the test decides.
*/
class FreshHome : public ::testing::Test
{
protected:
    // Creates the folder below the fresh HOME, so the next wizard built sees it.
    void makeOlderDataFolder() { ASSERT_TRUE (home.get().getChildFile (olderData).createDirectory().wasOk()); }

    // Line texts in list order, for comparing the whole list at once.
    static juce::StringArray texts (const InstallerComponent& w)
    {
        juce::StringArray result;

        for (const auto& line : w.jobs)
            result.add (line.text);

        return result;
    }

    // Returns -1 when no line has that text.
    static int indexOf (const InstallerComponent& w, const juce::String& text)
    {
        return texts (w).indexOf (text);
    }

    // Declared before homeVariable, so the folder exists when its path is read for HOME.
    TempFolder home { "ombrix-home" };
    ScopedVariable homeVariable { "HOME", home.get().getFullPathName() };
};

using SimulatedInstall = FreshHome;

// Checks the Linux line list and the byte weights that startInstall builds.
TEST_F (SimulatedInstall, LinuxListIsTheSampleFilesOfEachPartBetweenFixedLines)
{
    // Confirms "~" now resolves to the fresh folder before any wizard looks for the older data.
    ASSERT_EQ (juce::File ("~").getFullPathName(), home.get().getFullPathName());

    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();

    EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);
    // Without a manifest there is no job; the ticks alone play the lines.
    EXPECT_EQ (wizard.job, nullptr);

    // A fixed check line, then one line per mock file of each selected part, joined to the part's
    // folder as written, then two fixed closing lines. No Linux part is admin, so there is no
    // permission line.
    const juce::StringArray expected {
        "Checking the installer's files",
        "Copying Ombrix.vst3/Contents/Info.plist  ->  ~/.vst3",
        "Copying Ombrix.vst3/Contents/MacOS/Ombrix  ->  ~/.vst3",
        "Copying Ombrix.vst3/Contents/Resources  ->  ~/.vst3",
        "Copying Ombrix.lv2/Contents/Info.plist  ->  ~/.lv2",
        "Copying Ombrix.lv2/Contents/MacOS/Ombrix  ->  ~/.lv2",
        "Copying Ombrix.lv2/Contents/Resources  ->  ~/.lv2",
        "Copying Ombrix  ->  ~/.local/bin",
        "Copying newgfx.dat  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying Cabs/Vornach 4x12.bqcabnew  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying Cabs/Quillon 2x12.bqcabnew  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying IRs/Factory IRs/IR 1.wav  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying IRs/Factory IRs/IR 2.wav  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying NAMs/Ostrel/Emberly.nam  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying Presets/Factory/Marrowfen.om2preset  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying Presets/Factory/Mirewick.om2preset  ->  ~/Brontaq/PluginData/Brontaq",
        "Copying Module Presets/Brazzle/Pellmar.bqmodpreset  ->  ~/Brontaq/PluginData/Brontaq",
        "Clearing the download quarantine flag",
        "Registering the uninstaller",
    };
    EXPECT_EQ (texts (wizard), expected);

    // The check line weighs 20 MiB. Each part's bytes are split evenly over its mock files, for
    // example vst3 55 MiB / 3 and data 206 MiB / 9. The closing lines weigh 6 and 4 MiB, and
    // 20+55+54+56+206+6+4 = 401 MiB.
    ASSERT_EQ (wizard.jobs.size(), 19u);
    EXPECT_DOUBLE_EQ (wizard.jobs[0].bytes, 20 * MiB);
    EXPECT_DOUBLE_EQ (wizard.jobs[1].bytes, 55 * MiB / 3);
    EXPECT_DOUBLE_EQ (wizard.jobs[7].bytes, 56 * MiB);
    EXPECT_DOUBLE_EQ (wizard.jobs[8].bytes, 206 * MiB / 9);
    EXPECT_DOUBLE_EQ (wizard.jobs[17].bytes, 6 * MiB);
    EXPECT_DOUBLE_EQ (wizard.jobs[18].bytes, 4 * MiB);

    EXPECT_NEAR (wizard.totalBytes, 401 * MiB, 1e-3);
    EXPECT_EQ (wizard.doneBytes, 0.0);
    EXPECT_EQ (wizard.jobIndex, 0u);
    EXPECT_EQ (wizard.jobDoneBytes, 0.0);
}

// 401 MiB at 70/30 MiB a tick is about 171.86 ticks. After 171 ticks doneBytes is 399 MiB, and the
// 172nd tick finishes the last 2 MiB.
TEST_F (SimulatedInstall, LinuxListEndsOnThe172ndTickAndGoesStraightToDone)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();

    for (int tick = 1; tick <= 171; ++tick)
    {
        wizard.timerCallback();
        ASSERT_EQ (wizard.step, InstallerComponent::Step::installing) << "tick " << tick;
        // doneBytes grows by the whole budget on each tick while lines remain.
        ASSERT_NEAR (wizard.doneBytes, tick * bytesPerTick, 1e-3) << "tick " << tick;
    }

    // The last line is still unfinished after tick 171.
    EXPECT_EQ (wizard.jobIndex, wizard.jobs.size() - 1);

    wizard.timerCallback();
    EXPECT_EQ (wizard.step, InstallerComponent::Step::done);
    EXPECT_EQ (wizard.jobIndex, wizard.jobs.size());
    EXPECT_NEAR (wizard.doneBytes, 401 * MiB, 1e-3);  // the rest of the last tick's budget is lost
}

// Each tick before the last must repaint only the content well; the last one repaints through the
// step change.
TEST_F (SimulatedInstall, TicksRepaintOnlyTheContentWellAndTheLastOneGoesThroughTheStepChange)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();
    auto& recorder = RepaintRecorder::attach (wizard);

    // The content well's rectangle in the wizard's local coordinates.
    const std::vector<juce::Rectangle<int>> well { { 210, 0, 570, 456 } };

    for (int tick = 1; tick <= 171; ++tick)
    {
        recorder.regions.clear();
        wizard.timerCallback();
        // Exactly one region per tick; a repaint of the whole component here would fail.
        ASSERT_EQ (recorder.regions, well) << "tick " << tick;
    }

    // The tick that completes the last line repaints the done page, never an installing
    // page with every line done.
    recorder.regions.clear();
    wizard.timerCallback();
    ASSERT_EQ (wizard.step, InstallerComponent::Step::done);
    EXPECT_NE (std::find (recorder.regions.begin(), recorder.regions.end(), wizard.getLocalBounds()), recorder.regions.end());
    EXPECT_EQ (std::find (recorder.regions.begin(), recorder.regions.end(), well[0]), recorder.regions.end());
}

// Checks how one tick's budget is spent across short and zero-weight lines.
TEST_F (SimulatedInstall, OneTickCompletesSeveralShortLinesAndZeroWeightLinesUseNoBudget)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();

    // The weights are replaced after startInstall. totalBytes is set to their sum so the two stay
    // consistent.
    wizard.jobs = { { "a", 0.0 }, { "b", 1 * MiB }, { "c", 0.0 }, { "d", 10 * MiB }, { "e", 1 * MiB } };
    wizard.totalBytes = 12 * MiB;

    // With a 2.33 MiB budget, a (0), b (1 MiB) and c (0) complete. The remaining 1.33 MiB goes
    // into d, so jobIndex is 3 and jobDoneBytes is the budget less 1 MiB.
    wizard.timerCallback();
    EXPECT_EQ (wizard.jobIndex, 3u);
    EXPECT_NEAR (wizard.jobDoneBytes, bytesPerTick - 1 * MiB, 1e-6);
    EXPECT_NEAR (wizard.doneBytes, bytesPerTick, 1e-6);

    // A zero-weight line right where a tick's budget runs out waits for the next tick.
    wizard.jobs = { { "exact", bytesPerTick }, { "zero", 0.0 } };
    wizard.totalBytes = bytesPerTick;
    wizard.jobIndex = 0;
    wizard.jobDoneBytes = 0.0;
    wizard.doneBytes = 0.0;

    // "exact" uses the whole budget. The zero line is reached only on the next tick, which
    // finishes the list while spending nothing.
    wizard.timerCallback();
    EXPECT_EQ (wizard.jobIndex, 1u);
    EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);

    wizard.timerCallback();
    EXPECT_EQ (wizard.jobIndex, 2u);
    EXPECT_EQ (wizard.step, InstallerComponent::Step::done);
    EXPECT_NEAR (wizard.doneBytes, bytesPerTick, 1e-6);
}

// Checks that the permission line appears once, and only when a selected part needs admin rights.
TEST_F (SimulatedInstall, PermissionLineOnlyWhenASelectedPartNeedsIt)
{
    const juce::String permission = "Waiting for permission to write to system folders";

    struct Case
    {
        plan::Os os;
        std::vector<juce::String> deselect;
        bool expected;
    };

    // The admin flags come from the plan: the macOS data part is not admin, the Windows one is,
    // and no Linux part is.
    const Case cases[] {
        { plan::Os::MacOS, {}, true },                                  // five admin parts, one line
        { plan::Os::MacOS, { "vst3", "au", "aax" }, true },              // only the application
        { plan::Os::MacOS, { "vst3", "au", "aax", "app" }, false },      // data alone needs none
        { plan::Os::Windows, { "vst3", "aax", "app" }, true },           // the Windows data part does
        { plan::Os::Linux, {}, false },
    };

    for (const auto& c : cases)
    {
        InstallerComponent wizard (c.os, nullptr, {});

        for (auto& part : wizard.parts)
            if (std::find (c.deselect.begin(), c.deselect.end(), part.id) != c.deselect.end())
                part.selected = false;

        wizard.startInstall();
        const auto lines = texts (wizard);

        SCOPED_TRACE ((int) c.os);
        // When present, the line sits right after the check line, at index 1.
        EXPECT_EQ (lines.indexOf (permission), c.expected ? 1 : -1);

        int count = 0;

        for (const auto& line : lines)
            count += line == permission ? 1 : 0;

        EXPECT_EQ (count, c.expected ? 1 : 0);

        // The permission line weighs 8 MiB.
        if (c.expected)
            EXPECT_DOUBLE_EQ (wizard.jobs[1].bytes, 8 * MiB);

        // Deselected parts have no lines; the other layouts join their folders unchanged.
        for (const auto& part : wizard.parts)
            EXPECT_EQ (lines.joinIntoString ("\n").contains ("  ->  " + part.folder), part.selected) << part.id;
    }
}

// Checks when the removal line appears, where it sits and what it weighs.
TEST_F (SimulatedInstall, OlderDataFolderOnTheRealDiskAddsTheRemovalLineInEveryLayout)
{
    const juce::String removal = "Removing the older TarselData folder";

    {
        // No older folder yet, so there is no removal line.
        InstallerComponent wizard (plan::Os::Linux, nullptr, {});
        wizard.startInstall();
        EXPECT_EQ (indexOf (wizard, removal), -1);
    }

    // A file of that name is not the folder.
    ASSERT_TRUE (home.get().getChildFile (olderData).create().wasOk());
    {
        InstallerComponent wizard (plan::Os::Linux, nullptr, {});
        wizard.startInstall();
        EXPECT_EQ (indexOf (wizard, removal), -1);
    }
    ASSERT_TRUE (home.get().getChildFile (olderData).deleteFile());

    makeOlderDataFolder();
    TempFolder testRoot;

    struct Case
    {
        plan::Os os;
        juce::File root;
        int index;
    };

    // Index 1 on Linux, right after the check line; index 2 on macOS and Windows, where the
    // permission line comes first.
    const Case cases[] {
        { plan::Os::Linux, {}, 1 },
        { plan::Os::Linux, testRoot.get(), 1 },   // looked for at its own place, not below the root
        { plan::Os::MacOS, {}, 2 },                // after the permission line
        { plan::Os::Windows, {}, 2 },
    };

    for (const auto& c : cases)
    {
        InstallerComponent wizard (c.os, nullptr, c.root);
        wizard.startInstall();

        SCOPED_TRACE ((int) c.os);
        ASSERT_EQ (indexOf (wizard, removal), c.index);
        // The removal line weighs 15 MiB.
        EXPECT_DOUBLE_EQ (wizard.jobs[(size_t) c.index].bytes, 15 * MiB);
    }

    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();
    // 401 + 15 = 416 MiB.
    EXPECT_NEAR (wizard.totalBytes, 416 * MiB, 1e-3);
}

// Step 4 is installing. Without older data, 0.45 × 401 = 180.45 MiB. The check, vst3 and lv2 lines
// sum to 20+55+54 = 129 MiB, and the app line's 56 MiB would pass the mark, so preview stops at
// the app line. With older data, 0.45 × 416 = 187.2 MiB and 144 MiB is reached.
TEST_F (SimulatedInstall, PreviewAtTheImagesFractionStopsBeforeTheApplicationLine)
{
    for (const bool olderData : { false, true })
    {
        if (olderData)
            makeOlderDataFolder();

        InstallerComponent wizard (plan::Os::Linux, nullptr, {});
        wizard.preview (4, 0.45);

        SCOPED_TRACE (olderData);
        EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);
        ASSERT_LT (wizard.jobIndex, wizard.jobs.size());
        EXPECT_EQ (wizard.jobs[wizard.jobIndex].text, "Copying Ombrix  ->  ~/.local/bin");
        EXPECT_NEAR (wizard.doneBytes, (olderData ? 144 : 129) * MiB, 1e-3);
        // Preview completes whole lines only and leaves the current line untouched.
        EXPECT_EQ (wizard.jobDoneBytes, 0.0);
        // 129/401 is 32.2 % and 144/416 is 34.6 %, shown as 32 % and 35 %.
        EXPECT_EQ (progressPercentText ((float) (wizard.doneBytes / wizard.totalBytes)),
                   olderData ? "35 %" : "32 %");
    }
}

// Covers the fractions 0 and 1, repeated previews, and the steps other than installing.
TEST_F (SimulatedInstall, PreviewEdgesAndTheOtherSteps)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});

    // A fraction of 0 leaves the list at its start.
    wizard.preview (4, 0.0);
    EXPECT_EQ (wizard.jobIndex, 0u);
    EXPECT_EQ (wizard.doneBytes, 0.0);

    // A line that ends exactly at the fraction counts as done: with 1 every line is.
    wizard.preview (4, 1.0);
    // jobIndex equal to the list size means every line is done, yet preview leaves the step on
    // installing.
    EXPECT_EQ (wizard.jobIndex, wizard.jobs.size());
    EXPECT_EQ (wizard.doneBytes, wizard.totalBytes);
    EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);

    // A second preview rebuilds the list rather than continuing it.
    wizard.preview (4, 0.45);
    EXPECT_EQ (wizard.jobs[wizard.jobIndex].text, "Copying Ombrix  ->  ~/.local/bin");

    EXPECT_FALSE (wizard.acceptToggle.getToggleState());
    // Previewing step 1 ticks the accept toggle and enables Next, as after the licence was
    // accepted.
    wizard.preview (1, 0.45);
    EXPECT_EQ (wizard.step, InstallerComponent::Step::licence);
    EXPECT_TRUE (wizard.acceptToggle.getToggleState());
    EXPECT_TRUE (wizard.nextButton.isEnabled());

    // Each step number maps straight onto the Step enum.
    for (int stepNumber : { 0, 2, 3, 5 })
    {
        wizard.preview (stepNumber, 0.45);
        EXPECT_EQ ((int) wizard.step, stepNumber);
    }

    EXPECT_TRUE (wizard.acceptToggle.getToggleState());  // stays for the later pages
}

// Checks what Stop does to a simulated install and that Install starts afresh.
TEST_F (SimulatedInstall, StopReturnsToReadyWithTheNoticeAndKeepsTheLines)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.go (InstallerComponent::Step::ready);
    wizard.startInstall();

    EXPECT_EQ (wizard.cancelButton.getButtonText(), "Stop");
    EXPECT_TRUE (wizard.cancelButton.isEnabled());

    for (int tick = 0; tick < 10; ++tick)
        wizard.timerCallback();

    const auto index = wizard.jobIndex;
    const auto done = wizard.doneBytes;

    // With no job, Stop moves straight to ready with a notice instead of an error, and leaves the
    // progress fields as they were.
    wizard.cancel();

    EXPECT_EQ (wizard.step, InstallerComponent::Step::ready);
    EXPECT_EQ (wizard.notice, "Stopped. Mock: nothing was changed.");
    EXPECT_TRUE (wizard.error.isEmpty());
    EXPECT_EQ (wizard.jobIndex, index);
    EXPECT_EQ (wizard.doneBytes, done);

    // Install again starts the list afresh.
    wizard.startInstall();
    // startInstall resets the index, the bytes and the notice.
    EXPECT_EQ (wizard.step, InstallerComponent::Step::installing);
    EXPECT_EQ (wizard.jobIndex, 0u);
    EXPECT_EQ (wizard.doneBytes, 0.0);
    EXPECT_TRUE (wizard.notice.isEmpty());
}

// Halves go to the even neighbour: 0.125 gives 12.5, shown as 12, and 0.375 gives 37.5, shown as
// 38. 0.996 rounds up to 100, while 0.0051 passes the half and gives 1 %.
TEST (ProgressPercent, RoundsHalvesToTheEvenNeighbour)
{
    const std::pair<float, const char*> cases[] {
        { 0.0f, "0 %" },     { 0.125f, "12 %" }, { 0.375f, "38 %" }, { 0.625f, "62 %" },
        { 0.875f, "88 %" },  { 0.45f, "45 %" },  { 0.994f, "99 %" }, { 0.996f, "100 %" },
        { 1.0f, "100 %" },   { 0.005f, "0 %" },  { 0.0051f, "1 %" },
    };

    for (const auto& [fraction, text] : cases)
        EXPECT_EQ (progressPercentText (fraction), juce::String (text)) << fraction;
}
}
