/*
 * Checks what the installer wizard's welcome, components and ready pages draw, state by state,
 * against tables built by welcomeRows, componentRowsOf and readyRows. Each builder takes the
 * values a case varies (parts as listed, texts, flags) and lays them out on the pages' shared
 * grid: content from x 242, 506 wide, with rows at fixed steps below the title. Every test makes a
 * wizard for an OS and an optional manifest, changes its public fields through the case's lambda,
 * then passes marksOf the page's paint method to expectDrawing. The components tests point HOME at
 * a small tmpfs so the free-space figure is fixed. The ready test points HOME at a temporary
 * folder so it controls whether an older data folder exists.
 */
#include "tests/support/MountedTmpfs.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "tests/support/WizardDrawing.h"

// The welcome, components and ready pages, each state a table of what a person sees: every
// text with its box, colour, font, justification and ellipsis, every line, bullet and image,
// in the order drawn. A page that draws anything else, or anything differently, fails
// naming the row.
namespace
{
using namespace wizardDrawing;
using Step = InstallerComponent::Step;

// One welcome-page row: the part's title and the description shown beside it.
struct Listed
{
    juce::String title, description;
};

// The four Linux parts in welcome-page order.
const std::vector<Listed> linuxParts = {{"VST3", "Reaper, Bitwig..."},
                                        {"LV2", "Ardour, Carla..."},
                                        {"Standalone app", "Play without a DAW"},
                                        {"Ombrix data", "Graphics, cabs, IRs, presets"}};

// macOS lists five parts, two more than Linux offers plus the shared ones.
const std::vector<Listed> macParts = {{"VST3", "Most DAWs"},
                                      {"Audio Unit", "Logic Pro, GarageBand, Ableton Live..."},
                                      {"AAX", "Pro Tools"},
                                      {"Standalone app", "Play without a DAW"},
                                      {"Ombrix data", "Graphics, cabs, IRs, presets"}};

// Long enough to overflow any box here; it shows which rows are cut with an ellipsis and which are
// drawn in full.
const juce::String longText = "A text far too long for the box it is drawn in, so that its end cannot be shown "
                              "without cutting it short somewhere on the way to the right edge";

//==============================================================================
std::vector<Drawn> welcomeRows (const juce::Image& icon, const juce::String& version, const std::vector<Listed>& parts)
{
    std::vector<Drawn> rows;

    // The icon row is added only for a valid icon, so the no-icon case loses that row while every
    // other row keeps its position.
    if (icon.isValid())
        rows.push_back (drawn::image ("icon", icon, {242, 28, 110, 110}, juce::RectanglePlacement::centred));

    // The paragraph is fitted into at most 2 lines, so a long version wraps instead of being cut.
    // The caption sits at y 170, 24 above the first part.
    append (rows, {
                      drawn::text ("heading", "Welcome to Ombrix", {374, 46, 374, 34}, bold (24.0f), look::text, left, false),
                      drawn::fitted ("paragraph", "This installs Ombrix " + version + " and the files it needs on this computer.",
                                     {374, 80, 374, 40}, body (13.5f), look::text2, topLeft, 2),
                      caption ("caption", "What's included", {242, 170, 506, 18}, look::text3, left, 10.0f),
                  });

    for (size_t i = 0; i < parts.size(); ++i)
    {
        // Parts start at y 194, 24 apart, and each part is listed whether selected or not. The
        // title box runs 256 to 426 and is drawn in full; the description runs 426 to 748 and is
        // cut with an ellipsis.
        const auto top = 194 + 24 * (int) i;
        const auto name = "part " + std::to_string (i);
        append (rows, {
                          drawn::disc (name + " bullet", {246.0f, (float) top + 9.0f, 5.0f, 5.0f}, look::amber),
                          drawn::text (name + " title", parts[i].title, {256, top, 170, 24}, body (13.0f), look::text, left, false),
                          drawn::text (name + " description", parts[i].description, {426, top, 322, 24}, body (13.0f), look::text3, left, true),
                      });
    }

    // The hint follows the list after a gap of 16, at y 306 for four parts or 330 for five, and is
    // fitted to one line.
    rows.push_back (drawn::fitted ("hint", "Close your DAW before you continue, so the plugins can be replaced.",
                                   {242, 194 + 24 * (int) parts.size() + 16, 506, 20}, body (12.5f), look::text2, left, 1));
    return rows;
}

//==============================================================================
/** One row of the components page as a person reads it. */
struct Offered
{
    // The texts as drawn. selected picks the size and description colour; custom makes the path
    // amber.
    juce::String size, description, path;
    bool selected, custom;
};

std::vector<Drawn> componentRowsOf (const std::vector<Offered>& parts, bool changeButtons, const juce::String& totals, bool warning)
{
    // Parts take 52 pixels each from y 98. The totals, and the warning when there is one, follow
    // the last part.
    auto rows = titleRows ("Choose what to install", "The data folder is always installed: the plugins need it.");

    // With Change buttons their column and a gap stay free on every row.
    const auto sizeX = changeButtons ? 574 : 668;
    // With buttons, the size box spans 574 to 654 and the description 472 to 574. Without them,
    // the size box spans 668 to 748 and the description 472 to 668. Either way the description
    // ends where the size begins, and the buttons take the 94 pixels at the right.
    const auto descriptionWidth = changeButtons ? 102 : 196;

    for (size_t i = 0; i < parts.size(); ++i)
    {
        const auto& p = parts[i];
        // Each part's description sits at y + 6, its path at y + 30 below it, and its separator on
        // the row's last pixel, y + 51; the fourth row starts at 254.
        const auto y = 98 + 52 * (int) i;
        const auto name = "part " + std::to_string (i);
        // An unselected part's size and description drop from text2 to text3. The path colour
        // depends only on custom, so a deselected custom path stays amber.
        const auto colour = p.selected ? look::text2 : look::text3;

        append (rows, {
                          drawn::rectangle (name + " separator", {242, y + 51, 506, 1}, look::edge),
                          drawn::text (name + " size", p.size, {sizeX, y, 80, 36}, mono (11.5f), colour, right, false),
                          drawn::text (name + " description", p.description, {472, y + 6, descriptionWidth, 30}, body (12.0f), colour, left, true),
                          drawn::text (name + " path", p.path, {270, y + 30, 478, 16}, mono (10.5f), p.custom ? look::amber : look::text3, left, true),
                      });
    }

    // lastY is the last row's top: 254 for four parts, which puts the totals at 312 and the
    // warning at 334. With no parts it would be 46, so the no-parts test builds its rows itself
    // with the totals at 98.
    const auto lastY = 98 + 52 * ((int) parts.size() - 1);
    rows.push_back (drawn::text ("totals", totals, {242, lastY + 58, 506, 20}, body (12.5f), look::text2, left, false));

    // The Components cases expect the warning for a selected plugin in a custom folder, but not
    // for a deselected one or for the application.
    if (warning)
        rows.push_back (drawn::text ("custom-folder warning", "Plugins in a custom folder: make sure your DAW scans that folder.",
                                     {242, lastY + 80, 506, 20}, body (12.5f), look::amber, left, true));

    return rows;
}

std::vector<Offered> linuxOffered()
{
    return {{"55.0 MB", "Reaper, Bitwig...", "~/.vst3/Ombrix.vst3", true, false},
            {"54.0 MB", "Ardour, Carla...", "~/.lv2/Ombrix.lv2", true, false},
            {"56.0 MB", "Play without a DAW", "~/.local/bin/Ombrix", true, false},
            {"206.0 MB", "Graphics, cabs, IRs, presets", "~/Brontaq/PluginData/Brontaq/OmbrixData", true, false}};
}

//==============================================================================
/** One entry of the ready page: the item, and the folder as the part holds it. */
struct Entry
{
    // The item name as listed, and the folder it goes into.
    juce::String item, folder;
};

// The Linux entries in ready-page order, with folders written as held, with a leading ~.
const std::vector<Entry> linuxEntries = {{"Ombrix.vst3", "~/.vst3"},
                                         {"Ombrix.lv2", "~/.lv2"},
                                         {"Ombrix", "~/.local/bin"},
                                         {"OmbrixData", "~/Brontaq/PluginData/Brontaq"}};

// Expected only when the older folder exists under HOME.
const juce::String olderDataNotice = "An older TarselData folder was found: it will be replaced by OmbrixData.";
// The permission notices appear for macOS and Windows; no Linux case shows one.
const juce::String macPermission = "macOS will ask for your password once, to write to the system plug-in folders.";
const juce::String windowsPermission = "Windows will ask for permission once, to write to the system plug-in folders.";

std::vector<Drawn> readyRows (const juce::String& error, int errorBox, int errorLines, const std::vector<Entry>& entries,
                              bool olderData, const juce::String& permission)
{
    auto rows = titleRows ("Ready to install", "These go into place when you click Install:");
    // y is the top of the next free row, starting at 96 below the title rows.
    int y = 96;

    if (error.isNotEmpty())
    {
        // The error box height comes from the case: 22 for one line, plus 18 for each extra line,
        // up to 76 for four. The entries start 8 below the box.
        rows.push_back (drawn::fitted ("error", error, {242, y, 506, errorBox}, body (12.5f), look::warn, topLeft, errorLines));
        y += errorBox + 8;
    }

    // Each entry takes 40 pixels: the item 20 high, then the folder 16 high at y + 20, both
    // ellipsised. Four entries with no error end at 256, and the gap of 8 below them puts the
    // notices at 264.
    for (size_t i = 0; i < entries.size(); ++i, y += 40)
    {
        const auto name = "entry " + std::to_string (i);
        append (rows, {
                          drawn::text (name + " item", entries[i].item, {242, y, 506, 20}, body (13.0f), look::text, left, true),
                          drawn::text (name + " folder", entries[i].folder, {242, y + 20, 506, 16}, mono (10.5f), look::text3, left, true),
                      });
    }

    y += 8;

    if (olderData)
    {
        // When the older-data notice is shown, it pushes the permission notice down by its
        // 34-pixel box.
        rows.push_back (drawn::fitted ("older-data notice", olderDataNotice, {242, y, 506, 34}, body (12.5f), look::amber, topLeft, 2));
        y += 34;
    }

    if (permission.isNotEmpty())
        rows.push_back (drawn::fitted ("permission notice", permission, {242, y, 506, 34}, body (12.5f), look::text2, topLeft, 2));

    return rows;
}

/** An error text of exactly n characters that wraps at its blanks. */
juce::String errorOfLength (int n)
{
    // The phrase is 28 characters, so n / 28 + 1 copies always reach at least n: for 79, three
    // copies give 84 characters, cut to 79. A blank every 28 characters gives the fitted text
    // places to wrap.
    return juce::String::repeatedString ("Couldn't replace the folder ", n / 28 + 1).substring (0, n);
}
} // namespace

//==============================================================================
class PagesBeforeInstallDrawing : public WizardTest
{
};

TEST_F (PagesBeforeInstallDrawing, Welcome)
{
    const auto manifest = linuxManifest();
    // The Linux parts with a long version, so the welcome paragraph has to wrap onto its second
    // line.
    const auto otherVersion = manifestWith (linuxManifest().parts, "10.20.30-beta.7+build.2024.12.31 (nightly)");

    struct Case
    {
        const char* name;
        plan::Os os;
        const payload::Manifest* manifest;
        std::function<void (InstallerComponent&)> change;
        juce::String version;
        std::vector<Listed> parts;
        bool icon;
    };

    auto longParts = linuxParts;
    longParts[0] = {longText, longText};

    // The expected version comes from the manifest, or is 1.0.0 without one. Deselected parts stay
    // on the welcome list. A long title is drawn in full while a long description is cut.
    const Case cases[] = {
        {"mock", plan::Os::Linux, nullptr, {}, "1.0.0", linuxParts, true},
        {"manifest's version", plan::Os::Linux, &manifest, {}, "2.3.4", linuxParts, true},
        {"a long version wraps", plan::Os::Linux, &otherVersion, {}, "10.20.30-beta.7+build.2024.12.31 (nightly)", linuxParts, true},
        {"a part not selected is listed", plan::Os::Linux, nullptr, [] (InstallerComponent& w)
         { w.parts[0].selected = false; w.parts[2].selected = false; },
         "1.0.0", linuxParts, true},
        {"macOS", plan::Os::MacOS, nullptr, {}, "1.0.0", macParts, true},
        {"long title and description", plan::Os::Linux, nullptr, [] (InstallerComponent& w)
         { w.parts[0].title = longText; w.parts[0].description = longText; },
         "1.0.0", longParts, true},
        {"no icon", plan::Os::Linux, nullptr, [] (InstallerComponent& w)
         { w.icon = juce::Image(); },
         "1.0.0", linuxParts, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard (c.os, c.manifest);

        if (c.change)
            c.change (*w);

        // The expected icon is the wizard's own, read after change runs, so the no-icon case
        // expects an invalid image and no icon row.
        expectDrawing (marksOf (*w, &InstallerComponent::paintWelcome), welcomeRows (c.icon ? w->icon : juce::Image(), c.version, c.parts));
    }
}

TEST_F (PagesBeforeInstallDrawing, Components)
{
    // The free space is that of the home folder's volume: a tmpfs of 8 MiB.
    MountedTmpfs home ("8m");

    // When the tmpfs cannot be mounted, the test is skipped with the reason it was given, not
    // failed.
    if (!home.mounted)
        GTEST_SKIP() << home.reason;

    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());
    // Fixed by the 8 MiB tmpfs, and separated from the "Needs" figure by five blanks.
    const juce::String free = "     Free: 8.0 MB";

    struct Case
    {
        const char* name;
        plan::Os os;
        std::function<void (InstallerComponent&)> change;
        std::vector<Offered> parts;
        bool changeButtons;
        juce::String totals;
        bool warning;
    };

    auto vst3Off = linuxOffered();
    vst3Off[0].selected = false;

    auto vst3Custom = linuxOffered();
    vst3Custom[0].path = "/opt/elsewhere/Ombrix.vst3";
    // A custom path is drawn with the folder as held followed by the item name, in amber.
    vst3Custom[0].custom = true;

    auto vst3CustomOff = vst3Custom;
    vst3CustomOff[0].selected = false;

    auto appCustom = linuxOffered();
    appCustom[2].path = "/opt/apps/Ombrix";
    appCustom[2].custom = true;

    // A folder chosen in the dialog is an absolute path, so the planned folder chosen
    // again counts as custom.
    auto plannedChosen = linuxOffered();
    // The same folder the wizard plans under this HOME, but given as an absolute path.
    const auto plannedFolder = home.get().getChildFile (".lv2").getFullPathName();
    plannedChosen[1].path = plannedFolder + "/Ombrix.lv2";
    plannedChosen[1].custom = true;

    auto longDescription = linuxOffered();
    longDescription[3].description = longText;

    const std::vector<Offered> mac = {
        {"48.0 MB", "Most DAWs", "/Library/Audio/Plug-Ins/VST3/Ombrix.vst3   (admin)", true, false},
        {"48.0 MB", "Logic Pro, GarageBand, Ableton Live...", "/Library/Audio/Plug-Ins/Components/Ombrix.component   (admin)", true, false},
        {"49.0 MB", "Pro Tools", "/Library/Application Support/Avid/Audio/Plug-Ins/Ombrix.aaxplugin   (admin)", true, false},
        {"52.0 MB", "Play without a DAW", "/Applications/Ombrix.app   (admin)", true, false},
        {"206.0 MB", "Graphics, cabs, IRs, presets", "/Users/Shared/Brontaq/OmbrixData", true, false},
    };

    const std::vector<Offered> windows = {
        {"52.0 MB", "Most DAWs", "C:\\Program Files\\Common Files\\VST3\\Ombrix.vst3   (admin)", true, false},
        {"53.0 MB", "Pro Tools", "C:\\Program Files\\Common Files\\Avid\\Audio\\Plug-Ins\\Ombrix.aaxplugin   (admin)", true, false},
        {"55.0 MB", "Play without a DAW", "C:\\Program Files\\Brontaq\\Ombrix\\Ombrix.exe   (admin)", true, false},
        {"206.0 MB", "Graphics, cabs, IRs, presets", "C:\\Users\\Public\\Documents\\Brontaq\\OmbrixData   (admin)", true, false},
    };

    // Without VST3 the total is 371 − 55 = 316.0 MB; macOS sums to 403.0 MB and has no Change
    // buttons; Windows sums to 366.0 MB. The warning appears only for VST3 in a custom folder
    // while selected, and for the planned folder chosen again.
    const Case cases[] = {
        {"Linux", plan::Os::Linux, {}, linuxOffered(), true, "Needs 371.0 MB" + free, false},
        {"VST3 not selected", plan::Os::Linux, [] (InstallerComponent& w)
         { w.parts[0].selected = false; },
         vst3Off, true, "Needs 316.0 MB" + free, false},
        {"VST3 in a custom folder", plan::Os::Linux, [] (InstallerComponent& w)
         { w.parts[0].folder = "/opt/elsewhere"; },
         vst3Custom, true, "Needs 371.0 MB" + free, true},
        {"VST3 in a custom folder, not selected", plan::Os::Linux, [] (InstallerComponent& w)
         { w.parts[0].folder = "/opt/elsewhere"; w.parts[0].selected = false; },
         vst3CustomOff, true, "Needs 316.0 MB" + free, false},
        {"application in a custom folder", plan::Os::Linux, [] (InstallerComponent& w)
         { w.parts[2].folder = "/opt/apps"; },
         appCustom, true, "Needs 371.0 MB" + free, false},
        {"planned folder chosen again", plan::Os::Linux, [&plannedFolder] (InstallerComponent& w)
         { w.parts[1].folder = plannedFolder; },
         plannedChosen, true, "Needs 371.0 MB" + free, true},
        {"long description", plan::Os::Linux, [] (InstallerComponent& w)
         { w.parts[3].description = longText; },
         longDescription, true, "Needs 371.0 MB" + free, false},
        {"macOS", plan::Os::MacOS, {}, mac, false, "Needs 403.0 MB" + free, false},
        {"Windows", plan::Os::Windows, {}, windows, true, "Needs 366.0 MB" + free, false},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto w = makeWizard (c.os);

        if (c.change)
            c.change (*w);

        expectDrawing (marksOf (*w, &InstallerComponent::paintComponents), componentRowsOf (c.parts, c.changeButtons, c.totals, c.warning));
    }
}

TEST_F (PagesBeforeInstallDrawing, ComponentsWithTheManifestsSizes)
{
    MountedTmpfs home ("3m");

    if (!home.mounted)
        GTEST_SKIP() << home.reason;

    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());
    // One byte shows as "1 byte" and 1536 bytes as "1.5 KB" (1536 / 1024). The 1537-byte total
    // also shows as 1.5 KB. Only the two parts named in the manifest are offered.
    const auto manifest = manifestWith ({{"vst3", "Ombrix.vst3", 1}, {"data", "OmbrixData", 1536}});
    auto w = makeWizard (plan::Os::Linux, &manifest);

    expectDrawing (marksOf (*w, &InstallerComponent::paintComponents),
                   componentRowsOf ({{"1 byte", "Reaper, Bitwig...", "~/.vst3/Ombrix.vst3", true, false},
                                     {"1.5 KB", "Graphics, cabs, IRs, presets", "~/Brontaq/PluginData/Brontaq/OmbrixData", true, false}},
                                    true, "Needs 1.5 KB     Free: 3.0 MB", false));
}

TEST_F (PagesBeforeInstallDrawing, ComponentsWithoutPartsPutTheTotalsInTheFirstRowsPlace)
{
    MountedTmpfs home ("2m");

    if (!home.mounted)
        GTEST_SKIP() << home.reason;

    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());
    // A manifest with only an AAX part leaves nothing to offer on Linux; the assertion checks this
    // before the drawing is compared.
    const auto manifest = manifestWith ({{"aax", "Ombrix.aaxplugin", 10}});
    auto w = makeWizard (plan::Os::Linux, &manifest);
    ASSERT_TRUE (w->parts.empty());

    auto rows = titleRows ("Choose what to install", "The data folder is always installed: the plugins need it.");
    // With no parts, the totals take the first row's place at y 98, and the free space reads 2.0
    // MB from the 2 MiB tmpfs.
    rows.push_back (drawn::text ("totals", "Needs 0 bytes     Free: 2.0 MB", {242, 98, 506, 20}, body (12.5f), look::text2, left, false));
    expectDrawing (marksOf (*w, &InstallerComponent::paintComponents), rows);
}

TEST_F (PagesBeforeInstallDrawing, Ready)
{
    TempFolder home;
    ScopedVariable scopedHome ("HOME", home.get().getFullPathName());
    // The older data folder whose presence turns on the notice; it lives under the temporary HOME.
    const auto older = home.get().getChildFile ("Brontaq/PluginData/Brontaq/TarselData");

    struct Case
    {
        const char* name;
        plan::Os os;
        bool olderData;
        std::function<void (InstallerComponent&)> change;
        juce::String error;
        int errorBox, errorLines;
        std::vector<Entry> entries;
        juce::String permission;
    };

    auto withoutVst3 = linuxEntries;
    // Removing the VST3 entry moves every later entry up by 40.
    withoutVst3.erase (withoutVst3.begin());

    auto customVst3 = linuxEntries;
    customVst3[0].folder = "/opt/elsewhere/plugins";

    auto longItem = linuxEntries;
    longItem[1] = {longText, longText};

    const std::vector<Entry> mac = {{"Ombrix.vst3", "/Library/Audio/Plug-Ins/VST3"},
                                    {"Ombrix.component", "/Library/Audio/Plug-Ins/Components"},
                                    {"Ombrix.aaxplugin", "/Library/Application Support/Avid/Audio/Plug-Ins"},
                                    {"Ombrix.app", "/Applications"},
                                    {"OmbrixData", "/Users/Shared/Brontaq"}};

    const std::vector<Entry> windows = {{"Ombrix.vst3", "C:\\Program Files\\Common Files\\VST3"},
                                        {"Ombrix.aaxplugin", "C:\\Program Files\\Common Files\\Avid\\Audio\\Plug-Ins"},
                                        {"Ombrix.exe", "C:\\Program Files\\Brontaq\\Ombrix"},
                                        {"OmbrixData", "C:\\Users\\Public\\Documents\\Brontaq"}};

    // Keeps only the parts that do not need admin rights. On macOS that leaves just the data
    // folder, and with no admin part selected no permission notice is drawn.
    const auto noAdmin = [] (InstallerComponent& w)
    {
        for (auto& p : w.parts)
            p.selected = !p.admin;
    };

    // The error lengths mark where the line count steps: 79 characters fit one line, 80 need two,
    // 160 need three, and 500 still get only four lines in the 76-pixel box.
    const Case cases[] = {
        {"Linux", plan::Os::Linux, false, {}, {}, 0, 0, linuxEntries, {}},
        {"VST3 not selected", plan::Os::Linux, false, [] (InstallerComponent& w)
         { w.parts[0].selected = false; },
         {},
         0,
         0,
         withoutVst3,
         {}},
        {"a folder as held", plan::Os::Linux, false, [] (InstallerComponent& w)
         { w.parts[0].folder = "/opt/elsewhere/plugins"; },
         {},
         0,
         0,
         customVst3,
         {}},
        {"a long item and folder", plan::Os::Linux, false, [] (InstallerComponent& w)
         { w.parts[1].item = longText; w.parts[1].folder = longText; },
         {},
         0,
         0,
         longItem,
         {}},
        {"error of 79 characters", plan::Os::Linux, false, {}, errorOfLength (79), 22, 1, linuxEntries, {}},
        {"error of 80 characters", plan::Os::Linux, false, {}, errorOfLength (80), 40, 2, linuxEntries, {}},
        {"error of 159 characters", plan::Os::Linux, false, {}, errorOfLength (159), 40, 2, linuxEntries, {}},
        {"error of 160 characters", plan::Os::Linux, false, {}, errorOfLength (160), 58, 3, linuxEntries, {}},
        {"error of 239 characters", plan::Os::Linux, false, {}, errorOfLength (239), 58, 3, linuxEntries, {}},
        {"error of 500 characters", plan::Os::Linux, false, {}, errorOfLength (500), 76, 4, linuxEntries, {}},
        {"older data", plan::Os::Linux, true, {}, {}, 0, 0, linuxEntries, {}},
        {"macOS", plan::Os::MacOS, false, {}, {}, 0, 0, mac, macPermission},
        {"macOS with older data", plan::Os::MacOS, true, {}, {}, 0, 0, mac, macPermission},
        {"macOS without admin parts", plan::Os::MacOS, true, noAdmin, {}, 0, 0, {mac.back()}, {}},
        {"Windows with an error", plan::Os::Windows, false, {}, "Couldn't replace C:\\x (is a DAW using it?)", 22, 1, windows, windowsPermission},
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Removed before every case, so a folder made by an earlier case cannot turn on the notice
        // in a later one.
        older.deleteRecursively();

        if (c.olderData)
        {
            // ASSERT stops the whole test if the folder cannot be made, since the case's expected
            // rows would not hold.
            ASSERT_TRUE (older.createDirectory().wasOk());
        }

        auto w = makeWizard (c.os);
        // The error is set directly, before change runs, and readyRows places it above the
        // entries.
        w->error = c.error;

        if (c.change)
            c.change (*w);

        expectDrawing (marksOf (*w, &InstallerComponent::paintReady),
                       readyRows (c.error, c.errorBox, c.errorLines, c.entries, c.olderData, c.permission));
    }
}
