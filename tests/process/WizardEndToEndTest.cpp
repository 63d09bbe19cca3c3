#include "tests/support/BackgroundProcess.h"
#include "tests/support/Fixtures.h"
#include "tests/support/InstanceLock.h"
#include "tests/support/Process.h"
#include "tests/support/RecordingApplication.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XPointer.h"
#include "tests/support/XServer.h"
#include "wizard/LookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>
#include <unistd.h>

// The wizard in a real X server, driven by real clicks: a real install of a small packed
// product below a test root, Open on its done page, and Stop during a simulated one. Screenshots of each run are
// kept in the build folder (e2e-shots/) for a person to look at.

namespace
{
const juce::Rectangle<int> nextButton { 650, 470, 110, 36 };
const juce::Rectangle<int> cancelButton { 454, 470, 90, 36 };
const juce::Rectangle<int> openButton { 462, 470, 180, 36 };
const juce::Rectangle<int> acceptToggle { 242, 404, 506, 24 };

/** Where the wizard lies inside the window: under the 30-px title bar, inside the border. */
constexpr int wizardX = 1, wizardY = 31;

juce::File buildFolder() { return juce::File (installerPath()).getParentDirectory(); }

bool near (juce::Colour a, juce::Colour b, int tolerance = 28)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** One installer with its window, and what a person does with it. */
class Session
{
public:
    /** homePrefix: how the fresh home folder's name begins. */
    Session (const XServer& x, std::vector<std::string> arguments, const juce::String& shotPrefix,
             const juce::String& homePrefix = "ombrix-home")
        : home (homePrefix), display (x.display()), pointer (display), prefix (shotPrefix)
    {
        shots.createDirectory();

        // The installer's output goes to files, so that the test can read what it printed,
        // and it runs in a working folder of its own (files/work), where the test sees
        // anything it writes there.
        EXPECT_TRUE (workingFolder().createDirectory().wasOk());
        argv = { "/bin/sh", "-c", "cd \"$WORK_FOLDER\" && exec \"$0\" \"$@\" >\"$OUT_FILE\" 2>\"$ERR_FILE\"", installerPath() };
        argv.insert (argv.end(), arguments.begin(), arguments.end());
    }

    /** Starts the installer and finds its window; false when no window appeared. A copy
        started elsewhere on the machine just before this one makes it exit at once and
        silently (the lock is machine-wide): then it is started again.
    */
    bool start()
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + 180000.0;

        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            if (! waitForFreeInstanceLock (120.0))
                return false;

            process = std::make_unique<BackgroundProcess> (argv, std::map<std::string, std::string> {
                { "DISPLAY", display },
                { "HOME", home.get().getFullPathName().toStdString() },
                { "TMPDIR", temp.get().getFullPathName().toStdString() },
                { "WORK_FOLDER", workingFolder().getFullPathName().toStdString() },
                { "OUT_FILE", (files / "out").getFullPathName().toStdString() },
                { "ERR_FILE", (files / "err").getFullPathName().toStdString() } });

            if (waitForWindow())
                return true;

            if (process->running() || errors().isNotEmpty() || output().isNotEmpty())
                return false;
        }

        return false;
    }

    /** Finds the window and its position once it is mapped; false when it did not appear.
        The window exists, at its size, in the top-left corner before it is placed and
        mapped, so a window that is not yet viewable does not count.
    */
    bool waitForWindow()
    {
        for (int i = 0; i < 200 && process->running(); ++i)
        {
            // The top-level windows, one line each: 0x200006 "Ombrix Installer": (...) ...
            // (xdotool's search has been seen to hang while windows come and go.)
            const auto children = runProcess ({ "/usr/bin/xwininfo", "-root", "-children" }, { { "DISPLAY", display } }, 3.0);

            for (const auto& line : juce::StringArray::fromLines (children.out))
            {
                if (! line.contains ("\"Ombrix Installer\":"))
                    continue;

                const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
                const juce::String info (runProcess ({ "/usr/bin/xwininfo", "-id", id.toStdString() }, { { "DISPLAY", display } }, 3.0).out);
                auto field = [&info] (const char* name)
                {
                    return info.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
                };

                if (field ("Map State:") == "IsViewable" && field ("Width:") == "782" && field ("Height:") == "552")
                {
                    origin = { field ("Absolute upper-left X:").getIntValue() + wizardX,
                               field ("Absolute upper-left Y:").getIntValue() + wizardY };
                    return true;
                }
            }

            juce::Thread::sleep (50);
        }

        return false;
    }

    /** A click in the middle of a rectangle of the wizard. What it does is for the caller
        to wait for (waitFor, waitForExit), and those waits keep the pointer wiggling.
    */
    void click (juce::Rectangle<int> wizardArea)
    {
        EXPECT_TRUE (pointer.click (origin + wizardArea.getCentre())) << "xdotool could not click";
    }

    /** The wizard's pixels as they are on the screen now, also kept in the shots folder. */
    juce::Image screenshot (const juce::String& name)
    {
        const auto file = shots.getChildFile (prefix + "-" + name + ".png");
        file.deleteFile();
        runProcess ({ "/usr/bin/import", "-display", display, "-window", "root", "png:" + file.getFullPathName().toStdString() }, {}, 20.0);

        juce::FileInputStream in (file);
        const auto screen = in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
        return screen.isValid() ? screen.getClippedImage ({ origin.x, origin.y, 780, 520 }) : juce::Image();
    }

    /** The rail's current step (0 to 4: its circle is an amber outline, not a filled
        circle), or -1 when none can be seen.
    */
    static int currentRailRow (const juce::Image& wizard)
    {
        for (int row = 0; row < 5; ++row)
        {
            int amber = 0, filled = 0;

            for (int y = 152 + 34 * row; y < 170 + 34 * row; ++y)
            {
                for (int x = 24; x < 42; ++x)
                {
                    amber += near (wizard.getPixelAt (x, y), look::amber) ? 1 : 0;
                    filled += near (wizard.getPixelAt (x, y), look::amberDim, 12) ? 1 : 0;
                }
            }

            if (amber > 8 && filled < 40)
                return row;
        }

        return -1;
    }

    /** Takes screenshots until the predicate holds, up to the timeout; the last one is kept. */
    template <typename Predicate>
    juce::Image waitFor (const juce::String& name, Predicate&& predicate, double seconds = 20.0)
    {
        juce::Image image;
        pointer.waitUntil ([&]
        {
            image = screenshot (name);
            return image.isValid() && predicate (image);
        }, seconds);

        return image;
    }

    juce::Image waitForRailRow (const juce::String& name, int row, double seconds = 20.0)
    {
        return waitFor (name, [row] (const juce::Image& i) { return currentRailRow (i) == row; }, seconds);
    }

    /** Waits for the process to end on its own; false when it did not within the time. */
    bool waitForExit (double seconds = 20.0)
    {
        return pointer.waitUntil ([this] { return ! process->running(); }, seconds);
    }

    juce::String errors() const { return (files / "err").loadFileAsString(); }
    juce::String output() const { return (files / "out").loadFileAsString(); }
    juce::File log() const { return home.get().getChildFile (".cache/Ombrix Installer.log"); }
    juce::File workingFolder() const { return files / "work"; }

    TempFolder home;
    TempFolder temp { "ombrix-tmp" };
    TempFolder files { "ombrix-e2e" };

private:
    std::string display;
    XPointer pointer;
    juce::String prefix;
    std::vector<std::string> argv;
    juce::File shots = buildFolder().getChildFile ("e2e-shots");
    juce::Point<int> origin;
    std::unique_ptr<BackgroundProcess> process;
};

/** Every file, folder and link below a folder, as relative paths with a kind mark, and each
    file's bytes; links are not followed.
*/
std::map<juce::String, std::string> treeOf (const juce::File& root)
{
    std::map<juce::String, std::string> tree;

    for (const auto& entry : juce::RangedDirectoryIterator (root, true, "*", juce::File::findFilesAndDirectories, juce::File::FollowSymlinks::no))
    {
        const auto& f = entry.getFile();
        const auto path = f.getRelativePathFrom (root);

        if (f.isSymbolicLink())
            tree[path] = "link -> " + f.getLinkedTarget().getFullPathName().toStdString();
        else if (f.isDirectory())
            tree[path + "/"] = "";
        else
            tree[path] = fixtures::readBytes (f) + (access (f.getFullPathName().toRawUTF8(), X_OK) == 0 ? "\n[exec]" : "");
    }

    return tree;
}

TEST (WizardEndToEnd, RealInstallBelowATestRootByClicks)
{
    XServer x;
    ASSERT_TRUE (x.started()) << "no X server could be started";

    fixtures::PackedProduct product;
    ASSERT_EQ (product.error, "");
    TempFolder root { "ombrix-root" };

    // A home folder whose name a shell would read as three commands, with the application
    // already at its own place there: Open on the done page starts that one.
    Session session (x, { "--embedded", product.installer.getFullPathName().toStdString(),
                          "--dest-root", root.get().getFullPathName().toStdString() }, "real",
                     "ombrix home;id>pwned.txt;q");
    const auto application = session.home / ".local/bin/Ombrix";
    ASSERT_TRUE (placeRecordingApplication (application));
    ASSERT_TRUE (session.start()) << session.errors();

    EXPECT_EQ (Session::currentRailRow (session.waitForRailRow ("1-welcome", 0)), 0);
    session.click (nextButton);
    EXPECT_EQ (Session::currentRailRow (session.waitForRailRow ("2-licence", 1)), 1);
    session.click (acceptToggle.withWidth (24));
    session.click (nextButton);
    EXPECT_EQ (Session::currentRailRow (session.waitForRailRow ("3-components", 2)), 2);
    session.click (nextButton);
    EXPECT_EQ (Session::currentRailRow (session.waitForRailRow ("4-ready", 3)), 3);
    session.click (nextButton);  // Install

    const auto done = session.waitForRailRow ("6-done", 4, 60.0);
    ASSERT_EQ (Session::currentRailRow (done), 4) << session.errors();

    // The done page: its mark, one bullet per part and the test-install footer.
    EXPECT_TRUE (near (done.getPixelAt (274, 41), look::signal));
    EXPECT_TRUE (near (done.getPixelAt (279, 68), look::signal));

    for (int row = 0; row < 5; ++row)
        EXPECT_EQ (near (done.getPixelAt (248, 161 + 24 * row), look::signal), row < 4) << row;

    int footer = 0;

    for (int y = 258; y < 278; ++y)
        for (int px = 242; px < 748; ++px)
            footer += near (done.getPixelAt (px, y), look::warn) ? 1 : 0;

    EXPECT_GT (footer, 20);

    // Exactly the staging tree landed, each part at its folder below the root.
    const auto homeBelowRoot = root.get().getChildFile (session.home.get().getFullPathName().trimCharactersAtStart ("/"));
    const std::pair<const char*, const char*> places[] {
        { "vst3", ".vst3" }, { "lv2", ".lv2" }, { "app", ".local/bin" }, { "data", "Brontaq/PluginData/Brontaq" },
    };

    std::map<juce::String, std::string> expected;
    std::map<juce::String, std::string> landed;

    for (const auto& [id, folder] : places)
    {
        for (const auto& [path, bytes] : treeOf (product.staging.getChildFile (id)))
            expected[juce::String (folder) + "/" + path] = bytes;

        for (const auto& [path, bytes] : treeOf (homeBelowRoot.getChildFile (folder)))
            landed[juce::String (folder) + "/" + path] = bytes;
    }

    EXPECT_EQ (landed, expected);

    // Nothing outside those folders: the root holds the home path alone, the real home
    // holds nothing but the log, and the temporary folder is gone.
    int entriesBelowRoot = 0;

    for (const auto& entry : juce::RangedDirectoryIterator (root.get(), true, "*", juce::File::findFilesAndDirectories))
        entriesBelowRoot += entry.getFile().isAChildOf (homeBelowRoot) || homeBelowRoot.isAChildOf (entry.getFile())
                                || entry.getFile() == homeBelowRoot ? 0 : 1;

    EXPECT_EQ (entriesBelowRoot, 0);
    EXPECT_FALSE (session.home.get().getChildFile (".vst3").exists());
    EXPECT_EQ (session.temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    const auto lines = juce::StringArray::fromLines (session.log().loadFileAsString().trimEnd());
    ASSERT_EQ (lines.size(), 6) << session.log().loadFileAsString();
    EXPECT_TRUE (lines[0].startsWith ("Ombrix installer 1.0.0 - "));
    EXPECT_EQ (lines[4], "install " + homeBelowRoot.getChildFile ("Brontaq/PluginData/Brontaq/OmbrixData").getFullPathName());
    EXPECT_EQ (lines[5], "done");

    // Open starts the application at its own path, not the copy below the test root, with
    // that path as its only argument, and nothing else runs.
    session.click (openButton);
    Started started;
    EXPECT_TRUE (waitForStart (application.getParentDirectory(), started, 20.0)) << "the application did not start";
    EXPECT_EQ (started.argv, std::vector<std::string> { application.getFullPathName().toStdString() });
    EXPECT_EQ (session.workingFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (application.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 5);

    // Close quits at once, saying nothing.
    session.click (nextButton);
    EXPECT_TRUE (session.waitForExit());
    EXPECT_EQ (session.errors(), "");
    EXPECT_EQ (session.output(), "");
}

TEST (WizardEndToEnd, StopDuringTheSimulatedInstallShowsTheNotice)
{
    XServer x;
    ASSERT_TRUE (x.started()) << "no X server could be started";

    Session session (x, { "--mock" }, "mock-stop");
    ASSERT_TRUE (session.start()) << session.errors();

    session.click (nextButton);
    session.click (acceptToggle.withWidth (24));
    session.click (nextButton);
    session.click (nextButton);
    const auto ready = session.waitForRailRow ("4-ready", 3);
    ASSERT_EQ (Session::currentRailRow (ready), 3);

    // The notice line left of the buttons: empty before; after Stop, text whose brightest
    // pixels are look::text3.
    const juce::Rectangle<int> noticeLine { 232, 460, 216, 56 };
    const auto bar = ready.getPixelAt (noticeLine.getX(), noticeLine.getY());
    auto noticePixels = [&] (const juce::Image& image)
    {
        int count = 0;

        for (int y = noticeLine.getY(); y < noticeLine.getBottom(); ++y)
            for (int px = noticeLine.getX(); px < noticeLine.getRight(); ++px)
                count += image.getPixelAt (px, y).getBrightness() > bar.getBrightness() + 0.08f ? 1 : 0;

        return count;
    };
    auto brightest = [&] (const juce::Image& image)
    {
        juce::Colour best = bar;

        for (int y = noticeLine.getY(); y < noticeLine.getBottom(); ++y)
            for (int px = noticeLine.getX(); px < noticeLine.getRight(); ++px)
                if (image.getPixelAt (px, y).getBrightness() > best.getBrightness())
                    best = image.getPixelAt (px, y);

        return best;
    };

    EXPECT_EQ (noticePixels (ready), 0);

    session.click (nextButton);    // Install
    session.click (cancelButton);  // Stop, at once

    const auto stopped = session.waitFor ("5-stopped", [&] (const juce::Image& i) { return noticePixels (i) > 100; });
    EXPECT_GT (noticePixels (stopped), 100);
    EXPECT_TRUE (near (brightest (stopped), look::text3, 16)) << brightest (stopped).toString();
    EXPECT_EQ (Session::currentRailRow (stopped), 3);

    // The simulation has stopped for good: no done page comes later.
    juce::Thread::sleep (7000);
    const auto later = session.screenshot ("6-still-ready");
    EXPECT_EQ (Session::currentRailRow (later), 3);
    EXPECT_GT (noticePixels (later), 100);
    EXPECT_FALSE (session.log().exists());

    session.click (cancelButton);  // Cancel on the ready page quits
    EXPECT_TRUE (session.waitForExit());
    EXPECT_EQ (session.errors(), "");
}
}
