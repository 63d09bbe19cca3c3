#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WizardTesting.h"

// Probes on snapshots of the pages: each probe reads pixels that only one element of the
// page can colour, so that a wrong colour, place or size of that element shows.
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

/** The bounding box of the pixels of an area close to a colour (empty when there are none). */
Rect extentOf (const juce::Image& image, Rect area, juce::Colour colour, int tolerance = 12)
{
    Rect box;
    bool any = false;

    for (int y = area.getY(); y < area.getBottom(); ++y)
    {
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            if (!near (image.getPixelAt (x, y), colour, tolerance))
                continue;

            const Rect pixel (x, y, 1, 1);
            box = any ? box.getUnion (pixel) : pixel;
            any = true;
        }
    }

    return box;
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

/** An error text of exactly n characters that wraps at its blanks. */
juce::String errorOfLength (int n)
{
    return juce::String::repeatedString ("Couldn't replace the folder ", n / 28 + 1).substring (0, n);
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

TEST_F (WizardPages, RailBadges)
{
    const auto manifest = linuxManifest();
    TempFolder root;

    struct Case
    {
        const char* name;
        plan::Os os;
        const payload::Manifest* manifest;
        juce::File destRoot;
        bool warnBadge;
        bool layoutBadge;
    };

    const Case cases[] = {
        {"mock", plan::Os::Linux, nullptr, {}, true, false},
        {"test install", plan::Os::Linux, &manifest, root.get(), true, false},
        {"real install", plan::Os::Linux, &manifest, {}, false, false},
        {"macOS mock", plan::Os::MacOS, nullptr, {}, true, true},
        {"Windows mock", plan::Os::Windows, nullptr, {}, true, true},
    };

    Rect mockText;
    Rect testText;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard (c.os, c.manifest, c.destRoot);
        const auto image = snapshot (*w);

        // The badge sits at the bottom of (22, 470, 166, 30), the layout line 16 px higher.
        const auto foot = Rect (0, 440, 210, 80);
        const auto warn = extentOf (image, foot, look::warn, 40);
        const auto layout = extentOf (image, foot, look::text3, 24);

        EXPECT_EQ (!warn.isEmpty(), c.warnBadge) << show (warn);
        EXPECT_EQ (!layout.isEmpty(), c.layoutBadge);

        if (c.warnBadge)
        {
            EXPECT_GE (warn.getX(), 22);
            EXPECT_LE (warn.getRight(), 188);
            EXPECT_GE (warn.getY(), 486);
            EXPECT_LE (warn.getBottom(), 500);
        }

        if (c.layoutBadge)
        {
            EXPECT_GE (layout.getX(), 22);
            EXPECT_GE (layout.getY(), 470);
            EXPECT_LE (layout.getBottom(), 484);
            EXPECT_NEAR (layout.getBottom() + 16, warn.getBottom(), 1);
        }

        if (c.os == plan::Os::Linux && c.manifest == nullptr)
            mockText = warn;

        if (c.destRoot != juce::File())
            testText = warn;
    }

    // The test-install text is the longer one, and ends in an ellipsis inside the rail area.
    EXPECT_GT (testText.getRight(), mockText.getRight());
}

TEST_F (WizardPages, NoticeStaysLeftOfTheButtons)
{
    auto w = makeWizard();
    const Rect line (230, 457, 224, 63);

    EXPECT_EQ (extentOf (snapshot (*w), line, look::text3, 24), Rect());

    w->notice = "Done.";
    const auto shortNotice = extentOf (snapshot (*w), line, look::text3, 24);
    EXPECT_FALSE (shortNotice.isEmpty());
    EXPECT_GE (shortNotice.getX(), 230);
    EXPECT_LT (shortNotice.getRight(), 300);

    w->notice = juce::String::repeatedString ("A notice far too long for its line. ", 10);
    const auto longNotice = extentOf (snapshot (*w), line, look::text3, 24);
    EXPECT_GT (longNotice.getRight(), 400);
    EXPECT_LE (longNotice.getRight(), 450);

    w->go (Step::licence);
    EXPECT_EQ (extentOf (snapshot (*w), line, look::text3, 24), Rect());
}

//==============================================================================
TEST_F (WizardPages, WelcomeListsEveryPartWithABullet)
{
    auto w = makeWizard();
    w->go (Step::components);
    click (*w->partToggles[0]);
    ASSERT_FALSE (w->parts[0].selected);

    const auto image = pageOf (*w, Step::welcome);

    // Bullet i is the 5 by 5 disc at (246, 203 + 24i); the column is otherwise empty.
    for (int i = 0; i < 4; ++i)
        EXPECT_TRUE (near (image.getPixelAt (248, 205 + 24 * i), look::amber, 8)) << i;

    EXPECT_EQ (extentOf (image, {242, 190, 14, 120}, look::amber, 60),
               Rect (246, 203, 5, 5 + 3 * 24));
}

TEST_F (WizardPages, ComponentRowsAndTotals)
{
    auto w = makeWizard();
    const auto image = pageOf (*w, Step::components);

    // The row separators run along each row's bottom, over the row's whole width.
    for (int i = 0; i < 4; ++i)
    {
        const auto y = 98 + 52 * i + 51;
        SCOPED_TRACE (y);

        for (int x : {242, 400, 747})
            EXPECT_EQ (image.getPixelAt (x, y), look::edge) << x;

        EXPECT_EQ (image.getPixelAt (241, y), look::well);
        EXPECT_EQ (image.getPixelAt (748, y), look::well);
        EXPECT_EQ (image.getPixelAt (245, y - 1), look::well);
        EXPECT_EQ (image.getPixelAt (245, y + 1), look::well);
    }

    // The totals line is centred in (242, 312, 506, 20), 6 px below the last row, and
    // nothing is drawn below it.
    const Rect below (242, 306, 506, 122);
    const auto totals = inkOf (image, below, look::well);
    EXPECT_GE (totals.getY(), 312);
    EXPECT_LE (totals.getBottom(), 332);
    EXPECT_NEAR (totals.getCentreY(), 322, 2);
    EXPECT_GE (totals.getX(), 242);
    EXPECT_LE (totals.getX(), 246);
    EXPECT_TRUE (near (brightestOf (image, below), look::text2, 12)) << brightestOf (image, below).toDisplayString (false);
}

TEST_F (WizardPages, TotalsWithoutPartsTakeTheFirstRowsPlace)
{
    const auto manifest = manifestWith ({{"aax", "Ombrix.aaxplugin", 10}});
    auto w = makeWizard (plan::Os::Linux, &manifest);
    const auto image = pageOf (*w, Step::components);

    const Rect page (242, 96, 506, 332);
    const auto totals = inkOf (image, page, look::well);
    EXPECT_GE (totals.getY(), 98);
    EXPECT_LE (totals.getBottom(), 118);
    EXPECT_NEAR (totals.getCentreY(), 108, 2);
    EXPECT_TRUE (near (brightestOf (image, page), look::text2, 12));
}

TEST_F (WizardPages, SizeColumnKeepsClearOfTheChangeButtons)
{
    // With Change buttons (Linux) the sizes end 94 px short of the row's end; without them
    // (macOS) at the row's end. A deselected part's size turns from text2 to text3.
    {
        auto w = makeWizard (plan::Os::Linux);
        const auto image = pageOf (*w, Step::components);
        const auto size = extentOf (image, {472, 98, 188, 36}, look::text2, 16);
        EXPECT_GT (size.getRight(), 640);
        EXPECT_LE (size.getRight(), 654);

        click (*w->partToggles[0]);
        const auto after = snapshot (*w);
        EXPECT_EQ (extentOf (after, {574, 98, 80, 36}, look::text2, 16), Rect());
        EXPECT_GT (countOf (after, {574, 98, 80, 36}, look::text3, 16), 10);
    }
    {
        auto w = makeWizard (plan::Os::MacOS);
        const auto image = pageOf (*w, Step::components);
        const auto size = extentOf (image, {668, 98, 80, 36}, look::text2, 16);
        EXPECT_GT (size.getRight(), 734);
        EXPECT_LE (size.getRight(), 748);
    }
}

TEST_F (WizardPages, CustomFolderTurnsThePathAmberAndWarnsForPlugins)
{
    struct Case
    {
        const char* name;
        juce::String id;
        bool deselect;
        bool warning;
    };

    const Case cases[] = {
        {"VST3", "vst3", false, true},
        {"application only", "app", false, false},
        {"VST3 not selected", "vst3", true, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard();
        w->go (Step::components);
        size_t index = 0;

        while (w->parts[index].id != c.id)
            ++index;

        w->parts[index].folder = "/opt/elsewhere";

        if (c.deselect)
            click (*w->partToggles[(int) index]);

        const auto image = snapshot (*w);
        const auto row = w->componentRows()[index];
        const Rect path (row.getX() + 28, row.getY() + 30, row.getWidth() - 28, 16);

        EXPECT_GT (countOf (image, path, look::amber, 24), 10);
        EXPECT_EQ (countOf (image, path, look::text3, 16), 0);

        const auto warning = extentOf (image, {242, 332, 506, 96}, look::amber, 24);
        EXPECT_EQ (!warning.isEmpty(), c.warning);

        if (c.warning)
        {
            EXPECT_GE (warning.getY(), 334);
            EXPECT_LE (warning.getBottom(), 354);
        }
    }
}

//==============================================================================
TEST_F (WizardPages, ReadyErrorBoxGrowsWithTheErrorsLength)
{
    TempFolder home;
    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());

    struct Case
    {
        int length;
        int box;
    };

    const Case cases[] = {{0, 0}, {79, 22}, {80, 40}, {159, 40}, {160, 58}, {500, 76}};

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.length);
        auto w = makeWizard();
        w->error = errorOfLength (c.length);
        ASSERT_EQ (w->error.length(), c.length);
        const auto image = pageOf (*w, Step::ready);

        // The first entry's item line (text colour) starts 8 px below the error's box.
        const auto entriesTop = 96 + (c.box > 0 ? c.box + 8 : 0);
        const auto item = extentOf (image, {242, 96, 506, entriesTop - 96 + 36}, look::text, 16);
        EXPECT_GE (item.getY(), entriesTop);
        EXPECT_LE (item.getY(), entriesTop + 8);
        EXPECT_LE (item.getBottom(), entriesTop + 20);

        const auto error = extentOf (image, {242, 96, 506, 332}, look::warn, 40);
        EXPECT_EQ (error.isEmpty(), c.length == 0);

        if (c.length > 0)
        {
            EXPECT_GE (error.getY(), 96);
            EXPECT_LE (error.getBottom(), 96 + c.box);
        }

        if (c.length == 500)
            EXPECT_GT (error.getBottom(), 96 + 3 * 12.5); // a fourth line of 12.5 px
    }
}

TEST_F (WizardPages, ReadyNoticesFollowTheDiskAndTheLayout)
{
    TempFolder home;
    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());

    struct Case
    {
        const char* name;
        plan::Os os;
        bool olderData;
        int entries;
        bool permission;
    };

    const Case cases[] = {
        {"Linux", plan::Os::Linux, false, 4, false},
        {"Linux with older data", plan::Os::Linux, true, 4, false},
        {"macOS", plan::Os::MacOS, false, 5, true},
        {"macOS with older data", plan::Os::MacOS, true, 5, true},
        {"Windows", plan::Os::Windows, false, 4, true},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto older = home.get().getChildFile ("Brontaq/PluginData/Brontaq/TarselData");
        older.deleteRecursively();

        if (c.olderData)
            ASSERT_TRUE (older.createDirectory().wasOk());

        auto w = makeWizard (c.os);
        const auto image = pageOf (*w, Step::ready);
        const auto noticesTop = 96 + 40 * c.entries + 8;

        const auto amber = extentOf (image, {242, 96, 506, 332}, look::amber, 24);
        EXPECT_EQ (!amber.isEmpty(), c.olderData);

        if (c.olderData)
        {
            EXPECT_GE (amber.getY(), noticesTop);
            EXPECT_LE (amber.getBottom(), noticesTop + 34);
        }

        const auto permissionTop = noticesTop + (c.olderData ? 34 : 0);
        const auto permission = extentOf (image, {242, noticesTop, 506, 428 - noticesTop}, look::text2, 16);
        EXPECT_EQ (!permission.isEmpty(), c.permission);

        if (c.permission)
        {
            EXPECT_GE (permission.getY(), permissionTop);
            EXPECT_LE (permission.getBottom(), permissionTop + 34);
        }
    }
}
