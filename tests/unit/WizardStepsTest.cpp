/*
 * Unit tests for the installer wizard's step logic, checked through its public members rather than
 * its pixels. Each test builds a fresh wizard with makeWizard, with an optional OS and manifest.
 * It drives the wizard either with go(step) or by clicking its buttons and toggles as a person
 * would, then reads back step, parts, notice, job and the buttons' visibility, captions and
 * enabled state. The two helpers compare the wizard's parts with the rows of plan::parts: idsOf
 * for whole id lists, and planned for one row's fields. Manifests come from manifestWith and
 * linuxManifest, so each table case can set exactly which ids, items, byte counts and version the
 * wizard sees.
 */
#include "tests/support/RecordingContext.h"
#include "tests/support/WizardTesting.h"

#include <BinaryData.h>

#include <functional>

namespace
{
using Step = InstallerComponent::Step;

// Collects the ids in order, so a whole part list can be compared against a StringArray with one
// EXPECT_EQ; an empty list gives an empty array.
juce::StringArray idsOf (const std::vector<plan::Part>& parts)
{
    juce::StringArray ids;

    for (const auto& p : parts)
        ids.add (p.id);

    return ids;
}

// Returns the first row of the OS's plan with this id. When no row matches, it records a non-fatal
// failure and returns a default Part, so the caller's field checks still run and report against
// empty values.
plan::Part planned (plan::Os os, const juce::String& id)
{
    for (const auto& p : plan::parts (os))
        if (p.id == id)
            return p;

    ADD_FAILURE() << "no planned row " << id;
    return {};
}
} // namespace

//==============================================================================
class WizardSteps : public WizardTest
{
};

// A freshly built wizard sits on welcome with nothing pending: no notice, no error, no manifest
// copy and no install job.
TEST_F (WizardSteps, ConstructionStartsOnWelcomeWithEveryChildHidden)
{
    auto w = makeWizard();

    EXPECT_EQ (w->step, Step::welcome);
    EXPECT_EQ (w->getWidth(), 780);
    EXPECT_EQ (w->getHeight(), 520);
    EXPECT_TRUE (w->notice.isEmpty());
    EXPECT_TRUE (w->error.isEmpty());
    EXPECT_EQ (w->manifest, nullptr);
    EXPECT_EQ (w->job, nullptr);

    // Off screen there is no tooltip window: it would need the display.
    EXPECT_EQ (w->tooltips, nullptr);

    // Children in front of those added before them: the fixed six, then toggle and Change
    // button per part.
    ASSERT_EQ (w->getNumChildComponents(), 6 + 2 * (int) w->parts.size());
    // Indices 0 to 5 are back, next, cancel, open, licence text and accept toggle, in that order.
    // With four parts the count is 6 + 8 = 14.
    const juce::Component* expected[] = {&w->backButton, &w->nextButton, &w->cancelButton,
                                         &w->openButton, &w->licenceText, &w->acceptToggle};

    for (int i = 0; i < 6; ++i)
        EXPECT_EQ (w->getChildComponent (i), expected[i]) << i;

    // Part i's toggle sits at 6 + 2i and its Change button at 7 + 2i, so part 2 has index 10 and
    // index 11. None shows on welcome.
    for (int i = 0; i < (int) w->parts.size(); ++i)
    {
        EXPECT_EQ (w->getChildComponent (6 + 2 * i), w->partToggles[i]) << i;
        EXPECT_EQ (w->getChildComponent (7 + 2 * i), w->changeButtons[i]) << i;
        EXPECT_FALSE (w->partToggles[i]->isVisible());
        EXPECT_FALSE (w->changeButtons[i]->isVisible());
    }

    EXPECT_FALSE (w->licenceText.isVisible());
    EXPECT_FALSE (w->acceptToggle.isVisible());
    EXPECT_EQ (w->openButton.getButtonText(), "Open Ombrix");
    // The Next button's toggle state is on from construction, and ButtonsFollowTheStep checks that
    // it stays on in every state.
    EXPECT_TRUE (w->nextButton.getToggleState());
    EXPECT_EQ (w->acceptToggle.getButtonText(), "I have read and accept the licence agreement");
    EXPECT_FALSE (w->acceptToggle.getToggleState());
    EXPECT_TRUE (w->logo.isValid());
    EXPECT_TRUE (w->icon.isValid());
}

TEST_F (WizardSteps, LicenceViewerHoldsTheWholeLicenceReadOnly)
{
    auto w = makeWizard();
    // The expected text is the embedded licence decoded as UTF-8 with its full size, so the editor
    // must hold every byte of it unchanged.
    const auto licence = juce::String::fromUTF8 (BinaryData::LICENSE_txt, BinaryData::LICENSE_txtSize);

    EXPECT_EQ (w->licenceText.getText(), licence);
    EXPECT_TRUE (w->licenceText.isReadOnly());
    EXPECT_TRUE (w->licenceText.isMultiLine());
    EXPECT_TRUE (w->licenceText.isCaretVisible() == false);
    EXPECT_EQ (w->licenceText.getLeftIndent(), 12);
    EXPECT_EQ (w->licenceText.getTopIndent(), 10);
    EXPECT_EQ (w->licenceText.getName(), juce::String());

    // The whole text in Montserrat Regular at 12, the wizard's body font, and the editor's
    // text colour: checked on the glyphs the viewer paints, since the editor's current font
    // only says what text typed later would get.
    w->go (Step::licence);
    // go(licence) first puts the wizard on the step that shows the viewer. The editor is then
    // painted over its own bounds into a recording context, which returns each drawn mark with its
    // kind, font and fill.
    const auto marks = recordDrawing (w->licenceText.getLocalBounds(), [&] (juce::Graphics& g)
                                      { w->licenceText.paintEntireComponent (g, false); });
    int glyphs = 0;

    for (const auto& mark : marks)
    {
        // Background and outline marks are not text, so only glyphs must carry the body font and
        // the text2 fill.
        if (mark.kind != RecordingContext::Mark::Kind::glyph)
            continue;

        ++glyphs;
        // ASSERT ends the test at the first wrong glyph, so one bad font reports once instead of
        // hundreds of times.
        ASSERT_EQ (mark.font, InstallerComponent::body (12.0f))
            << mark.font.getTypefaceName() << " " << mark.font.getTypefaceStyle() << " " << mark.font.getHeight();
        ASSERT_EQ (mark.fill, juce::FillType (look::text2));
    }

    // The viewer shows its first lines, far more than a few glyphs.
    EXPECT_GT (glyphs, 500);
}

// Comparing typeface pointers requires body and bodyBold to reuse the very typeface objects from
// look::montserrat. The fractional height 12.5 shows that the height is passed through without
// rounding.
TEST_F (WizardSteps, BodyFontsAreThePlainFacesAtTheirHeight)
{
    for (float height : {10.0f, 12.5f, 21.0f})
    {
        SCOPED_TRACE (height);
        const auto body = InstallerComponent::body (height);
        const auto bold = InstallerComponent::bodyBold (height);
        EXPECT_EQ (body.getTypefacePtr().get(), look::montserrat (false).get());
        EXPECT_EQ (bold.getTypefacePtr().get(), look::montserrat (true).get());

        for (const auto& font : {body, bold})
        {
            // Zero extra kerning and a horizontal scale of 1 mean the faces are neither squeezed
            // nor spread.
            EXPECT_FLOAT_EQ (font.getHeight(), height);
            EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.0f);
            EXPECT_FLOAT_EQ (font.getHorizontalScale(), 1.0f);
        }
    }
}

//==============================================================================
// The four buttons on every step, as a table. Each case brings a fresh Linux wizard into
// its state through the controls a person would use.
struct ButtonCase
{
    const char* name;
    // Runs on a wizard that starts at welcome and brings it into the case's state; the fields
    // after it are the expected button states. cancelCaption is checked even where Cancel is
    // hidden.
    std::function<void (InstallerComponent&)> reach;
    bool backVisible;
    bool nextVisible;
    const char* nextCaption;
    bool nextEnabled;
    bool cancelVisible;
    const char* cancelCaption;
    bool cancelEnabled;
    bool openVisible;
};

TEST_F (WizardSteps, ButtonsFollowTheStep)
{
    // Acceptance is set without notification and the steps are entered through go(), so reaching
    // components does not depend on the toggle's callback enabling Next.
    const auto toComponents = [] (InstallerComponent& w)
    {
        w.go (Step::licence);
        w.acceptToggle.setToggleState (true, juce::dontSendNotification);
        w.go (Step::components);
    };

    // Clicks the toggle whose part has this id. An id the wizard lacks clicks nothing, and a
    // second call with the same id selects the part again.
    const auto deselect = [] (InstallerComponent& w, const juce::String& id)
    {
        for (size_t i = 0; i < w.parts.size(); ++i)
            if (w.parts[i].id == id)
                click (*w.partToggles[(int) i]);
    };

    // States worth noting: accepting and then un-accepting disables Next again. Inside installing,
    // updateButtons keeps a disabled Stop disabled, while go(ready) re-enables it as Cancel. On
    // done, Open shows only if the app part is still selected.
    const ButtonCase cases[] = {
        {"welcome", [] (InstallerComponent&) {},
         false, true, "Next", true, true, "Cancel", true, false},
        {"licence, not accepted", [] (InstallerComponent& w)
         { w.go (Step::licence); },
         true, true, "Next", false, true, "Cancel", true, false},
        {"licence, accepted", [] (InstallerComponent& w)
         { w.go (Step::licence); click (w.acceptToggle); },
         true, true, "Next", true, true, "Cancel", true, false},
        {"licence, accepted then turned off", [] (InstallerComponent& w)
         { w.go (Step::licence); click (w.acceptToggle); click (w.acceptToggle); },
         true, true, "Next", false, true, "Cancel", true, false},
        {"components, all selected", toComponents,
         true, true, "Next", true, true, "Cancel", true, false},
        {"components, only the required data", [&] (InstallerComponent& w)
         { toComponents (w); deselect (w, "vst3"); deselect (w, "lv2"); deselect (w, "app"); },
         true, true, "Next", true, true, "Cancel", true, false},
        {"ready", [&] (InstallerComponent& w)
         { toComponents (w); click (w.nextButton); },
         true, true, "Install", true, true, "Cancel", true, false},
        {"installing", [] (InstallerComponent& w)
         { w.go (Step::installing); },
         false, false, "Next", false, true, "Stop", true, false},
        {"installing keeps Stop's enabled state", [] (InstallerComponent& w)
         { w.go (Step::installing); w.cancelButton.setEnabled (false); w.updateButtons(); },
         false, false, "Next", false, true, "Stop", false, false},
        {"ready again after Stop was disabled", [] (InstallerComponent& w)
         { w.go (Step::installing); w.cancelButton.setEnabled (false); w.go (Step::ready); },
         true, true, "Install", true, true, "Cancel", true, false},
        {"done with the application", [] (InstallerComponent& w)
         { w.go (Step::done); },
         false, true, "Close", true, false, "Cancel", true, true},
        {"done without the application selected", [&] (InstallerComponent& w)
         { toComponents (w); deselect (w, "app"); w.go (Step::done); },
         false, true, "Close", true, false, "Cancel", true, false},
    };

    // Each case gets its own wizard, so no state carries over from the case before it.
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard();
        c.reach (*w);

        EXPECT_EQ (w->backButton.isVisible(), c.backVisible);
        EXPECT_EQ (w->nextButton.isVisible(), c.nextVisible);
        EXPECT_EQ (w->nextButton.getButtonText(), c.nextCaption);
        EXPECT_EQ (w->nextButton.isEnabled(), c.nextEnabled);
        EXPECT_EQ (w->cancelButton.isVisible(), c.cancelVisible);
        EXPECT_EQ (w->cancelButton.getButtonText(), c.cancelCaption);
        EXPECT_EQ (w->cancelButton.isEnabled(), c.cancelEnabled);
        EXPECT_EQ (w->openButton.isVisible(), c.openVisible);
        EXPECT_EQ (w->openButton.getButtonText(), "Open Ombrix");
        EXPECT_TRUE (w->nextButton.getToggleState());
    }
}

// On components, Next is enabled only when the selected parts hold more than zero bytes in total.
// An aax-only manifest leaves the Linux wizard with no parts at all, so Next stays off.
TEST_F (WizardSteps, NextNeedsMoreThanZeroSelectedBytes)
{
    struct Case
    {
        const char* name;
        std::vector<payload::PartInfo> parts;
        bool nextEnabled;
    };

    const Case cases[] = {
        {"data of 0 bytes, a plug-in of 1 byte", {{"data", "OmbrixData", 0}, {"vst3", "Ombrix.vst3", 1}}, true},
        {"every part 0 bytes", {{"data", "OmbrixData", 0}, {"vst3", "Ombrix.vst3", 0}}, false},
        {"no part of the plan", {{"aax", "Ombrix.aaxplugin", 5}}, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto manifest = manifestWith (c.parts);
        auto w = makeWizard (plan::Os::Linux, &manifest);
        w->go (Step::components);
        EXPECT_EQ (w->nextButton.isEnabled(), c.nextEnabled);
    }

    // Deselecting the only part with bytes leaves a selection of 0 bytes.
    const auto manifest = manifestWith ({{"data", "OmbrixData", 0}, {"vst3", "Ombrix.vst3", 1}});
    auto w = makeWizard (plan::Os::Linux, &manifest);
    w->go (Step::components);
    // vst3 comes first even though data is listed first, because parts follow the plan's order
    // rather than the manifest's.
    ASSERT_EQ (w->parts[0].id, "vst3");
    // Turning off vst3 leaves only data's 0 bytes, which disables Next; turning it back on
    // restores 1 byte and enables Next.
    click (*w->partToggles[0]);
    EXPECT_FALSE (w->parts[0].selected);
    EXPECT_FALSE (w->nextButton.isEnabled());
    click (*w->partToggles[0]);
    EXPECT_TRUE (w->nextButton.isEnabled());
}

// On every OS each toggle starts on, shows its part's title and is visible on components; only the
// data part's toggle is disabled, so it cannot be turned off.
TEST_F (WizardSteps, RequiredDataToggleIsOnAndCannotBeChanged)
{
    for (auto os : {plan::Os::Linux, plan::Os::MacOS, plan::Os::Windows})
    {
        auto w = makeWizard (os);
        w->go (Step::components);

        for (size_t i = 0; i < w->parts.size(); ++i)
        {
            SCOPED_TRACE (w->parts[i].id);
            const auto* toggle = w->partToggles[(int) i];
            EXPECT_EQ (toggle->getButtonText(), w->parts[i].title);
            EXPECT_TRUE (toggle->getToggleState());
            EXPECT_TRUE (toggle->isVisible());
            EXPECT_EQ (toggle->isEnabled(), w->parts[i].id != "data");
        }
    }
}

//==============================================================================
TEST_F (WizardSteps, WalksForwardAndBackKeepingWhatWasChosen)
{
    auto w = makeWizard();

    // Next on welcome needs no input.
    click (w->nextButton);
    EXPECT_EQ (w->step, Step::licence);
    EXPECT_TRUE (w->licenceText.isVisible());
    EXPECT_TRUE (w->acceptToggle.isVisible());

    // The licence must be accepted before Next leads on.
    click (w->acceptToggle);
    click (w->nextButton);
    EXPECT_EQ (w->step, Step::components);
    EXPECT_FALSE (w->licenceText.isVisible());
    EXPECT_FALSE (w->acceptToggle.isVisible());

    // lv2 is second in the Linux plan order, after vst3.
    ASSERT_EQ (w->parts[1].id, "lv2");
    click (*w->partToggles[1]);
    EXPECT_FALSE (w->parts[1].selected);

    click (w->nextButton);
    EXPECT_EQ (w->step, Step::ready);
    // The part toggles are hidden again on ready.
    EXPECT_FALSE (w->partToggles[1]->isVisible());
    // The notice is set directly so that the Back click below can be seen to clear it.
    w->notice = "something to clear";

    // Going back clears the notice but keeps the deselection in both the toggle and the part's
    // selected flag.
    click (w->backButton);
    EXPECT_EQ (w->step, Step::components);
    EXPECT_TRUE (w->notice.isEmpty());
    EXPECT_FALSE (w->partToggles[1]->getToggleState());
    EXPECT_FALSE (w->parts[1].selected);
    EXPECT_TRUE (w->parts[0].selected);

    // Acceptance is remembered, so Next is enabled again without a second click.
    click (w->backButton);
    EXPECT_EQ (w->step, Step::licence);
    EXPECT_TRUE (w->acceptToggle.getToggleState());
    EXPECT_TRUE (w->nextButton.isEnabled());

    click (w->backButton);
    EXPECT_EQ (w->step, Step::welcome);
    EXPECT_FALSE (w->backButton.isVisible());
}

// A Change button shows only on components, and only for the parts each OS marks changeable; macOS
// has none. Its caption and its title-based tooltip are the same on every step.
TEST_F (WizardSteps, ChangeButtonsShowOnlyOnComponentsForChangeableParts)
{
    struct Case
    {
        plan::Os os;
        juce::StringArray changeable;
    };

    const Case cases[] = {
        {plan::Os::Linux, {"vst3", "lv2", "app"}},
        {plan::Os::Windows, {"vst3", "app"}},
        {plan::Os::MacOS, {}},
    };

    for (const auto& c : cases)
    {
        auto w = makeWizard (c.os);
        // Each part gets a Change button even when it can never show, as on macOS.
        ASSERT_EQ (w->changeButtons.size(), (int) w->parts.size());

        for (auto step : {Step::welcome, Step::licence, Step::components, Step::ready, Step::installing, Step::done})
        {
            w->go (step);

            for (size_t i = 0; i < w->parts.size(); ++i)
            {
                SCOPED_TRACE (w->parts[i].id + " on step " + juce::String ((int) step));
                const auto& part = w->parts[i];
                auto* change = w->changeButtons[(int) i];
                EXPECT_EQ (change->isVisible(), step == Step::components && c.changeable.contains (part.id));
                EXPECT_EQ (change->getButtonText(), "Change...");
                EXPECT_EQ (change->getTooltip(), "Install " + part.title + " into another folder");
            }
        }
    }
}

//==============================================================================
// Which planned rows a manifest keeps, as a table.
TEST_F (WizardSteps, ManifestKeepsPlannedRowsItListsInPlanOrder)
{
    // Parts follow plan order, ids match exactly (case and a trailing space matter), the first
    // listing of a repeated id wins and unknown ids are dropped. Item and bytes come from the
    // manifest, every other field from the plan row.
    struct Case
    {
        const char* name;
        std::vector<payload::PartInfo> listed;
        juce::StringArray ids;
        juce::StringArray items;
        std::vector<juce::int64> bytes;
    };

    // Listing D, A, L, V backwards yields vst3, lv2, app, data with bytes 1, 2, 3, 4: each byte
    // count stays with its part, not with its position in the listing.
    const Case cases[] = {
        {"the four Linux parts, listed backwards",
         {{"data", "D", 4}, {"app", "A", 3}, {"lv2", "L", 2}, {"vst3", "V", 1}},
         {"vst3", "lv2", "app", "data"},
         {"V", "L", "A", "D"},
         {1, 2, 3, 4}},
        {"an id listed twice takes the first",
         {{"vst3", "first.vst3", 10}, {"data", "D", 4}, {"vst3", "second.vst3", 20}},
         {"vst3", "data"},
         {"first.vst3", "D"},
         {10, 4}},
        {"ids that differ in case do not match",
         {{"VST3", "V", 1}, {"Data", "D", 4}, {"lv2 ", "L", 2}, {"app", "A", 3}},
         {"app"},
         {"A"},
         {3}},
        {"parts the layout lacks are ignored",
         {{"aax", "X", 9}, {"au", "U", 8}, {"data", "D", 4}, {"lv2", "L", 2}},
         {"lv2", "data"},
         {"L", "D"},
         {2, 4}},
        {"nothing the plan knows", {{"aax", "X", 9}}, {}, {}, {}},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto manifest = manifestWith (c.listed);
        auto w = makeWizard (plan::Os::Linux, &manifest);

        EXPECT_EQ (idsOf (w->parts), c.ids);
        // ASSERT so the indexed loop below never reads past c.items or c.bytes when the sizes
        // differ.
        ASSERT_EQ (w->parts.size(), c.bytes.size());
        EXPECT_EQ (w->partToggles.size(), (int) c.bytes.size());
        EXPECT_EQ (w->changeButtons.size(), (int) c.bytes.size());

        for (size_t i = 0; i < w->parts.size(); ++i)
        {
            const auto& part = w->parts[i];
            // Descriptive and behavioural fields must equal the plan's row for the same id.
            const auto row = planned (plan::Os::Linux, part.id);
            EXPECT_EQ (part.item, c.items[(int) i]);
            EXPECT_EQ (part.bytes, c.bytes[i]);
            EXPECT_EQ (part.title, row.title);
            EXPECT_EQ (part.description, row.description);
            EXPECT_EQ (part.folder, row.folder);
            EXPECT_EQ (part.defaultFolder, row.defaultFolder);
            EXPECT_EQ (part.required, row.required);
            EXPECT_EQ (part.admin, row.admin);
            EXPECT_EQ (part.selected, row.selected);
            EXPECT_EQ (part.changeable, row.changeable);
        }
    }
}

// Changing the caller's manifest after construction does not reach w->manifest or w->version, so
// the wizard keeps its own copy.
TEST_F (WizardSteps, ManifestIsCopiedAndItsVersionShown)
{
    auto manifest = linuxManifest();
    auto w = makeWizard (plan::Os::Linux, &manifest);
    manifest.version = "changed by the caller";
    manifest.parts.clear();

    ASSERT_NE (w->manifest, nullptr);
    EXPECT_EQ (w->manifest->version, "2.3.4");
    EXPECT_EQ (w->manifest->parts.size(), 4u);
    EXPECT_EQ (w->version, "2.3.4");

    // A manifest with no version gives an empty version; it does not fall back to the plan's
    // 1.0.0.
    const auto unversioned = manifestWith ({{"data", "OmbrixData", 1}}, {});
    EXPECT_EQ (makeWizard (plan::Os::Linux, &unversioned)->version, juce::String());
}

// Without a manifest, the item and bytes of every part come from the plan, and the version is
// 1.0.0 on each OS.
TEST_F (WizardSteps, WithoutManifestEveryPlannedRowIsOffered)
{
    for (auto os : {plan::Os::Linux, plan::Os::MacOS, plan::Os::Windows})
    {
        auto w = makeWizard (os);
        const auto rows = plan::parts (os);
        EXPECT_EQ (idsOf (w->parts), idsOf (rows));

        for (size_t i = 0; i < rows.size(); ++i)
        {
            EXPECT_EQ (w->parts[i].item, rows[i].item);
            EXPECT_EQ (w->parts[i].bytes, rows[i].bytes);
        }

        EXPECT_EQ (w->version, "1.0.0");
    }
}

//==============================================================================
TEST_F (WizardSteps, CancelAndCloseCallOnCloseOnce)
{
    struct Case
    {
        const char* name;
        Step step;
        // A plain function pointer, which the captureless lambdas below convert to, picks the
        // button to click.
        juce::Button& (*button) (InstallerComponent&);
    };

    const Case cases[] = {
        {"Cancel on welcome", Step::welcome, [] (InstallerComponent& w) -> juce::Button&
         { return w.cancelButton; }},
        {"Cancel on licence", Step::licence, [] (InstallerComponent& w) -> juce::Button&
         { return w.cancelButton; }},
        {"Cancel on components", Step::components, [] (InstallerComponent& w) -> juce::Button&
         { return w.cancelButton; }},
        {"Cancel on ready", Step::ready, [] (InstallerComponent& w) -> juce::Button&
         { return w.cancelButton; }},
        {"Close on done", Step::done, [] (InstallerComponent& w) -> juce::Button&
         { return w.nextButton; }},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard();
        int closes = 0;
        w->onClose = [&closes]
        { ++closes; };
        w->go (c.step);

        // The click calls onClose exactly once and leaves the step where it was; leaving the
        // wizard is up to the owner.
        click (c.button (*w));
        EXPECT_EQ (closes, 1);
        EXPECT_EQ (w->step, c.step);

        // Without an owner to ask, the same click does nothing.
        w->onClose = nullptr;
        // With onClose cleared, the click must neither fail nor change the step.
        click (c.button (*w));
        EXPECT_EQ (w->step, c.step);
    }
}

TEST_F (WizardSteps, StopDuringTheSimulationReturnsToReadyWithItsNotice)
{
    auto w = makeWizard();
    int closes = 0;
    w->onClose = [&closes]
    { ++closes; };
    w->go (Step::ready);
    // Install on ready enters installing with no job, the simulated path.
    click (w->nextButton);
    ASSERT_EQ (w->step, Step::installing);
    EXPECT_EQ (w->job, nullptr);

    // Stopping the simulation does not close the wizard. It returns to ready with a notice, and
    // Cancel gets back its caption and enabled state.
    click (w->cancelButton);

    EXPECT_EQ (closes, 0);
    EXPECT_EQ (w->step, Step::ready);
    EXPECT_EQ (w->notice, "Stopped. Mock: nothing was changed.");
    EXPECT_EQ (w->cancelButton.getButtonText(), "Cancel");
    EXPECT_TRUE (w->cancelButton.isEnabled());
}

// With a job present, cancel only asks the thread to exit, and only while the job is cancellable;
// the step, the notice and onClose stay untouched in both cases.
TEST_F (WizardSteps, StopSignalsTheJobOnlyWhileItMayStop)
{
    const auto manifest = linuxManifest();
    auto w = makeWizard (plan::Os::Linux, &manifest);
    int closes = 0;
    w->onClose = [&closes]
    { ++closes; };
    w->go (Step::installing);

    // A job that is never started: the wizard only signals it; deleting it returns at once.
    w->job = std::make_unique<InstallJob> (manifest, std::vector<InstallJob::Target>(), juce::File(), juce::File());

    // While not cancellable, cancel must not set the job's exit flag.
    w->job->cancellable = false;
    w->cancel();
    EXPECT_FALSE (w->job->threadShouldExit());
    EXPECT_EQ (w->step, Step::installing);

    w->job->cancellable = true;
    w->cancel();
    EXPECT_TRUE (w->job->threadShouldExit());
    EXPECT_EQ (w->step, Step::installing);
    EXPECT_EQ (closes, 0);
    EXPECT_TRUE (w->notice.isEmpty());
}

// Open shows only on done, and only when an app part exists and is still selected.
TEST_F (WizardSteps, OpenShowsOnDoneOnlyWithASelectedApplication)
{
    struct Case
    {
        const char* name;
        std::vector<payload::PartInfo> listed;
        bool deselectApp;
        bool openVisible;
    };

    const Case cases[] = {
        {"application selected", {{"app", "Ombrix", 3}, {"data", "OmbrixData", 4}}, false, true},
        {"application deselected", {{"app", "Ombrix", 3}, {"data", "OmbrixData", 4}}, true, false},
        {"no application part", {{"vst3", "Ombrix.vst3", 1}, {"data", "OmbrixData", 4}}, false, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto manifest = manifestWith (c.listed);
        auto w = makeWizard (plan::Os::Linux, &manifest);
        w->go (Step::components);

        // app is the first part here because it comes before data in the Linux plan order.
        if (c.deselectApp)
            click (*w->partToggles[0]);

        // Open stays hidden on every earlier step, whatever was selected.
        for (auto step : {Step::welcome, Step::licence, Step::components, Step::ready, Step::installing})
        {
            w->go (step);
            EXPECT_FALSE (w->openButton.isVisible());
        }

        w->go (Step::done);
        EXPECT_EQ (w->openButton.isVisible(), c.openVisible);
    }
}
