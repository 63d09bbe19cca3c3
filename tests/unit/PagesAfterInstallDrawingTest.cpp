/*
 * Checks, state by state, what the installer wizard's installing and done pages draw, by comparing
 * the marks each page's paint method records against a table of rows built here. installingRows
 * and doneRows turn the few values a case varies into the expected rows, using one layout: content
 * starts at x 242 and is 506 wide, so its right edge is 748. Each test makes a wizard, moves it
 * into a state by setting its public fields or its job, then passes marksOf the paint method and
 * the expected rows to expectDrawing. The fixture points HOME at a fresh temporary folder between
 * SetUp and TearDown.
 */
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WizardDrawing.h"

// The installing and done pages, each state a table of what a person sees, in the order
// drawn: texts with their boxes, colours, fonts, justification and ellipsis, the bar's
// three shapes, the mark and the bullets.
namespace
{
using namespace wizardDrawing;

// Long enough to overflow every box it is put in, so rows built from it check each row's ellipsis
// flag rather than whether the text fits.
const juce::String longText = "A text far too long for the box it is drawn in, so that its end cannot be shown "
                              "without cutting it short somewhere on the way to the right edge";

/** The installing page at fraction p, with its percentage, status and detail texts. */
std::vector<Drawn> installingRows (float p, const juce::String& percent, const juce::String& status,
                                   const juce::String& detail, bool detailEllipsis)
{
    // The title rows come first because the page draws them first, and the order of rows is part
    // of what is compared.
    auto rows = titleRows ("Installing Ombrix", "This takes a minute. Don't close the window.");
    // Track, outline and fill share the track's box. The outline sits half a pixel inside, so its
    // 1-pixel line covers the track's edge pixels from 242.5 to 747.5. The fill is inset by 2 on
    // every side, so at p = 1 it spans 244 to 746, and at p = 0.125 it is 62.75 wide. The
    // percentage takes the right 60 pixels of the status line, so the status is 446 wide and ends
    // at 688, where the percentage begins.
    append (rows, {
                      drawn::roundedFill ("bar track", {242.0f, 126.0f, 506.0f, 12.0f}, look::panel, 3.0f),
                      drawn::roundedOutline ("bar outline", {242.5f, 126.5f, 505.0f, 11.0f}, look::edge, 3.0f, 1.0f),
                      drawn::roundedFill ("bar fill", {244.0f, 128.0f, 502.0f * p, 8.0f}, look::amber, 2.0f),
                      drawn::text ("percentage", percent, {688, 150, 60, 20}, mono (12.0f), look::text, right, false),
                      drawn::text ("status", status, {242, 150, 446, 20}, body (12.5f), look::text2, left, true),
                      drawn::text ("detail", detail, {242, 178, 506, 18}, mono (11.0f), look::text3, left, detailEllipsis),
                  });
    return rows;
}

// One row of the done page's list: the part's title and its folder as the wizard holds it.
struct Installed
{
    juce::String title, folder;
};

// The four Linux parts in the order the done page lists them, with folders written with a leading
// ~ as held, not expanded.
const std::vector<Installed> linuxInstalled = {{"VST3", "~/.vst3"},
                                               {"LV2", "~/.lv2"},
                                               {"Standalone app", "~/.local/bin"},
                                               {"Ombrix data", "~/Brontaq/PluginData/Brontaq"}};

/** The done page listing these parts, with a footer ("" for none). */
std::vector<Drawn> doneRows (const std::vector<Installed>& parts, const juce::String& footer, bool footerEllipsis)
{
    // The tick is a short stroke down to (271, 78) and a longer one up to (288, 58), drawn inside
    // the ring whose centre is (274, 68) and radius 27.
    juce::Path tick;
    tick.startNewSubPath (262.0f, 69.0f);
    tick.lineTo (271.0f, 78.0f);
    tick.lineTo (288.0f, 58.0f);

    // The mark, title, hint and caption do not depend on the parts, so they open every table in
    // this order; only the list and the footer vary.
    std::vector<Drawn> rows = {
        drawn::ring ("mark circle", {247.0f, 41.0f, 54.0f, 54.0f}, look::signal, 2.0f),
        drawn::stroke ("mark tick", tick, look::signal,
                       juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded)),
        drawn::text ("title", "Ombrix is installed", {324, 40, 424, 32}, bold (22.0f), look::text, left, false),
        drawn::text ("hint", "Rescan plugins in your DAW if it doesn't show up.", {324, 72, 424, 36}, body (13.0f), look::text2, topLeft, false),
        caption ("caption", "Installed", {242, 128, 506, 18}, look::text3, left, 10.0f),
    };

    for (size_t k = 0; k < parts.size(); ++k)
    {
        // Rows are 24 apart from y 150, so with four parts the last starts at 222. The 5-wide
        // bullet starts 9 down, centring it near the row's middle at 11.5. The title box ends at
        // 426, where the folder begins, and only the folder is ellipsised.
        const auto y = 150 + 24 * (int) k;
        const auto name = "part " + std::to_string (k);
        append (rows, {
                          drawn::disc (name + " bullet", {246.0f, (float) y + 9.0f, 5.0f, 5.0f}, look::signal),
                          drawn::text (name + " title", parts[k].title, {256, y, 170, 24}, body (12.5f), look::text, left, false),
                          drawn::text (name + " folder", parts[k].folder, {426, y, 322, 24}, mono (10.5f), look::text3, left, true),
                      });
    }

    // An empty footer means no footer row at all. Otherwise it starts 12 below the list's end: 150
    // + 24 × 4 + 12 = 258 for four parts, or 234 for three.
    if (footer.isNotEmpty())
        rows.push_back (drawn::text ("footer", footer, {242, 150 + 24 * (int) parts.size() + 12, 506, 20}, body (12.0f), look::warn, left, footerEllipsis));

    return rows;
}
} // namespace

//==============================================================================
class PagesAfterInstallDrawing : public WizardTest
{
protected:
    void SetUp() override
    {
        WizardTest::SetUp();
        // No older data folder in this home, so the simulation has no removal step.
        scopedHome = std::make_unique<ScopedVariable> ("HOME", home.get().getFullPathName());
    }

    void TearDown() override
    {
        // scopedHome is released before the base TearDown, the reverse of SetUp. Members are
        // destroyed in reverse declaration order, so scopedHome would also go before home without
        // this line.
        scopedHome.reset();
        WizardTest::TearDown();
    }

    // A fresh temporary folder for each test, used as HOME.
    TempFolder home;
    std::unique_ptr<ScopedVariable> scopedHome;
};

TEST_F (PagesAfterInstallDrawing, InstallingSimulated)
{
    struct Case
    {
        const char* name;
        // Applied after startInstall to move the simulation to the case's point; fraction is the
        // bar's expected p for that point.
        std::function<void (InstallerComponent&)> state;
        float fraction;
        juce::String percent, status, detail;
    };

    // Worked through the 401.0 MB total: an eighth is 50.125 MB, shown as 50.1 MB, and three
    // eighths are 150.375 MB, shown as 150.4 MB. The step count reads jobIndex + 1, so jobIndex 1
    // shows "2 / 19". Once jobIndex equals the number of jobs, the status is empty and the count
    // stays at 19. The detail is never ellipsised here.
    const Case cases[] = {
        {"before the first tick", [] (InstallerComponent&) {}, 0.0f,
         "0 %", "Checking the installer's files", "1 / 19 steps   0 bytes of 401.0 MB"},
        {"an eighth done", [] (InstallerComponent& w)
         { w.doneBytes = w.totalBytes / 8; },
         0.125f,
         "12 %", "Checking the installer's files", "1 / 19 steps   50.1 MB of 401.0 MB"},
        {"three eighths done, on the second step", [] (InstallerComponent& w)
         { w.doneBytes = w.totalBytes * 3 / 8; w.jobIndex = 1; },
         0.375f,
         "38 %", "Copying Ombrix.vst3/Contents/Info.plist  ->  ~/.vst3", "2 / 19 steps   150.4 MB of 401.0 MB"},
        {"every step done", [] (InstallerComponent& w)
         { w.doneBytes = w.totalBytes; w.jobIndex = w.jobs.size(); },
         1.0f,
         "100 %", "", "19 / 19 steps   401.0 MB of 401.0 MB"},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard();
        // startInstall runs before the case's state, so the fields the case sets replace whatever
        // startInstall gave them.
        w->startInstall();
        c.state (*w);
        expectDrawing (marksOf (*w, &InstallerComponent::paintInstalling),
                       installingRows (c.fraction, c.percent, c.status, c.detail, false));
    }
}

TEST_F (PagesAfterInstallDrawing, InstallingAsThePageImageShowsIt)
{
    auto w = makeWizard();
    w->preview (4, 0.45);

    // The standalone application's line is current after 129 MiB.
    ASSERT_EQ (w->doneBytes, 129.0 * 1024 * 1024);
    // The fraction is 129 / 401 ≈ 0.322, shown as "32 %", and the 8th step is the standalone
    // application's copy into ~/.local/bin.
    expectDrawing (marksOf (*w, &InstallerComponent::paintInstalling),
                   installingRows ((float) (129.0 / 401.0), "32 %", "Copying Ombrix  ->  ~/.local/bin",
                                   "8 / 19 steps   129.0 MB of 401.0 MB", false));
}

TEST_F (PagesAfterInstallDrawing, InstallingRealJob)
{
    const auto manifest = linuxManifest();
    // A real manifest with a hand-made InstallJob that has no targets and empty folders; going to
    // the installing step draws the page from the job's published values.
    auto w = makeWizard (plan::Os::Linux, &manifest);

    // A job that is never started: its published state is set by hand.
    w->job = std::make_unique<InstallJob> (manifest, std::vector<InstallJob::Target>(), juce::File(), juce::File());
    w->go (InstallerComponent::Step::installing);

    {
        SCOPED_TRACE ("nothing published yet");
        // Before anything is published, the status and detail are empty and the bar is at 0. Here
        // the detail keeps its ellipsis flag on, unlike on the simulated page.
        expectDrawing (marksOf (*w, &InstallerComponent::paintInstalling), installingRows (0.0f, "0 %", "", "", true));
    }

    const auto detail = "OmbrixData/Presets/Factory/" + longText + ".om2preset";
    // progress is written directly, while status and detail are written under the job's lock;
    // 0.375 reads as "38 %".
    w->job->progress = 0.375;
    {
        const juce::ScopedLock sl (w->job->lock);
        w->job->status = "Unpacking";
        w->job->detail = detail;
    }

    {
        SCOPED_TRACE ("unpacking");
        expectDrawing (marksOf (*w, &InstallerComponent::paintInstalling), installingRows (0.375f, "38 %", "Unpacking", detail, true));
    }

    // Only the status changes; the detail set before stays, so the expected rows reuse it.
    const auto longStatus = "Installing " + longText;
    {
        const juce::ScopedLock sl (w->job->lock);
        w->job->status = longStatus;
    }

    {
        SCOPED_TRACE ("a status too long for its line");
        expectDrawing (marksOf (*w, &InstallerComponent::paintInstalling), installingRows (0.375f, "38 %", longStatus, detail, true));
    }

    w->job.reset();
}

TEST_F (PagesAfterInstallDrawing, Done)
{
    TempFolder root;
    const auto manifest = linuxManifest();
    // longRoot only names a path; it is never created. Its length alone makes the footer need its
    // ellipsis, and blanks become underscores.
    const auto longRoot = juce::File ("/tmp/" + longText.replaceCharacter (' ', '_'));

    struct Case
    {
        const char* name;
        const payload::Manifest* manifest;
        juce::File root;
        std::function<void (InstallerComponent&)> change;
        std::vector<Installed> parts;
        juce::String footer;
        bool footerEllipsis;
    };

    // Picks rows of linuxInstalled by index, in the order given, to build the list expected when
    // other parts are deselected.
    const auto only = [] (std::vector<size_t> kept)
    {
        std::vector<Installed> parts;

        for (auto i : kept)
            parts.push_back (linuxInstalled[i]);

        return parts;
    };

    auto custom = linuxInstalled;
    custom[0].folder = "/opt/elsewhere";

    auto longNames = linuxInstalled;
    longNames[1] = {longText, longText};

    const auto mock = juce::String ("Mock: nothing was actually installed.");

    // Deselected parts drop out of the list, and a changed folder or title shows as held. Without
    // a manifest the footer is the mock notice. With a manifest and a root, it names the root and
    // may be ellipsised. With a manifest and no root, there is no footer.
    const Case cases[] = {
        {"mock", nullptr, {}, {}, linuxInstalled, mock, false},
        {"mock, two parts off", nullptr, {}, [] (InstallerComponent& w)
         { w.parts[0].selected = false; w.parts[2].selected = false; },
         only ({1, 3}),
         mock,
         false},
        {"a folder as held", nullptr, {}, [] (InstallerComponent& w)
         { w.parts[0].folder = "/opt/elsewhere"; },
         custom,
         mock,
         false},
        {"long title and folder", nullptr, {}, [] (InstallerComponent& w)
         { w.parts[1].title = longText; w.parts[1].folder = longText; },
         longNames,
         mock,
         false},
        {"test install", &manifest, root.get(), [] (InstallerComponent& w)
         { w.parts[1].selected = false; },
         only ({0, 2, 3}), "Test install: everything went under " + root.get().getFullPathName(), true},
        {"test install under a long path", &manifest, longRoot, {}, linuxInstalled, "Test install: everything went under " + longRoot.getFullPathName(), true},
        {"real install", &manifest, {}, {}, linuxInstalled, "", false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard (plan::Os::Linux, c.manifest, c.root);

        // change is an empty std::function in cases that need none, and calling an empty one would
        // throw std::bad_function_call.
        if (c.change)
            c.change (*w);

        expectDrawing (marksOf (*w, &InstallerComponent::paintDone), doneRows (c.parts, c.footer, c.footerEllipsis));
    }
}
