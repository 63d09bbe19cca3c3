#include "install/InstallJob.h"
#include "tests/support/TempFolder.h"
#include "wizard/InstallerComponent.h"
#include "wizard/LookAndFeel.h"

#include <gtest/gtest.h>

// Rendering probes on the installing and done pages, painted at twice the size as the page
// images are, into the content rectangle of a 780 by 520 wizard.

namespace
{
constexpr float scale = 2.0f;
const juce::Rectangle<int> content { 242, 28, 506, 400 };

enum class Page { installing, done };

juce::Image render (InstallerComponent& wizard, Page page)
{
    juce::Image image (juce::Image::ARGB, 1560, 1040, true);
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale (scale));
    g.fillAll (look::well);

    if (page == Page::installing)
        wizard.paintInstalling (g, content);
    else
        wizard.paintDone (g, content);

    return image;
}

bool near (juce::Colour a, juce::Colour b, int tolerance = 24)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance
        && std::abs (a.getGreen() - b.getGreen()) <= tolerance
        && std::abs (a.getBlue() - b.getBlue()) <= tolerance;
}

/** Pixels of the logical rectangle that are close to the colour. */
int countNear (const juce::Image& image, juce::Rectangle<int> logical, juce::Colour colour)
{
    const auto r = (logical.toFloat() * scale).toNearestInt();
    int count = 0;

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            count += near (image.getPixelAt (x, y), colour) ? 1 : 0;

    return count;
}

juce::Colour pixel (const juce::Image& image, float x, float y)
{
    return image.getPixelAt (juce::roundToInt (x * scale), juce::roundToInt (y * scale));
}

/** The right end of the amber fill along the bar's middle row, in logical pixels; 0 when
    there is none.
*/
float fillEnd (const juce::Image& image)
{
    const int y = juce::roundToInt (132 * scale);
    int last = -1;

    for (int x = juce::roundToInt (242 * scale); x < juce::roundToInt (748 * scale); ++x)
        if (near (image.getPixelAt (x, y), look::amber, 40))
            last = x;

    return last < 0 ? 0.0f : (float) (last + 1) / scale;
}

payload::Manifest linuxManifest()
{
    payload::Manifest m;
    m.version = "1.0.0";
    m.parts = { { "vst3", "Ombrix.vst3", 100 }, { "lv2", "Ombrix.lv2", 100 },
                { "app", "Ombrix", 100 }, { "data", "OmbrixData", 100 } };
    m.files = { { "data", "OmbrixData/a", 1, false } };
    return m;
}

// Rows of the installing page, in logical pixels.
const juce::Rectangle<int> barRow { 242, 126, 506, 12 };
const juce::Rectangle<int> percentArea { 688, 150, 60, 20 };
const juce::Rectangle<int> statusArea { 242, 150, 446, 20 };
const juce::Rectangle<int> detailRow { 242, 178, 506, 18 };

TEST (InstallingPage, BarFillFollowsTheSimulatedFraction)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();

    for (const double fraction : { 0.0, 0.125, 0.45, 1.0 })
    {
        wizard.doneBytes = fraction * wizard.totalBytes;
        const auto image = render (wizard, Page::installing);

        SCOPED_TRACE (fraction);

        if (fraction == 0.0)
            EXPECT_EQ (countNear (image, barRow, look::amber), 0);
        else
            EXPECT_NEAR (fillEnd (image), 244.0 + 502.0 * fraction, 1.0);

        // The track beyond the fill, and its outline along the top.
        if (fraction < 0.9)
            EXPECT_TRUE (near (pixel (image, 740, 132), look::panel)) << pixel (image, 740, 132).toString();

        EXPECT_GT (countNear (image, { 250, 126, 490, 1 }, look::edge), 400);
        EXPECT_GT (countNear (image, percentArea, look::text), 10);
    }
}

TEST (InstallingPage, StatusAndCounterOfTheSimulation)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    wizard.startInstall();

    auto image = render (wizard, Page::installing);
    EXPECT_GT (countNear (image, statusArea, look::text2), 20);
    EXPECT_GT (countNear (image, detailRow, look::text3), 20);
    EXPECT_EQ (countNear (image, { 242, 196, 506, 232 }, look::text3), 0);  // nothing below the rows

    // Every line done: no status, the counter stays.
    wizard.jobIndex = wizard.jobs.size();
    wizard.doneBytes = wizard.totalBytes;
    image = render (wizard, Page::installing);
    EXPECT_EQ (countNear (image, statusArea, look::text2), 0);
    EXPECT_GT (countNear (image, detailRow, look::text3), 20);
    EXPECT_NEAR (fillEnd (image), 746.0, 1.0);
}

/** The logical rectangle of the page image, compared with the text drawn alone into it. */
bool rowShows (const juce::Image& page, juce::Rectangle<int> row, const juce::String& text, juce::Font font,
               juce::Colour colour, juce::Justification justification, bool ellipsis)
{
    juce::Image expected (juce::Image::ARGB, 1560, 1040, true);
    {
        juce::Graphics g (expected);
        g.addTransform (juce::AffineTransform::scale (scale));
        g.fillAll (look::well);
        g.setColour (colour);
        g.setFont (font);
        g.drawText (text, row, justification, ellipsis);
    }

    const auto r = (row.toFloat() * scale).toNearestInt();

    for (int y = r.getY(); y < r.getBottom(); ++y)
        for (int x = r.getX(); x < r.getRight(); ++x)
            if (page.getPixelAt (x, y) != expected.getPixelAt (x, y))
                return false;

    return true;
}

juce::Font monospaced (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

TEST (InstallingPage, TextsOfTheSimulation)
{
    InstallerComponent wizard (plan::Os::Linux, nullptr, {});
    const auto left = juce::Justification::centredLeft;

    // Before the first tick: step 1 of all, nothing done yet.
    wizard.startInstall();
    auto image = render (wizard, Page::installing);
    EXPECT_TRUE (rowShows (image, detailRow, "1 / 19 steps   0 bytes of 401.0 MB", monospaced (11.0f), look::text3, left, false));
    EXPECT_TRUE (rowShows (image, statusArea, "Checking the installer's files", InstallerComponent::body (12.5f), look::text2, left, true));
    EXPECT_TRUE (rowShows (image, percentArea, "0 %", monospaced (12.0f), look::text, juce::Justification::centredRight, false));

    // As the page image shows it: the application's line current after 129 MiB.
    wizard.preview (4, 0.45);
    image = render (wizard, Page::installing);
    EXPECT_TRUE (rowShows (image, detailRow, "8 / 19 steps   129.0 MB of 401.0 MB", monospaced (11.0f), look::text3, left, false));
    EXPECT_TRUE (rowShows (image, statusArea, "Copying Ombrix  ->  ~/.local/bin", InstallerComponent::body (12.5f), look::text2, left, true));
    EXPECT_TRUE (rowShows (image, percentArea, "32 %", monospaced (12.0f), look::text, juce::Justification::centredRight, false));

    // Every line done: the counter stays at the last step, the sizes are truncated bytes.
    wizard.jobIndex = wizard.jobs.size();
    wizard.doneBytes = wizard.totalBytes - 0.5;
    image = render (wizard, Page::installing);
    EXPECT_TRUE (rowShows (image, detailRow, "19 / 19 steps   " + juce::File::descriptionOfSizeInBytes ((juce::int64) (wizard.totalBytes - 0.5))
                                                 + " of 401.0 MB", monospaced (11.0f), look::text3, left, false));
    EXPECT_TRUE (rowShows (image, statusArea, "", InstallerComponent::body (12.5f), look::text2, left, true));
}

TEST (InstallingPage, RealJobShowsItsPublishedState)
{
    const auto manifest = linuxManifest();
    InstallerComponent wizard (plan::Os::Linux, &manifest, {});

    // A job that is never started: its published state is set by hand.
    wizard.job = std::make_unique<InstallJob> (manifest, std::vector<InstallJob::Target>(), juce::File(), juce::File());
    wizard.go (InstallerComponent::Step::installing);

    auto image = render (wizard, Page::installing);
    EXPECT_EQ (countNear (image, barRow, look::amber), 0);
    EXPECT_EQ (countNear (image, statusArea, look::text2), 0);
    EXPECT_EQ (countNear (image, detailRow, look::text3), 0);
    EXPECT_GT (countNear (image, percentArea, look::text), 10);  // "0 %"

    wizard.job->progress = 0.375;
    {
        const juce::ScopedLock sl (wizard.job->lock);
        wizard.job->status = "Unpacking";
        wizard.job->detail = "OmbrixData/Presets/Factory/a very long name that is cut short with an ellipsis.om2preset";
    }

    image = render (wizard, Page::installing);
    EXPECT_NEAR (fillEnd (image), 244.0 + 502.0 * 0.375, 1.0);
    EXPECT_GT (countNear (image, statusArea, look::text2), 20);
    EXPECT_GT (countNear (image, detailRow, look::text3), 20);

    wizard.job.reset();
}

TEST (DonePage, MarkBulletsAndFooter)
{
    TempFolder root;
    const auto manifest = linuxManifest();

    struct Case
    {
        const char* name;
        const payload::Manifest* manifest;
        juce::File root;
        std::vector<juce::String> deselect;
        bool footer;
    };

    const Case cases[] {
        { "mock", nullptr, {}, {}, true },
        { "mock, two parts off", nullptr, {}, { "vst3", "app" }, true },
        { "test root", &manifest, root.get(), { "lv2" }, true },
        { "real, no root", &manifest, {}, {}, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        InstallerComponent wizard (plan::Os::Linux, c.manifest, c.root);

        for (auto& part : wizard.parts)
            if (std::find (c.deselect.begin(), c.deselect.end(), part.id) != c.deselect.end())
                part.selected = false;

        const auto image = render (wizard, Page::done);

        // The mark: a ring round (274, 68) of radius 27, and the tick's long stroke.
        EXPECT_TRUE (near (pixel (image, 274, 41), look::signal));
        EXPECT_TRUE (near (pixel (image, 247, 68), look::signal));
        EXPECT_TRUE (near (pixel (image, 279.5f, 68), look::signal));
        EXPECT_TRUE (near (pixel (image, 266, 73), look::signal));
        EXPECT_FALSE (near (pixel (image, 274, 52), look::signal));  // inside the ring, off the tick

        // The title and hint beside the mark.
        EXPECT_GT (countNear (image, { 324, 40, 424, 32 }, look::text), 50);
        EXPECT_GT (countNear (image, { 324, 72, 424, 36 }, look::text2), 20);

        // One bullet per selected part, 24 px apart from y 150.
        const int selected = (int) wizard.parts.size() - (int) c.deselect.size();

        for (int row = 0; row < 6; ++row)
            EXPECT_EQ (near (pixel (image, 248.5f, 162.0f + 24 * row), look::signal), row < selected) << row;

        // The footer follows the list after a gap of 12.
        const juce::Rectangle<int> footer { 242, 150 + 24 * selected + 12, 506, 20 };
        EXPECT_EQ (countNear (image, footer, look::warn) > 20, c.footer);
        EXPECT_EQ (countNear (image, content.withTrimmedTop (footer.getBottom() - content.getY()), look::warn), 0);
    }
}

TEST (DonePage, Texts)
{
    TempFolder root;
    const auto manifest = linuxManifest();
    const auto left = juce::Justification::centredLeft;

    {
        InstallerComponent wizard (plan::Os::Linux, nullptr, {});
        const auto image = render (wizard, Page::done);

        EXPECT_TRUE (rowShows (image, { 324, 40, 424, 32 }, "Ombrix is installed", InstallerComponent::bodyBold (22.0f), look::text, left, false));
        EXPECT_TRUE (rowShows (image, { 324, 72, 424, 36 }, "Rescan plugins in your DAW if it doesn't show up.", InstallerComponent::body (13.0f),
                               look::text2, juce::Justification::topLeft, false));
        EXPECT_TRUE (rowShows (image, { 256, 150, 170, 24 }, "VST3", InstallerComponent::body (12.5f), look::text, left, false));
        EXPECT_TRUE (rowShows (image, { 426, 222, 322, 24 }, "~/Brontaq/PluginData/Brontaq", monospaced (10.5f), look::text3, left, true));
        EXPECT_TRUE (rowShows (image, { 242, 258, 506, 20 }, "Mock: nothing was actually installed.", InstallerComponent::body (12.0f), look::warn, left, false));
    }

    {
        InstallerComponent wizard (plan::Os::Linux, &manifest, root.get());
        const auto image = render (wizard, Page::done);
        EXPECT_TRUE (rowShows (image, { 242, 258, 506, 20 }, "Test install: everything went under " + root.get().getFullPathName(),
                               InstallerComponent::body (12.0f), look::warn, left, true));
    }
}
}
