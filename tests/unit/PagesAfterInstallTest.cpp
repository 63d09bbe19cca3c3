#include "tests/support/TempFolder.h"
#include "wizard/InstallerComponent.h"
#include "wizard/LookAndFeel.h"

#include <gtest/gtest.h>

// Rendering probes on the installing and done pages, painted at twice the size as the page
// images are, into the content rectangle of a 780 by 520 wizard: the antialiased shapes
// that the tables of drawn marks describe only as paths (the bar's fill, the mark).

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
}
