#include "tests/support/Fixtures.h"
#include "tests/support/InstanceLock.h"
#include "tests/support/Process.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/support/TempFolder.h"
#include "tests/support/XServer.h"
#include "wizard/LookAndFeel.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

// --shots: the six page images of the simulated wizard, written without a display.
//
// The images are made with no display reachable. DISPLAY is not simply unset: the framework
// then tries ":0.0", where other suites on this machine start and stop their own servers, and
// a server that goes away under a connected client ends that client with exit code 1.

namespace
{
/** A display that no server answers. */
const std::string noDisplay = ":1999";

const char* const names[] { "1-welcome", "2-licence", "3-components", "4-ready", "5-installing", "6-done" };

struct Shots
{
    TempFolder home { "ombrix-home" };
    TempFolder temp { "ombrix-tmp" };
    TempFolder out { "ombrix-shots" };
    std::string display = noDisplay;
    juce::File givenHome;   // HOME instead of home, when set

    ProcessResult run (std::vector<std::string> extra = {})
    {
        std::vector<std::string> argv { installerPath(), "--shots", out.get().getFullPathName().toStdString() };
        argv.insert (argv.end(), extra.begin(), extra.end());
        return runWhenFree (argv, out.get());
    }

    ProcessResult runWhenFree (const std::vector<std::string>& argv, const juce::File& folder)
    {
        // Writing the images is silent too: a silent run counts as a second copy's only
        // when it left no fresh last image.
        const auto start = juce::Time::getCurrentTime() - juce::RelativeTime::seconds (1);
        const auto last = folder.getChildFile ("6-done.png");

        const auto homeFolder = givenHome == juce::File() ? home.get() : givenHome;

        return runWhenLockIsFree (argv, { { "HOME", homeFolder.getFullPathName().toStdString() },
                                          { "TMPDIR", temp.get().getFullPathName().toStdString() },
                                          { "DISPLAY", display } },
                                  60.0, {}, [&] (const ProcessResult& result)
                                  {
                                      return endedSilently (result)
                                          && ! (last.existsAsFile() && last.getLastModificationTime() >= start);
                                  }, 20);
    }

    juce::Image image (const char* name) const
    {
        juce::FileInputStream in (out / (juce::String (name) + ".png"));
        return in.openedOk() ? juce::PNGImageFormat().decodeImage (in) : juce::Image();
    }
};

bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** A pixel of an image at twice the wizard's size, by the wizard's logical coordinates. */
juce::Colour at (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x * 2), juce::roundToInt (y * 2));
}

int countNear (const juce::Image& image, juce::Rectangle<int> logical, juce::Colour colour)
{
    int count = 0;

    for (int y = logical.getY() * 2; y < logical.getBottom() * 2; ++y)
        for (int x = logical.getX() * 2; x < logical.getRight() * 2; ++x)
            count += near (image.getPixelAt (x, y), colour) ? 1 : 0;

    return count;
}

/** The right end of the amber fill along the bar's middle row, in logical pixels. */
float fillEnd (const juce::Image& image)
{
    int last = -1;

    for (int x = 242 * 2; x < 748 * 2; ++x)
        if (near (image.getPixelAt (x, 132 * 2), look::amber, 40))
            last = x;

    return last < 0 ? 0.0f : (float) (last + 1) / 2.0f;
}

/** The installing page's counter row ("8 / 19 steps   129.0 MB of 401.0 MB"), in logical pixels. */
const juce::Rectangle<int> counterRow { 242, 178, 506, 18 };

/** How many pixels of the counter row of an installing image differ from the given text drawn
    there as the page draws it (look::text3 in the monospaced face on the content well).
*/
int counterDifference (const juce::Image& page, const juce::String& text)
{
    juce::Image expected (juce::Image::ARGB, counterRow.getWidth() * 2, counterRow.getHeight() * 2, true);
    {
        juce::Graphics g (expected);
        g.fillAll (look::well);
        g.addTransform (juce::AffineTransform::scale (2.0f));
        g.setColour (look::text3);
        g.setFont (juce::Font (juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain));
        g.drawText (text, counterRow.withZeroOrigin(), juce::Justification::centredLeft, false);
    }

    int differing = 0;

    for (int y = 0; y < expected.getHeight(); ++y)
        for (int x = 0; x < expected.getWidth(); ++x)
            differing += near (expected.getPixelAt (x, y), page.getPixelAt (counterRow.getX() * 2 + x, counterRow.getY() * 2 + y), 8) ? 0 : 1;

    return differing;
}

void expectSixImages (const Shots& shots, const ProcessResult& result)
{
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out, "");
    EXPECT_EQ (result.err, "");

    for (const auto* name : names)
    {
        const auto image = shots.image (name);
        ASSERT_TRUE (image.isValid()) << name;
        EXPECT_EQ (image.getWidth(), 1560) << name;
        EXPECT_EQ (image.getHeight(), 1040) << name;
    }

    EXPECT_EQ (shots.out.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 6);
}

TEST (Shots, SixImagesWithoutADisplay)
{
    Shots shots;
    const auto result = shots.run();
    expectSixImages (shots, result);

    // Nothing else is written: no log, nothing below the fresh home but the framework's lock.
    EXPECT_FALSE (shots.home.get().getChildFile (".cache/Ombrix Installer.log").exists());
    EXPECT_EQ (shots.temp.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    // The installing image: the application's line is current after 129 of 401 MiB (32 %).
    const auto installing = shots.image ("5-installing");
    EXPECT_NEAR (fillEnd (installing), 244.0 + 502.0 * 129.0 / 401.0, 1.0);
    EXPECT_TRUE (near (at (installing, 740, 132), look::panel));
    EXPECT_GT (countNear (installing, { 688, 150, 60, 20 }, look::text), 10);   // the percentage
    EXPECT_GT (countNear (installing, { 242, 150, 446, 20 }, look::text2), 20); // the status line

    // The done image: the mark in look::signal, four bullets, the mock footer in look::warn.
    const auto done = shots.image ("6-done");
    EXPECT_TRUE (near (at (done, 274, 41), look::signal));
    EXPECT_TRUE (near (at (done, 279.5f, 68), look::signal));

    for (int row = 0; row < 5; ++row)
        EXPECT_EQ (near (at (done, 248.5f, 162.0f + 24 * row), look::signal), row < 4) << row;

    EXPECT_GT (countNear (done, { 242, 258, 506, 20 }, look::warn), 20);

    // The pages differ from each other.
    for (int i = 1; i < 6; ++i)
    {
        const auto a = shots.image (names[i - 1]);
        const auto b = shots.image (names[i]);
        int differing = 0;

        for (int y = 0; y < 1040; y += 8)
            for (int x = 0; x < 1560; x += 8)
                differing += a.getPixelAt (x, y) != b.getPixelAt (x, y) ? 1 : 0;

        EXPECT_GT (differing, 50) << names[i - 1] << " and " << names[i];
    }
}

TEST (Shots, AutoGivenTooAndRunTwiceReplacesTheFiles)
{
    Shots shots;

    // A stale image of one of the six names, larger than any real one, and a stranger.
    juce::MemoryBlock junk (6 * 1024 * 1024, true);
    ASSERT_TRUE ((shots.out / "6-done.png").replaceWithData (junk.getData(), junk.getSize()));
    ASSERT_TRUE ((shots.out / "notes.txt").replaceWithText ("kept"));

    auto result = shots.run ({ "--auto" });
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.out, "");  // no "--auto needs ..." line: the images win
    EXPECT_EQ (result.err, "");

    EXPECT_LT ((shots.out / "6-done.png").getSize(), 1024 * 1024);
    EXPECT_EQ ((shots.out / "notes.txt").loadFileAsString(), "kept");

    juce::MemoryBlock first;
    ASSERT_TRUE ((shots.out / "5-installing.png").loadFileAsData (first));

    result = shots.run();
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");

    for (const auto* name : names)
        EXPECT_TRUE (shots.image (name).isValid()) << name;

    // Same state, same image: a second run replaces, it does not append.
    juce::MemoryBlock second;
    ASSERT_TRUE ((shots.out / "5-installing.png").loadFileAsData (second));
    EXPECT_EQ (first, second);
}

TEST (Shots, ALoadedPayloadChangesNothingInTheImages)
{
    fixtures::PackedProduct product;
    ASSERT_EQ (product.error, "");
    TempFolder root { "ombrix-root" };

    // The components page shows the free room of the home folder's volume, which other
    // programs change between the two runs: both homes lie on a file system of the test's
    // own, where nothing else writes, when it can be mounted.
    const MountedTmpfs homes ("4m");
    Shots plain, loaded;

    if (homes.mounted)
    {
        plain.givenHome = homes / "plain";
        loaded.givenHome = homes / "loaded";
        ASSERT_TRUE (plain.givenHome.createDirectory() && loaded.givenHome.createDirectory());
    }

    expectSixImages (plain, plain.run());

    // The payload is loaded, but the images are of the simulated wizard all the same.
    expectSixImages (loaded, loaded.run ({ "--payload", product.payloadFolder.getFullPathName().toStdString(),
                                           "--dest-root", root.get().getFullPathName().toStdString() }));

    for (const auto* name : names)
    {
        juce::MemoryBlock a, b;
        ASSERT_TRUE ((plain.out / (juce::String (name) + ".png")).loadFileAsData (a)) << name;
        ASSERT_TRUE ((loaded.out / (juce::String (name) + ".png")).loadFileAsData (b)) << name;
        EXPECT_EQ (a, b) << name;
    }

    EXPECT_EQ (root.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_FALSE (loaded.home.get().getChildFile (".cache/Ombrix Installer.log").exists());
    EXPECT_FALSE (loaded.givenHome.getChildFile (".cache/Ombrix Installer.log").exists());
}

TEST (Shots, OutputFolderIsCreated)
{
    Shots shots;
    const auto nested = shots.out / "a/b";
    const auto result = shots.runWhenFree ({ installerPath(), "--shots", nested.getFullPathName().toStdString() }, nested);
    EXPECT_EQ (result.exitCode, 0);
    EXPECT_EQ (result.err, "");
    EXPECT_TRUE (nested.getChildFile ("1-welcome.png").existsAsFile());
}

// A line that is done before the application's line shows in the installing image's counter
// row: one step more, and its weight more of the bytes done and of the total. The row is
// compared with the counter drawn with and without the line.
struct CounterCase
{
    std::vector<std::string> arguments;
    const char* withLine;     // the counter row with the line
    const char* withoutLine;  // as it would read without it
    double doneMiB, totalMiB; // where the bar's fill ends
};

void expectCounter (Shots& shots, const CounterCase& c)
{
    const auto result = shots.run (c.arguments);
    expectSixImages (shots, result);
    const auto installing = shots.image ("5-installing");
    ASSERT_TRUE (installing.isValid());

    EXPECT_LE (counterDifference (installing, c.withLine), 4) << c.withLine;
    EXPECT_GT (counterDifference (installing, c.withoutLine), 100) << c.withoutLine;
    EXPECT_NEAR (fillEnd (installing), 244.0 + 502.0 * c.doneMiB / c.totalMiB, 1.0);
}

TEST (Shots, LayoutsOfTheOtherSystemsCountThePermissionLine)
{
    // The permission line weighs 8 MiB; the Linux layout, whose parts need no
    // administrator, has none.
    const CounterCase cases[] {
        { { "--os", "windows" }, "9 / 20 steps   133.0 MB of 404.0 MB", "8 / 19 steps   125.0 MB of 396.0 MB", 133.0, 404.0 },
        { { "--os", "macos" }, "12 / 23 steps   173.0 MB of 441.0 MB", "11 / 22 steps   165.0 MB of 433.0 MB", 173.0, 441.0 },
        { { "--os", "anything" }, "12 / 23 steps   173.0 MB of 441.0 MB", "11 / 22 steps   165.0 MB of 433.0 MB", 173.0, 441.0 },
        { { "--os", "linux" }, "8 / 19 steps   129.0 MB of 401.0 MB", "9 / 20 steps   137.0 MB of 409.0 MB", 129.0, 401.0 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.arguments[1]);
        Shots shots;
        expectCounter (shots, c);
    }
}

TEST (Shots, OlderDataFolderInTheHomeCountsItsRemovalLine)
{
    // The removal line weighs 15 MiB.
    Shots shots;
    ASSERT_TRUE (shots.home.get().getChildFile ("Brontaq/PluginData/Brontaq/TarselData").createDirectory().wasOk());
    expectCounter (shots, { {}, "9 / 20 steps   144.0 MB of 416.0 MB", "8 / 19 steps   129.0 MB of 401.0 MB", 144.0, 416.0 });
    EXPECT_TRUE (shots.home.get().getChildFile ("Brontaq/PluginData/Brontaq/TarselData").isDirectory());
}

// The images need no display, so they must not connect to one that happens to be there
// (with DISPLAY unset the framework picks ":0.0"), not even to the one that DISPLAY names.
// An X server started with -audit logs every client that connects.
TEST (Shots, OpenNoConnectionToAnAvailableDisplay)
{
    TempFolder serverFiles { "ombrix-xvfb" };
    const auto serverLog = serverFiles / "audit.log";
    XServerOptions options;
    options.extraArguments = { "-audit", "4" };
    options.log = serverLog;
    XServer server (options);
    ASSERT_TRUE (server.started());

    Shots shots;
    shots.display = server.display();
    const auto result = shots.run();
    expectSixImages (shots, result);
    juce::Thread::sleep (300);

    // One client: the probe that saw the server up.
    const auto audit = serverLog.loadFileAsString();
    int connections = 0;

    for (const auto& line : juce::StringArray::fromLines (audit))
        connections += line.contains (" connected from ") ? 1 : 0;

    EXPECT_EQ (connections, 1) << audit;
}
}
