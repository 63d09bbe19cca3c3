// The installer's window on a real X server (Xvfb, no window manager): its size and place,
// the title bar that the program draws itself, and quitting by a real click on the close
// button and on Cancel.

#include "tests/support/InstanceLock.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XPointer.h"
#include "tests/support/XServer.h"

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <chrono>
#include <cstdlib>
#include <future>
#include <map>
#include <thread>

namespace
{
constexpr int screenWidth = 1280, screenHeight = 800;
constexpr int windowWidth = 782, windowHeight = 552;

// Window-relative places: a 1-pixel border, the 30-pixel title bar, then the 780 by 520 wizard.
constexpr int titleTop = 1, titleHeight = 30, wizardLeft = 1, wizardTop = 31;
const juce::Point<int> closeCentre { 1 + 780 - 36 + 18, titleTop + 15 };     // buttons 36 by 30
const juce::Point<int> minimiseCentre { closeCentre.x - 36, closeCentre.y };
const juce::Rectangle<int> cancelButton { wizardLeft + 454, wizardTop + 470, 90, 36 };
const juce::Rectangle<int> backButton { wizardLeft + 552, wizardTop + 470, 90, 36 };
const juce::Rectangle<int> nextButton { wizardLeft + 650, wizardTop + 470, 110, 36 };
const juce::Point<int> acceptToggle { wizardLeft + 260, wizardTop + 416 };

/** The suite's display: a fresh Xvfb with the screen the checks below measure against. */
XServer* server = nullptr;

// The process runner takes a path, not a name to look up.
std::string onPath (const std::string& name)
{
    const auto* path = std::getenv ("PATH");
    for (const auto& folder : juce::StringArray::fromTokens (path != nullptr ? path : "/usr/bin:/bin", ":", {}))
    {
        const juce::File candidate (juce::File (folder).getChildFile (name));
        if (folder.startsWithChar ('/') && candidate.existsAsFile())
            return candidate.getFullPathName().toStdString();
    }
    return name;
}

struct WindowInfo
{
    juce::String id;
    juce::Rectangle<int> bounds;
    bool overrideRedirect = false;
};

/** A running installer with its window, in fresh home and temporary folders. */
class RunningInstaller
{
public:
    explicit RunningInstaller (const std::string& display)
        : pointer (display),
          environment { { "DISPLAY", display },
                        { "HOME", home.get().getFullPathName().toStdString() },
                        { "TMPDIR", tmp.get().getFullPathName().toStdString() } }
    {
        finished = std::async (std::launch::async, [this]
        {
            return runProcess ({ installerPath(), "--mock" }, environment, 30.0);
        });
    }

    ~RunningInstaller()
    {
        // A test that failed before quitting: ask the window to go, else the timeout ends it.
        if (finished.valid() && finished.wait_for (std::chrono::seconds (0)) != std::future_status::ready)
        {
            if (window.id.isNotEmpty())
            {
                pointer.click (window.bounds.getPosition() + closeCentre);
                pointer.waitUntil ([this] { return finished.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 10.0);
            }
            finished.wait();
        }
    }

    /** Runs an X tool found on the PATH against the test's display. */
    ProcessResult tool (std::vector<std::string> argv, double timeoutSeconds = 20.0) const
    {
        argv[0] = onPath (argv[0]);
        return runProcess (argv, { { "DISPLAY", environment.at ("DISPLAY") } }, timeoutSeconds);
    }

    /** Waits up to ten seconds for the window titled "Ombrix Installer" to be mapped. */
    bool findWindow()
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (15);
        while (std::chrono::steady_clock::now() < deadline)
        {
            if (finished.wait_for (std::chrono::seconds (0)) == std::future_status::ready)
            {
                const auto early = finished.get();
                endedSilently = ::endedSilently (early);
                lastSearch = "the installer ended first, code " + std::to_string (early.exitCode)
                             + ", output: " + early.out + early.err;
                return false;
            }
            // The top-level windows, one line each: 0x200006 "Ombrix Installer": (...) ...
            // A query that hangs (seen with xdotool's search while windows come and go) is
            // cut short and tried again.
            const auto children = tool ({ "xwininfo", "-root", "-children" }, 3.0);
            lastSearch = children.out + children.err + (children.timedOut ? " (timed out)" : "");
            for (const auto& line : juce::StringArray::fromLines (children.out))
            {
                if (! line.contains ("\"Ombrix Installer\":"))
                    continue;
                const auto id = line.trim().upToFirstOccurrenceOf (" ", false, false);
                const auto info = tool ({ "xwininfo", "-id", id.toStdString() }, 3.0);
                if (info.exitCode == 0 && readWindow (info.out))
                    return true;
            }
            std::this_thread::sleep_for (std::chrono::milliseconds (100));
        }
        return false;
    }

    /** The screen as it is now; the window has had a moment to paint. */
    juce::Image screenshot() const
    {
        const auto file = tmp.get().getChildFile ("screen.png");
        const auto shot = tool ({ "import", "-window", "root", file.getFullPathName().toStdString() });
        EXPECT_EQ (shot.exitCode, 0) << shot.err;
        return juce::ImageFileFormat::loadFrom (file);
    }

    /** A click at a place in the window; what it does is for the caller to wait for. */
    void click (juce::Point<int> windowRelative)
    {
        EXPECT_TRUE (pointer.click (window.bounds.getPosition() + windowRelative)) << "xdotool could not click";
        clickedAt = std::chrono::steady_clock::now();
    }

    /** Waits for the installer to end; also how long it took after the last click. */
    ProcessResult waitForExit (double& secondsAfterClick)
    {
        pointer.waitUntil ([this] { return finished.wait_for (std::chrono::seconds (0)) == std::future_status::ready; }, 40.0);
        auto result = finished.get();
        secondsAfterClick = std::chrono::duration<double> (std::chrono::steady_clock::now() - clickedAt).count();
        return result;
    }

    WindowInfo window;
    XPointer pointer;            /**< its clicks, and the wiggle while waiting for their effect */
    std::string lastSearch;      /**< what the last search printed, for a failure message */
    bool endedSilently = false;  /**< gone at once with code 0: another copy held the lock */

private:
    // Reads the window's id, place, size and state from xwininfo's report; true when it
    // is mapped and has a size.
    bool readWindow (const std::string& report)
    {
        const juce::String info (report);
        auto field = [&info] (const char* name)
        {
            return info.fromFirstOccurrenceOf (name, false, false).upToFirstOccurrenceOf ("\n", false, false).trim();
        };
        window.id = field ("Window id:").upToFirstOccurrenceOf (" ", false, false);
        window.bounds = { field ("Absolute upper-left X:").getIntValue(), field ("Absolute upper-left Y:").getIntValue(),
                          field ("Width:").getIntValue(), field ("Height:").getIntValue() };
        window.overrideRedirect = field ("Override Redirect State:") == "yes";
        return field ("Map State:") == "IsViewable" && window.id.isNotEmpty() && ! window.bounds.isEmpty();
    }

    TempFolder home { "ombrix-window-home" }, tmp { "ombrix-window-tmp" };
    std::map<std::string, std::string> environment;
    std::future<ProcessResult> finished;
    std::chrono::steady_clock::time_point clickedAt = std::chrono::steady_clock::now();
};

::testing::AssertionResult near (juce::Colour actual, juce::Colour expected, int tolerance)
{
    if (std::abs ((int) actual.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) actual.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) actual.getBlue() - (int) expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual.toDisplayString (false) << " is not near "
                                         << expected.toDisplayString (false);
}

// The program is single-instance across the machine: a copy started while another one runs
// (another test run, say) ends at once with code 0 and no output. Each start waits for the
// lock to be free, and a start that ended that way is tried again for up to two minutes.
std::unique_ptr<RunningInstaller> startWithWindow (const std::string& display, std::string& failure)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes (2);
    while (std::chrono::steady_clock::now() < deadline)
    {
        if (! waitForFreeInstanceLock (120.0))
        {
            failure = "another installer held the lock for two minutes";
            break;
        }
        auto installer = std::make_unique<RunningInstaller> (display);
        if (installer->findWindow())
            return installer;
        failure = installer->lastSearch;
        if (! installer->endedSilently)
            break;
        std::this_thread::sleep_for (std::chrono::milliseconds (500));
    }
    return {};
}

void expectQuietExit (const ProcessResult& result, double secondsAfterClick)
{
    EXPECT_FALSE (result.timedOut);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_LT (secondsAfterClick, 5.0);
    EXPECT_EQ (result.err, "");  // no assertion, leak report or X error
    EXPECT_EQ (result.out, "");
}

class WindowTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        XServerOptions options;
        options.width = screenWidth;
        options.height = screenHeight;
        server = new XServer (options);
    }
    static void TearDownTestSuite() { delete server; server = nullptr; }

    void SetUp() override
    {
        ASSERT_TRUE (server->started()) << "Xvfb did not start";
    }
};
} // namespace

//==============================================================================
TEST_F (WindowTest, OwnTitleBarAndCloseButtonQuits)
{
    std::string failure;
    auto running = startWithWindow (server->display(), failure);
    ASSERT_NE (running, nullptr) << "no window appeared on " << server->display() << ": " << failure;
    auto& installer = *running;

    // 782 by 552, centred on the screen, an ordinary top-level window.
    const auto bounds = installer.window.bounds;
    EXPECT_EQ (bounds.getWidth(), windowWidth);
    EXPECT_EQ (bounds.getHeight(), windowHeight);
    EXPECT_EQ (bounds.getX(), (screenWidth - windowWidth) / 2);
    EXPECT_EQ (bounds.getY(), (screenHeight - windowHeight) / 2);
    EXPECT_FALSE (installer.window.overrideRedirect);

    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto screen = installer.screenshot();
    ASSERT_TRUE (screen.isValid());
    ASSERT_EQ (screen.getWidth(), screenWidth);
    auto at = [&] (int x, int y) { return screen.getPixelAt (bounds.getX() + x, bounds.getY() + y); };

    // No native frame: the program's title bar fills the top 30 rows inside the border, a
    // dark gradient ending in a black line, with the wizard right below it.
    for (int x : { 10, 200, 600 })
    {
        EXPECT_TRUE (near (at (x, titleTop), juce::Colour (0xff202323), 2)) << x;
        EXPECT_TRUE (near (at (x, titleTop + 14), juce::Colour (0xff1e2121), 2)) << x;
        EXPECT_TRUE (near (at (x, titleTop + titleHeight - 2), juce::Colour (0xff1b1e1e), 2)) << x;
        EXPECT_TRUE (near (at (x, titleTop + titleHeight - 1), juce::Colours::black, 0)) << x;
    }
    EXPECT_TRUE (near (at (10, wizardTop), juce::Colour (0xff181a1a), 1));  // the rail
    EXPECT_TRUE (near (at (0, 15), juce::Colour (0xff181a1a), 1));          // border: window background

    // The title in capitals, centred over the whole bar, in the active window's colour
    // (look::text2; an inactive window's look::text3 is darker): its most covered pixel
    // shows the colour itself.
    juce::Rectangle<int> title;
    juce::Colour brightest = at (10, titleTop + 14);
    for (int y = titleTop; y < titleTop + titleHeight - 1; ++y)
        for (int x = 1; x < 700; ++x)
        {
            if (at (x, y).getGreen() > 0x50)
                title = title.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : title.getUnion ({ x, y, 1, 1 });
            if (at (x, y).getBrightness() > brightest.getBrightness())
                brightest = at (x, y);
        }
    EXPECT_NEAR (title.getCentreX(), windowWidth / 2, 3);
    EXPECT_NEAR (title.getCentreY(), titleTop + titleHeight / 2, 3);
    EXPECT_TRUE (near (brightest, juce::Colour (0xff9a958d), 6));

    // The close cross centred in the last 36 pixels of the bar, the minimise bar left of it,
    // both idle grey; the bar shows between the arms and around the glyphs.
    const juce::Colour idleGlyph (0xff6b6660);
    const juce::Colour bar (0xff1e2121);
    EXPECT_TRUE (near (at (closeCentre.x - 1, closeCentre.y - 1), idleGlyph, 24));
    EXPECT_TRUE (near (at (closeCentre.x - 5, closeCentre.y - 5), idleGlyph, 40));  // arm ends
    EXPECT_TRUE (near (at (closeCentre.x + 4, closeCentre.y - 5), idleGlyph, 40));
    EXPECT_TRUE (near (at (closeCentre.x, closeCentre.y - 5), bar, 4));
    EXPECT_TRUE (near (at (closeCentre.x - 9, closeCentre.y), bar, 4));
    EXPECT_TRUE (near (at (closeCentre.x + 9, closeCentre.y), bar, 4));
    EXPECT_GT (at (minimiseCentre.x, minimiseCentre.y).getGreen(), 0x40);
    EXPECT_GT (at (minimiseCentre.x, minimiseCentre.y - 1).getGreen(), 0x40);
    EXPECT_TRUE (near (at (minimiseCentre.x, minimiseCentre.y - 4), bar, 4));
    EXPECT_TRUE (near (at (minimiseCentre.x, minimiseCentre.y + 3), bar, 4));
    // No maximise button: the bar is empty left of minimise.
    for (int dx = -22; dx <= 22; dx += 2)
        EXPECT_TRUE (near (at (minimiseCentre.x - 36 + dx, minimiseCentre.y), bar, 4)) << dx;

    installer.click (closeCentre);
    double seconds = 0;
    const auto result = installer.waitForExit (seconds);
    expectQuietExit (result, seconds);
}

TEST_F (WindowTest, CancelOnTheWelcomePageQuits)
{
    std::string failure;
    auto running = startWithWindow (server->display(), failure);
    ASSERT_NE (running, nullptr) << "no window appeared on " << server->display() << ": " << failure;
    auto& installer = *running;

    // Cancel is where it should be: its outline on the left edge, its fill inside.
    std::this_thread::sleep_for (std::chrono::milliseconds (500));
    const auto screen = installer.screenshot();
    ASSERT_TRUE (screen.isValid());
    const auto origin = installer.window.bounds.getPosition();
    const auto edge = screen.getPixelAt (origin.x + cancelButton.getX(), origin.y + cancelButton.getCentreY());
    const auto fill = screen.getPixelAt (origin.x + cancelButton.getX() + 4, origin.y + cancelButton.getCentreY());
    EXPECT_TRUE (near (edge, juce::Colour (0xff343937), 2));
    EXPECT_TRUE (near (fill, juce::Colour (0xff232626), 2));

    installer.click (cancelButton.getCentre());
    double seconds = 0;
    const auto result = installer.waitForExit (seconds);
    expectQuietExit (result, seconds);
}

TEST_F (WindowTest, CloseWhileTheSimulatedInstallRunsQuits)
{
    std::string failure;
    auto running = startWithWindow (server->display(), failure);
    ASSERT_NE (running, nullptr) << "no window appeared on " << server->display() << ": " << failure;
    auto& installer = *running;
    std::this_thread::sleep_for (std::chrono::milliseconds (300));

    // Welcome, licence (accepted), components, ready, Install.
    installer.click (nextButton.getCentre());
    installer.click (acceptToggle);
    installer.click (nextButton.getCentre());
    installer.click (nextButton.getCentre());
    installer.click (nextButton.getCentre());

    // Installing: Back and Next are gone from the button bar, Stop stands in Cancel's place.
    const auto origin = installer.window.bounds.getPosition();
    const juce::Colour panel (0xff181a1a);
    juce::Image screen;
    auto at = [&] (int x, int y) { return screen.getPixelAt (origin.x + x, origin.y + y); };
    installer.pointer.waitUntil ([&]
    {
        screen = installer.screenshot();
        return screen.isValid() && near (at (nextButton.getX(), nextButton.getCentreY()), panel, 1);
    });
    ASSERT_TRUE (screen.isValid());
    EXPECT_TRUE (near (at (backButton.getX(), backButton.getCentreY()), panel, 1));
    EXPECT_TRUE (near (at (nextButton.getX(), nextButton.getCentreY()), panel, 1));
    EXPECT_TRUE (near (at (nextButton.getRight() - 1, nextButton.getCentreY()), panel, 1));
    EXPECT_TRUE (near (at (cancelButton.getX(), cancelButton.getCentreY()), juce::Colour (0xff343937), 2));

    installer.click (closeCentre);
    double seconds = 0;
    const auto result = installer.waitForExit (seconds);
    expectQuietExit (result, seconds);
}
