/*
 * Checks what the wizard frame paints by building tables of the marks it should draw and comparing
 * them with what the component records. railRows builds the rail, frameRows adds the background,
 * well, separators, page and notice in that order, and pageOf supplies the page for a step. For
 * most steps that page is a single sameAs mark that replays the step's own painter into the
 * content rectangle; for the licence step it is only the title rows. Each test makes a wizard,
 * moves it to a step with go, and passes marksOf and the expected table to expectDrawing. The last
 * test calls paintTitle on its own to check how it shrinks the area it is given.
 */
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WizardDrawing.h"

// What the frame draws around every page, compared with tables of the texts, boxes,
// colours and fonts that a person sees: the rail, the well and its separators, the page
// of the step in the content rectangle, and the notice line.
namespace
{
using namespace wizardDrawing;
using Step = InstallerComponent::Step;

/** The rail for the current step index, version line and badges ("" for none). */
std::vector<Drawn> railRows (const juce::Image& logo, int current, const juce::String& version,
                             const juce::String& badge, const juce::String& layoutBadge)
{
    // The first three rows are the logo, the product name and the version line. The version line
    // is "v" + version + " installer", so "2.3.4" gives "v2.3.4 installer" and an empty version
    // gives "v installer".
    std::vector<Drawn> rows = {
        drawn::image ("logo", logo, {22, 24, 90, 34}, juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid),
        drawn::text ("product name", "Ombrix", {22, 72, 166, 24}, bold (17.0f), look::text, left, false),
        drawn::text ("version line", "v" + version + " installer", {22, 96, 166, 18}, mono (12.0f), look::amber, left, false),
    };

    // The five labels are in rail order, and a label's position is the index that is compared with
    // current.
    const char* const labels[] = {"Welcome", "Licence", "Components", "Install", "Done"};

    // Each row sits 34 px below the one before. For row i, the 18 by 18 box starts at y = 152 +
    // 34i and the label band at y = 144 + 34i. For i = 2 that puts the box at 220 and the label at
    // 212, inside the same 34 px slot.
    for (int i = 0; i < 5; ++i)
    {
        const auto name = std::string ("step ") + labels[i];
        const juce::Rectangle<float> box (24.0f, 152.0f + 34.0f * (float) i, 18.0f, 18.0f);
        const Rect label (54, 144 + 34 * i, 134, 34);

        // A step before the current one is done. It gets a filled disc with a check and a label in
        // text2, and no number.
        if (i < current)
        {
            // The check is two segments placed relative to the box's corner. For the first row,
            // with the box at (24, 152), it runs from (29, 161) through (32, 164) to (37.5,
            // 157.5).
            juce::Path check;
            check.startNewSubPath (box.getX() + 5.0f, box.getY() + 9.0f);
            check.lineTo (box.getX() + 8.0f, box.getY() + 12.0f);
            check.lineTo (box.getX() + 13.5f, box.getY() + 5.5f);

            rows.push_back (drawn::disc (name + ": done disc", box, look::amberDim));
            rows.push_back (drawn::stroke (name + ": check", check, look::panel, juce::PathStrokeType (1.6f)));
            rows.push_back (drawn::text (name + ": label", labels[i], label, body (13.0f), look::text2, left, false));
        }
        else
        {
            // The current row and future rows share the same ring, number and label layout. The
            // current row uses amber, a 1.6 stroke and a bold label in text. A future row uses
            // edge2, a 1.0 stroke and a body label in text3.
            const auto isCurrent = i == current;
            const auto colour = isCurrent ? look::amber : look::edge2;
            const auto state = std::string (isCurrent ? ": current" : ": future");

            // The ring is inset by half a pixel and is 17 px wide, so its stroke stays inside the
            // 18 px box.
            rows.push_back (drawn::ring (name + state + " circle", {box.getX() + 0.5f, box.getY() + 0.5f, 17.0f, 17.0f},
                                         colour, isCurrent ? 1.6f : 1.0f));
            // The number is one-based (i + 1) and is centred in the box, rounded to whole pixels.
            rows.push_back (drawn::text (name + state + " number", juce::String (i + 1), box.toNearestInt(), mono (10.0f),
                                         colour, centred, false));
            rows.push_back (drawn::text (name + state + " label", labels[i], label,
                                         isCurrent ? bold (13.0f) : body (13.0f), isCurrent ? look::text : look::text3, left, false));
        }
    }

    // A badge is drawn only when its text is non-empty. The badge sits at y 470 and the layout
    // badge at y 454, both bottom-aligned, so the Windows test install mode can show both at once.
    if (badge.isNotEmpty())
        rows.push_back (caption ("badge", badge, {22, 470, 166, 30}, look::warn, bottomLeft, 9.0f));

    if (layoutBadge.isNotEmpty())
        rows.push_back (caption ("layout badge", layoutBadge, {22, 454, 166, 30}, look::text3, bottomLeft, 9.0f));

    return rows;
}

/** The whole of paint: background, rail, well, separators, page, notice. */
std::vector<Drawn> frameRows (InstallerComponent& w, int current, const juce::String& badge,
                              const juce::String& layoutBadge, std::vector<Drawn> page, const juce::String& notice)
{
    // The background covers the whole 780 by 520 frame. The well covers x 210 to 780 and y 0 to
    // 456, which leaves a 64 px bar below it. The rail separator is a 1 px black column at x 210,
    // and the bar separator is a 1 px line at y 456.
    std::vector<Drawn> rows = {drawn::rectangle ("background", {0, 0, 780, 520}, look::panel)};
    append (rows, railRows (w.logo, current, w.version, badge, layoutBadge));
    append (rows, {drawn::rectangle ("content well", {210, 0, 570, 456}, look::well),
                   drawn::rectangle ("rail separator", {210, 0, 1, 520}, juce::Colours::black),
                   drawn::rectangle ("bar separator", {210, 456, 570, 1}, look::edge)});
    // The page rows come after the separators and before the notice.
    append (rows, page);

    // The notice is added only when non-empty. It goes in the bar below the well, starting at x
    // 230, 220 px wide and 64 px high. It is the only text row here whose last flag is true.
    if (notice.isNotEmpty())
        rows.push_back (drawn::text ("notice", notice, {230, 456, 220, 64}, body (11.5f), look::text3, left, true));

    return rows;
}

/** The page of a step as its own painter draws it into the content rectangle; the
    painters' own tables are in the page tests.
*/
std::vector<Drawn> pageOf (InstallerComponent& w, Step step)
{
    using Painter = void (InstallerComponent::*) (juce::Graphics&, juce::Rectangle<int>);
    // Every case shown either sets painter or returns, so the lambda below never gets a null
    // painter for these steps.
    Painter painter = nullptr;

    switch (step)
    {
    case Step::welcome:
        painter = &InstallerComponent::paintWelcome;
        break;
    case Step::components:
        painter = &InstallerComponent::paintComponents;
        break;
    case Step::ready:
        painter = &InstallerComponent::paintReady;
        break;
    case Step::installing:
        painter = &InstallerComponent::paintInstalling;
        break;
    case Step::done:
        painter = &InstallerComponent::paintDone;
        break;
    case Step::licence:
        // The licence step's expected page is just its title and subtitle, with no painter of its
        // own.
        return titleRows ("Licence agreement", "Please read it before installing.");
    }

    // The lambda captures the wizard by reference, so w must stay alive until expectDrawing has
    // replayed this mark.
    return {drawn::sameAs ("page in the content rectangle", [&w, painter] (juce::Graphics& g)
                           { (w.*painter) (g, content); })};
}
} // namespace

//==============================================================================
class FrameDrawing : public WizardTest
{
};

// Runs every mode with every step: 6 modes times 6 steps gives 36 freshly made wizards.
TEST_F (FrameDrawing, EveryStepInEveryMode)
{
    // For the scope of scopedHome, HOME names an empty temporary folder, so anything the wizard
    // resolves from HOME points there.
    TempFolder home;
    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());
    TempFolder root;
    const auto manifest = linuxManifest();

    // In a Mode, a null manifest makes a mock wizard and a non-empty destRoot makes a test
    // install. version, badge and layoutBadge are the texts the rail is expected to show.
    struct Mode
    {
        const char* name;
        plan::Os os;
        const payload::Manifest* manifest;
        juce::File destRoot;
        juce::String version;
        juce::String badge;
        juce::String layoutBadge;
    };

    // The mock rows expect version 1.0.0 and the mock badge. The rows with the Linux manifest
    // expect 2.3.4, and the test install rows also expect the test install badge. The real install
    // row passes an empty destRoot and expects no badge. Only the macOS and Windows rows expect a
    // layout badge.
    const Mode modes[] = {
        {"mock", plan::Os::Linux, nullptr, {}, "1.0.0", "Mock: nothing is installed", ""},
        {"test install", plan::Os::Linux, &manifest, root.get(), "2.3.4", "Test install (no system folders)", ""},
        {"real install", plan::Os::Linux, &manifest, {}, "2.3.4", "", ""},
        {"macOS mock", plan::Os::MacOS, nullptr, {}, "1.0.0", "Mock: nothing is installed", "macOS layout"},
        {"Windows mock", plan::Os::Windows, nullptr, {}, "1.0.0", "Mock: nothing is installed", "Windows layout"},
        {"Windows test install", plan::Os::Windows, &manifest, root.get(), "2.3.4", "Test install (no system folders)", "Windows layout"},
    };

    // The installing step keeps the rail's "Install" current.
    const std::pair<Step, int> steps[] = {{Step::welcome, 0}, {Step::licence, 1}, {Step::components, 2}, {Step::ready, 3}, {Step::installing, 3}, {Step::done, 4}};

    for (const auto& mode : modes)
    {
        for (const auto& [step, current] : steps)
        {
            // The trace names the mode and the step's number, so a failure identifies its row.
            SCOPED_TRACE (std::string (mode.name) + ", step " + std::to_string ((int) step));
            // A new wizard for each row means no state left by an earlier go can carry into this
            // one.
            auto w = makeWizard (mode.os, mode.manifest, mode.destRoot);
            // The row stops here on a wrong version, because every rail row after it would then be
            // compared against the wrong version line.
            ASSERT_EQ (w->version, mode.version);
            w->go (step);
            // The notice is empty, so the expected frame has no notice row.
            expectDrawing (marksOf (*w), frameRows (*w, current, mode.badge, mode.layoutBadge, pageOf (*w, step), ""));
        }
    }
}

// Includes an empty version and a long one with a suffix and spaces. Whatever the manifest holds
// is expected verbatim in the version line and in w->version.
TEST_F (FrameDrawing, VersionLineShowsTheManifestsVersion)
{
    for (const juce::String version : {"7.7.7", "", "10.20.30-beta+build.5 with a tail"})
    {
        SCOPED_TRACE (version);
        // The manifest has a single data part, and only its version differs between iterations.
        const auto manifest = manifestWith ({{"data", "OmbrixData", 4}}, version);
        auto w = makeWizard (plan::Os::Linux, &manifest);
        // A Linux wizard with a manifest and no test root is expected to draw no badge, the same
        // as the real install mode.
        expectDrawing (marksOf (*w), frameRows (*w, 0, "", "", pageOf (*w, Step::welcome), ""));
        EXPECT_EQ (w->version, version);
    }
}

// Covers a short notice and one 360 characters long: the 36-character sentence repeated 10 times.
TEST_F (FrameDrawing, NoticeLine)
{
    const juce::String notices[] = {
        "Stopped. Mock: nothing was changed.",
        juce::String::repeatedString ("A notice far too long for its line. ", 10),
    };

    for (const auto& notice : notices)
    {
        SCOPED_TRACE (notice);
        auto w = makeWizard();
        w->go (Step::ready);
        // The notice is set on the member after go and just before recording, so the frame is
        // drawn with exactly this text.
        w->notice = notice;
        // The default makeWizard gives a mock wizard, so the ready step is current index 3 and the
        // mock badge is shown.
        expectDrawing (marksOf (*w), frameRows (*w, 3, "Mock: nothing is installed", "", pageOf (*w, Step::ready), notice));
    }
}

TEST_F (FrameDrawing, PageTitleCutsAndSqueezesButNeverWraps)
{
    // A title too wide is cut at the area's edge; a subtitle too wide is squeezed to 70 %
    // and then ends in an ellipsis, on one line. The area loses the 68 px it used.
    const auto longTitle = juce::String::repeatedString ("Choose what to install ", 4);
    // The subtitle is the 58-character sentence repeated 3 times, far wider than any area below.
    const auto longSubtitle = juce::String::repeatedString ("The data folder is always installed: the plugins need it. ", 3);

    struct Case
    {
        const char* name;
        Rect area;
        Rect title, subtitle, left;
    };

    // The title takes 30 px and the subtitle 22 px, and the page starts 16 px below the subtitle.
    // In the content case, y 28 + 68 = 96 and the height left is 400 − 68 = 332. The narrow case
    // keeps 100 − 68 = 32. An area 40 px high gives the subtitle only the 10 px left after the
    // title, and leaves a zero-height area at y 40 rather than a negative one.
    const Case cases[] = {
        {"content rectangle", {242, 28, 506, 400}, {242, 28, 506, 30}, {242, 58, 506, 22}, {242, 96, 506, 332}},
        {"narrow", {20, 10, 200, 100}, {20, 10, 200, 30}, {20, 40, 200, 22}, {20, 78, 200, 32}},
        {"lower than the title", {0, 0, 300, 40}, {0, 0, 300, 30}, {0, 30, 300, 10}, {0, 40, 300, 0}},
    };

    // One wizard serves every case, since only the area passed in changes.
    auto w = makeWizard();

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // paintTitle takes the area by reference and shrinks it, so each case works on its own
        // copy.
        auto area = c.area;
        // Records only what paintTitle draws, over the wizard's whole bounds.
        const auto marks = recordDrawing (w->getLocalBounds(), [&] (juce::Graphics& g)
                                          { w->paintTitle (g, area, longTitle, longSubtitle); });

        expectDrawing (marks, {drawn::text ("title", longTitle, c.title, bold (21.0f), look::text, left, false),
                               drawn::fitted ("subtitle", longSubtitle, c.subtitle, body (13.0f), look::text2, left, 1)});
        // The area left after the title is where the page goes.
        EXPECT_EQ (area, c.left);
    }
}
