/*
 * Checks the wizard's layout in two ways: as fixed rectangles at 780 by 520, and across a grid of
 * sizes down to zero against Expected, which restates every region and control as a clamped
 * formula of width and height instead of cutting rectangles. WizardFrame's static region functions
 * are called directly on bounds, while the controls are read from a wizard made by the fixture
 * after setSize has laid it out. The last tests cover more rows than fit and a manifest that
 * yields no parts.
 */
#include "tests/support/WizardTesting.h"

#include "wizard/WizardFrame.h"

#include <algorithm>
#include <functional>

namespace
{
using Rect = juce::Rectangle<int>;

std::string show (Rect r)
{
    return r.toString().toStdString();
}

//==============================================================================
// The layout rules written out as formulas of the wizard's size, with every cut clamped,
// independently of the rectangle cutting that the program does.
struct Expected
{
    int W, H;

    Rect buttonRow() const
    {
        // The bar is at most 64 high and the row sits 14 inside it at top and bottom: at 780 by
        // 520 that gives {230, 470, 530, 36}, and at a height of 20 the row starts at 14 with
        // height 0.
        return {230, H - std::min (H, 64) + 14, std::max (W - 250, 0), std::max (std::min (H, 64) - 28, 0)};
    }

    // At 780 by 520: 780 - 274 = 506 wide and 520 - 120 = 400 high.
    Rect content() const { return {242, 28, std::max (W - 274, 0), std::max (H - 120, 0)}; }

    /** Next, Back and Cancel, cut from the right of the button row with 8-px gaps. */
    std::vector<Rect> buttons() const
    {
        const auto row = buttonRow();
        auto left = row.getWidth();
        std::vector<Rect> result;

        for (auto [width, gap] : {std::pair{110, 8}, {90, 8}, {90, 0}})
        {
            // Each width and gap is clamped to what is left, so a narrow row gives Next all it has
            // and zero width to the rest. At 780: Next at 230 + 530 - 110 = 650, 412 left after
            // the gap, Back at 552, 314 left, Cancel at 454.
            const auto w = std::min (left, width);
            result.push_back ({row.getX() + left - w, row.getY(), w, row.getHeight()});
            left -= w;
            left -= std::min (left, gap);
        }

        return result;
    }

    Rect open() const
    {
        const auto next = buttons()[0];
        // 180 wide and ending 8 px before Next: at 780 it spans 462 to 642.
        return {next.getX() - 188, next.getY(), 180, next.getHeight()};
    }

    Rect acceptToggle() const
    {
        const auto c = content();
        // The toggle sits at the bottom of what the 64-px strip at the content's top leaves: at
        // 520 the top is 92 with 336 left, so y = 92 + 336 - 24 = 404.
        const auto top = c.getY() + std::min (64, c.getHeight());
        const auto rest = c.getHeight() - std::min (64, c.getHeight());
        const auto h = std::min (rest, 24);
        return {c.getX(), top + rest - h, c.getWidth(), h};
    }

    Rect licenceViewer() const
    {
        const auto c = content();
        const auto top = c.getY() + std::min (64, c.getHeight());
        auto rest = c.getHeight() - std::min (64, c.getHeight());
        // The viewer takes what the toggle and a 10-px gap leave: 336 - 24 - 10 = 302.
        rest -= std::min (rest, 24);
        rest -= std::min (rest, 10);
        return {c.getX(), top, c.getWidth(), rest};
    }

    std::vector<Rect> rows (size_t count) const
    {
        const auto c = content();
        // Rows start 70 below the content's top and take 52 each while height lasts: at 520 there
        // are 330 to share, six full rows and an 18-px seventh, then zero.
        auto top = c.getY() + std::min (70, c.getHeight());
        auto left = c.getHeight() - std::min (70, c.getHeight());
        std::vector<Rect> result;

        for (size_t i = 0; i < count; ++i)
        {
            const auto h = std::min (left, 52);
            result.push_back ({c.getX(), top, c.getWidth(), h});
            top += h;
            left -= h;
        }

        return result;
    }

    // Toggle and Change sit 6 below the row's top; Change is right-aligned, so in a 506-wide row
    // starting at 242 it begins at 748 - 84 = 664.
    static Rect toggle (Rect r) { return {r.getX(), r.getY() + 6, std::min (r.getWidth(), 230), std::min (r.getHeight(), 24)}; }

    static Rect change (Rect r)
    {
        const auto w = std::min (r.getWidth(), 84);
        return {r.getRight() - w, r.getY() + 6, w, std::min (r.getHeight(), 24)};
    }
};
} // namespace

//==============================================================================
class WizardLayout : public WizardTest
{
};

TEST_F (WizardLayout, ControlsAtTheStandardSize)
{
    auto w = makeWizard();
    ASSERT_EQ (w->parts.size(), 4u);
    const auto rows = w->componentRows();
    ASSERT_EQ (rows.size(), 4u);

    struct Case
    {
        std::string name;
        Rect actual;
        Rect expected;
    };

    std::vector<Case> cases = {
        {"Next", w->nextButton.getBounds(), {650, 470, 110, 36}},
        {"Back", w->backButton.getBounds(), {552, 470, 90, 36}},
        {"Cancel", w->cancelButton.getBounds(), {454, 470, 90, 36}},
        {"Open", w->openButton.getBounds(), {462, 470, 180, 36}},
        {"licence viewer", w->licenceText.getBounds(), {242, 92, 506, 302}},
        {"accept toggle", w->acceptToggle.getBounds(), {242, 404, 506, 24}},
    };

    for (int i = 0; i < 4; ++i)
    {
        const auto n = std::to_string (i);
        // Rows step down by 52 from 98, and each row's toggle and Change sit 6 below its top.
        cases.push_back ({"row " + n, rows[(size_t) i], {242, 98 + 52 * i, 506, 52}});
        cases.push_back ({"toggle " + n, w->partToggles[i]->getBounds(), {242, 104 + 52 * i, 230, 24}});
        cases.push_back ({"Change " + n, w->changeButtons[i]->getBounds(), {664, 104 + 52 * i, 84, 24}});
    }

    for (const auto& c : cases)
        EXPECT_EQ (c.actual, c.expected) << c.name << ": " << show (c.actual);
}

TEST_F (WizardLayout, FrameRegionsAtTheStandardSize)
{
    const Rect bounds (0, 0, 780, 520);

    const std::pair<Rect, Rect> cases[] = {
        {WizardFrame::rail (bounds), {0, 0, 210, 520}},
        {WizardFrame::contentWell (bounds), {210, 0, 570, 456}},
        {WizardFrame::railSeparator (bounds), {210, 0, 1, 520}},
        {WizardFrame::buttonBar (bounds), {210, 456, 570, 64}},
        {WizardFrame::barSeparator (bounds), {210, 456, 570, 1}},
        {WizardFrame::content (bounds), {242, 28, 506, 400}},
        {WizardFrame::noticeLine (bounds), {230, 456, 220, 64}},
        {WizardFrame::buttonRow (bounds), {230, 470, 530, 36}},
        {WizardFrame::railArea (bounds), {22, 24, 166, 472}},
        {WizardFrame::badgeBox (bounds), {22, 470, 166, 30}},
        {WizardFrame::layoutBadgeBox (bounds), {22, 454, 166, 30}},
    };

    for (const auto& [actual, expected] : cases)
        EXPECT_EQ (actual, expected) << show (actual);
}

TEST_F (WizardLayout, FrameRegionsClampAtAnySize)
{
    // The sizes include zero and values below the fixed offsets, so every subtraction has to clamp
    // instead of going negative.
    for (int W : {0, 100, 215, 260, 300, 560, 780, 1200})
    {
        for (int H : {0, 20, 30, 50, 64, 100, 130, 520, 900})
        {
            SCOPED_TRACE (std::to_string (W) + " by " + std::to_string (H));
            const Rect b (0, 0, W, H);
            const Expected e{W, H};
            const auto bar = std::min (H, 64);
            const auto h40 = std::max (H - 40, 0);

            EXPECT_EQ (WizardFrame::rail (b), Rect (0, 0, 210, H));
            EXPECT_EQ (WizardFrame::contentWell (b), Rect (210, 0, std::max (W - 210, 0), std::max (H - 64, 0)));
            EXPECT_EQ (WizardFrame::railSeparator (b), Rect (210, 0, 1, H));
            EXPECT_EQ (WizardFrame::buttonBar (b), Rect (210, H - bar, std::max (W - 210, 0), bar));
            EXPECT_EQ (WizardFrame::barSeparator (b), Rect (210, H - bar, std::max (W - 210, 0), 1));
            EXPECT_EQ (WizardFrame::content (b), e.content());
            EXPECT_EQ (WizardFrame::noticeLine (b), Rect (230, H - bar, std::max (W - 560, 0), bar));
            EXPECT_EQ (WizardFrame::buttonRow (b), e.buttonRow());
            EXPECT_EQ (WizardFrame::railArea (b), Rect (22, 24, 166, std::max (H - 48, 0)));
            // Badges take at most 30 of the height less 40, aligned to its bottom: at 520, y = 20
            // + 480 - 30 = 470.
            EXPECT_EQ (WizardFrame::badgeBox (b), Rect (22, 20 + h40 - std::min (h40, 30), 166, std::min (h40, 30)));
            EXPECT_EQ (WizardFrame::layoutBadgeBox (b), Rect (22, 4 + h40 - std::min (h40, 30), 166, std::min (h40, 30)));
        }
    }
}

TEST_F (WizardLayout, ControlsClampAtSmallSizes)
{
    auto w = makeWizard();

    for (auto [W, H] : {std::pair{0, 0}, {100, 50}, {240, 60}, {300, 100}, {400, 150}, {500, 200}, {780, 300}, {600, 520}, {1000, 700}})
    {
        SCOPED_TRACE (std::to_string (W) + " by " + std::to_string (H));
        // setSize lays the children out again, so every size is checked on the same wizard.
        w->setSize (W, H);
        const Expected e{W, H};
        const auto buttons = e.buttons();

        EXPECT_EQ (w->nextButton.getBounds(), buttons[0]) << show (w->nextButton.getBounds());
        EXPECT_EQ (w->backButton.getBounds(), buttons[1]) << show (w->backButton.getBounds());
        EXPECT_EQ (w->cancelButton.getBounds(), buttons[2]) << show (w->cancelButton.getBounds());
        EXPECT_EQ (w->openButton.getBounds(), e.open()) << show (w->openButton.getBounds());
        EXPECT_EQ (w->acceptToggle.getBounds(), e.acceptToggle()) << show (w->acceptToggle.getBounds());
        EXPECT_EQ (w->licenceText.getBounds(), e.licenceViewer()) << show (w->licenceText.getBounds());

        const auto rows = w->componentRows();
        // An assertion, so a wrong row count ends this size before rows is indexed for the
        // toggles.
        ASSERT_EQ (rows, e.rows (w->parts.size()));

        for (int i = 0; i < w->partToggles.size(); ++i)
        {
            EXPECT_EQ (w->partToggles[i]->getBounds(), Expected::toggle (rows[(size_t) i])) << i;
            EXPECT_EQ (w->changeButtons[i]->getBounds(), Expected::change (rows[(size_t) i])) << i;
        }

        // Whatever the size, no child may get a negative width or height.
        for (auto* child : w->getChildren())
        {
            EXPECT_GE (child->getWidth(), 0);
            EXPECT_GE (child->getHeight(), 0);
        }
    }
}

TEST_F (WizardLayout, RowsBeyondTheSixthShrinkToNothing)
{
    auto w = makeWizard();

    // Only the row count matters to the rows; the part controls are not used here, so
    // growing the list (which the wizard itself never does) is safe for this check.
    while (w->parts.size() < 9)
        w->parts.push_back (w->parts.back());

    const auto rows = w->componentRows();
    ASSERT_EQ (rows.size(), 9u);

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (rows[(size_t) i], Rect (242, 98 + 52 * i, 506, 52)) << i;

    // Six rows take 312 of the 330 below the rows' start, the seventh gets the remaining 18 and
    // every later row 0.
    EXPECT_EQ (rows[6], Rect (242, 410, 506, 18));
    EXPECT_EQ (rows[7], Rect (242, 428, 506, 0));
    EXPECT_EQ (rows[8], Rect (242, 428, 506, 0));
}

TEST_F (WizardLayout, NoPartsGiveNoRows)
{
    // A manifest whose only entry is aax leaves the Linux wizard with no parts.
    const auto manifest = manifestWith ({{"aax", "Ombrix.aaxplugin", 10}});
    auto w = makeWizard (plan::Os::Linux, &manifest);

    EXPECT_TRUE (w->parts.empty());
    EXPECT_TRUE (w->componentRows().empty());
    // Only six children remain, with no toggle or Change button made when there are no parts.
    EXPECT_EQ (w->getNumChildComponents(), 6);
}
