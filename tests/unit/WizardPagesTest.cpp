#include "tests/support/WizardTesting.h"

// Probes on snapshots of the frame, for what the tables of drawn marks cannot see: the
// pixels where fills overlap, the antialiased circles and checks of the rail, and the logo.
// Each probe reads pixels that only one element can colour.
namespace
{
using Step = InstallerComponent::Step;
using Rect = juce::Rectangle<int>;

std::string show (Rect r)
{
    return r.toString().toStdString();
}

/** Whether each channel of a pixel lies within tolerance of a colour. */
bool near (juce::Colour pixel, juce::Colour colour, int tolerance)
{
    return std::abs (pixel.getRed() - colour.getRed()) <= tolerance && std::abs (pixel.getGreen() - colour.getGreen()) <= tolerance && std::abs (pixel.getBlue() - colour.getBlue()) <= tolerance;
}

/** The bounding box of whatever was drawn over a plain background in an area. */
Rect inkOf (const juce::Image& image, Rect area, juce::Colour background)
{
    Rect box;
    bool any = false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (near (image.getPixelAt (x, y), background, 8))
                continue;

            box = any ? box.getUnion ({x, y, 1, 1}) : Rect (x, y, 1, 1);
            any = true;
        }
    }

    return box;
}

/** The brightest pixel of an area: the full-coverage colour of light text on the dark pages. */
juce::Colour brightestOf (const juce::Image& image, Rect area)
{
    juce::Colour best;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (image.getPixelAt (x, y).getPerceivedBrightness() > best.getPerceivedBrightness())
                best = image.getPixelAt (x, y);

    return best;
}

int countOf (const juce::Image& image, Rect area, juce::Colour colour, int tolerance = 12)
{
    int n = 0;

    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            n += near (image.getPixelAt (x, y), colour, tolerance) ? 1 : 0;

    return n;
}
} // namespace

//==============================================================================
class WizardPages : public WizardTest
{
protected:
    static juce::Image pageOf (InstallerComponent& wizard, Step step)
    {
        wizard.go (step);
        return snapshot (wizard);
    }
};

TEST_F (WizardPages, FrameSeparatorsAndWell)
{
    auto w = makeWizard();

    for (auto step : {Step::welcome, Step::licence, Step::components, Step::ready})
    {
        SCOPED_TRACE ((int) step);
        const auto image = pageOf (*w, step);
        ASSERT_EQ (image.getWidth(), 780);
        ASSERT_EQ (image.getHeight(), 520);

        // The rail separator runs the full height, over the well and the bar.
        for (int y : {0, 10, 300, 455, 457, 500, 519})
            EXPECT_EQ (image.getPixelAt (210, y), juce::Colours::black) << y;

        // The bar separator is drawn after it, so it wins at their crossing.
        EXPECT_EQ (image.getPixelAt (210, 456), look::edge);

        for (int x : {211, 300, 451, 779})
        {
            EXPECT_EQ (image.getPixelAt (x, 456), look::edge) << x;
            EXPECT_EQ (image.getPixelAt (x, 455), look::well) << x;
            EXPECT_EQ (image.getPixelAt (x, 457), look::panel) << x;
        }

        // The rail and the bar show the background; the well its own colour.
        EXPECT_EQ (image.getPixelAt (209, 10), look::panel);
        EXPECT_EQ (image.getPixelAt (5, 515), look::panel);
        EXPECT_EQ (image.getPixelAt (211, 10), look::well);
        EXPECT_EQ (image.getPixelAt (779, 0), look::well);
        EXPECT_EQ (image.getPixelAt (779, 455), look::well);
        EXPECT_EQ (image.getPixelAt (220, 440), look::well);
    }
}

TEST_F (WizardPages, RailMarksDoneCurrentAndFutureSteps)
{
    // Circle i's box is (24, 152 + 34i, 18, 18). Its leftmost pixel lies only on the outline
    // of a current or future step; a done step's disc covers (28, 156 + 34i), which the
    // outline and the number never reach.
    auto w = makeWizard();
    const int current[] = {0, 1, 2, 3, 3, 4};

    for (int s = 0; s <= 5; ++s)
    {
        SCOPED_TRACE (s);
        const auto image = pageOf (*w, (Step) s);

        for (int i = 0; i < 5; ++i)
        {
            SCOPED_TRACE (i);
            const auto outline = image.getPixelAt (24, 161 + 34 * i);
            const auto inside = image.getPixelAt (28, 156 + 34 * i);

            if (i < current[s])
            {
                EXPECT_TRUE (near (inside, look::amberDim, 4)) << inside.toDisplayString (false);
                // The check is stroked in the background colour across the disc.
                EXPECT_TRUE (near (image.getPixelAt (30, 162 + 34 * i), look::panel, 40));
            }
            else if (i == current[s])
            {
                // 1.6 px wide: it spills into the pixel left of the box.
                EXPECT_TRUE (near (outline, look::amber, 16)) << outline.toDisplayString (false);
                EXPECT_GT (image.getPixelAt (23, 161 + 34 * i).getRed(), 0x30);
                EXPECT_EQ (inside, look::panel);
            }
            else
            {
                // 1 px wide: it stays inside the box.
                EXPECT_TRUE (near (outline, look::edge2, 12)) << outline.toDisplayString (false);
                EXPECT_EQ (image.getPixelAt (23, 161 + 34 * i), look::panel);
                EXPECT_EQ (inside, look::panel);
            }
        }
    }
}

TEST_F (WizardPages, RailHeadOfLogoNameAndVersion)
{
    const auto manifest = manifestWith ({{"data", "OmbrixData", 4}}, "7.7.7");
    auto w = makeWizard (plan::Os::Linux, &manifest);
    const auto image = snapshot (*w);

    // The square logo fills the left 34 px of its 90 by 34 box and nothing right of it.
    const auto logo = inkOf (image, {0, 0, 210, 66}, look::panel);
    EXPECT_GE (logo.getX(), 22) << show (logo);
    EXPECT_GE (logo.getY(), 24) << show (logo);
    EXPECT_LE (logo.getRight(), 56) << show (logo);
    EXPECT_LE (logo.getBottom(), 58) << show (logo);
    EXPECT_GT (logo.getWidth(), 20) << show (logo);

    // The product name in text, the version line below it in amber, both from x 22.
    const auto name = inkOf (image, {0, 66, 210, 30}, look::panel);
    EXPECT_GE (name.getY(), 72) << show (name);
    EXPECT_LE (name.getBottom(), 96) << show (name);
    EXPECT_NEAR (name.getX(), 22, 2);
    EXPECT_TRUE (near (brightestOf (image, name), look::text, 12)) << brightestOf (image, name).toDisplayString (false);

    const auto versionLine = inkOf (image, {0, 96, 210, 18}, look::panel);
    EXPECT_NEAR (versionLine.getX(), 22, 2);
    EXPECT_GT (countOf (image, versionLine, look::amber, 24), 20);
    EXPECT_EQ (countOf (image, versionLine, look::text, 24), 0);

    // The manifest's version takes the plan's place; the name above it stays as it is.
    auto plain = makeWizard();
    const auto plainImage = snapshot (*plain);
    int changed = 0;

    for (int y = 96; y < 114; ++y)
        for (int x = 22; x < 188; ++x)
            changed += plainImage.getPixelAt (x, y) != image.getPixelAt (x, y) ? 1 : 0;

    EXPECT_GT (changed, 10);
    EXPECT_EQ (inkOf (plainImage, {0, 66, 210, 30}, look::panel), name);
}
