/*
 * Checks the install plan against a fixed table. For each layout, plan::parts must return the same
 * rows in the same order, and each row must have its folder also set as its default folder and
 * start selected. Further cases check that each call builds a list of its own, that Part::fullPath
 * joins folder and item with the separator of the Os it is given, and that plan::mockFiles picks
 * its sample files from the part's id.
 */
#include "install/Plan.h"

#include <gtest/gtest.h>

namespace
{
// One expected part. Bytes are exact sizes, for example 50331648 is 48 MiB. The three flags are
// compared one to one with the Part fields of the same names.
struct Row
{
    const char* id;
    const char* title;
    const char* description;
    const char* folder;
    const char* item;
    juce::int64 bytes;
    bool required, admin, changeable;
};

// The rows expected for one Os value, in the order plan::parts must give them.
struct Layout
{
    plan::Os os;
    std::vector<Row> rows;
};

// Built once on the first call and kept for the life of the process, so every test loop reads the
// same table.
const std::vector<Layout>& layouts()
{
    static const std::vector<Layout> table {
        { plan::Os::MacOS,
          { { "vst3", "VST3", "Most DAWs", "/Library/Audio/Plug-Ins/VST3", "Ombrix.vst3", 50331648, false, true, false },
            { "au", "Audio Unit", "Logic Pro, GarageBand, Ableton Live...", "/Library/Audio/Plug-Ins/Components", "Ombrix.component", 50331648, false, true, false },
            { "aax", "AAX", "Pro Tools", "/Library/Application Support/Avid/Audio/Plug-Ins", "Ombrix.aaxplugin", 51380224, false, true, false },
            { "app", "Standalone app", "Play without a DAW", "/Applications", "Ombrix.app", 54525952, false, true, false },
            { "data", "Ombrix data", "Graphics, cabs, IRs, presets", "/Users/Shared/Brontaq", "OmbrixData", 216006656, true, false, false } } },
        { plan::Os::Windows,
          { { "vst3", "VST3", "Most DAWs", "C:\\Program Files\\Common Files\\VST3", "Ombrix.vst3", 54525952, false, true, true },
            { "aax", "AAX", "Pro Tools", "C:\\Program Files\\Common Files\\Avid\\Audio\\Plug-Ins", "Ombrix.aaxplugin", 55574528, false, true, false },
            { "app", "Standalone app", "Play without a DAW", "C:\\Program Files\\Brontaq\\Ombrix", "Ombrix.exe", 57671680, false, true, true },
            { "data", "Ombrix data", "Graphics, cabs, IRs, presets", "C:\\Users\\Public\\Documents\\Brontaq", "OmbrixData", 216006656, true, true, false } } },
        { plan::Os::Linux,
          { { "vst3", "VST3", "Reaper, Bitwig...", "~/.vst3", "Ombrix.vst3", 57671680, false, false, true },
            { "lv2", "LV2", "Ardour, Carla...", "~/.lv2", "Ombrix.lv2", 56623104, false, false, true },
            { "app", "Standalone app", "Play without a DAW", "~/.local/bin", "Ombrix", 58720256, false, false, true },
            { "data", "Ombrix data", "Graphics, cabs, IRs, presets", "~/Brontaq/PluginData/Brontaq", "OmbrixData", 216006656, true, false, false } } },
        // Any value but macOS and Windows is planned as Linux.
        { static_cast<plan::Os> (7),
          { { "vst3", "VST3", "Reaper, Bitwig...", "~/.vst3", "Ombrix.vst3", 57671680, false, false, true },
            { "lv2", "LV2", "Ardour, Carla...", "~/.lv2", "Ombrix.lv2", 56623104, false, false, true },
            { "app", "Standalone app", "Play without a DAW", "~/.local/bin", "Ombrix", 58720256, false, false, true },
            { "data", "Ombrix data", "Graphics, cabs, IRs, presets", "~/Brontaq/PluginData/Brontaq", "OmbrixData", 216006656, true, false, false } } },
    };
    return table;
}
} // namespace

// Both constants are compared as exact strings, so any change to the name or version text fails
// here first.
TEST (Plan, NamesAndVersion)
{
    EXPECT_EQ (plan::productName, "Ombrix");
    EXPECT_EQ (plan::version, "1.0.0");
}

// Each layout is checked field by field against plan::parts for its Os.
TEST (Plan, EveryLayoutGivesItsRowsInOrder)
{
    for (const auto& layout : layouts())
    {
        // Failures are labelled with the Os as an int and then with the row id, so a broken row
        // can be found in the table.
        SCOPED_TRACE (static_cast<int> (layout.os));
        const auto parts = plan::parts (layout.os);
        // ASSERT rather than EXPECT, so a list of the wrong length stops this layout before the
        // index loop reads past the shorter list.
        ASSERT_EQ (parts.size(), layout.rows.size());

        for (size_t i = 0; i < parts.size(); ++i)
        {
            const auto& got = parts[i];
            const auto& want = layout.rows[i];
            SCOPED_TRACE (want.id);
            EXPECT_EQ (got.id, want.id);
            EXPECT_EQ (got.title, want.title);
            EXPECT_EQ (got.description, want.description);
            EXPECT_EQ (got.folder, want.folder);
            // Both folder and defaultFolder start at the planned folder, so a fresh list shows no
            // user choice.
            EXPECT_EQ (got.defaultFolder, want.folder);
            EXPECT_EQ (got.item, want.item);
            EXPECT_EQ (got.bytes, want.bytes);
            EXPECT_EQ (got.required, want.required);
            EXPECT_EQ (got.admin, want.admin);
            // Every part starts selected, required or not.
            EXPECT_TRUE (got.selected);
            EXPECT_EQ (got.changeable, want.changeable);
        }
    }
}

// Editing one result must not leak into the next call.
TEST (Plan, EachCallGivesAFreshList)
{
    auto first = plan::parts (plan::Os::Linux);
    // Both the folder and the selection are changed, so neither field can be shared between calls.
    first[0].folder = "/elsewhere";
    first[0].selected = false;

    const auto second = plan::parts (plan::Os::Linux);
    EXPECT_EQ (second[0].folder, "~/.vst3");
    EXPECT_TRUE (second[0].selected);
}

// The separator comes from the Os argument, not from the part's layout. The Linux app part asked
// for Windows gives "~/.local/bin\Ombrix". A folder that already ends in "/" still gets a
// separator added, which gives "//".
TEST (Plan, FullPathJoinsWithTheSeparatorOfTheArgument)
{
    const auto windows = plan::parts (plan::Os::Windows);
    const auto lin = plan::parts (plan::Os::Linux);
    const auto mac = plan::parts (plan::Os::MacOS);

    // A copy, so lin[0] keeps its planned folder while this one ends in a slash.
    plan::Part slashEnded = lin[0];
    slashEnded.folder = "/opt/plugins/";

    // References into the vectors above, which outlive the loop that reads them.
    const struct
    {
        const plan::Part& part;
        plan::Os os;
        const char* expected;
    } cases[] = {
        { windows[0], plan::Os::Windows, "C:\\Program Files\\Common Files\\VST3\\Ombrix.vst3" },
        { windows[2], plan::Os::Windows, "C:\\Program Files\\Brontaq\\Ombrix\\Ombrix.exe" },
        { lin[3], plan::Os::Linux, "~/Brontaq/PluginData/Brontaq/OmbrixData" },
        { lin[2], plan::Os::Linux, "~/.local/bin/Ombrix" },
        { lin[2], plan::Os::Windows, "~/.local/bin\\Ombrix" },
        { mac[3], plan::Os::MacOS, "/Applications/Ombrix.app" },
        { lin[0], static_cast<plan::Os> (7), "~/.vst3/Ombrix.vst3" },
        { slashEnded, plan::Os::Linux, "/opt/plugins//Ombrix.vst3" },
    };

    // Each case pairs a part with an Os that may differ from its own layout.
    for (const auto& c : cases)
        EXPECT_EQ (c.part.fullPath (c.os), c.expected);
}

// plan::mockFiles chooses by id. "data" gives the nine sample data files, "app" gives the item
// name alone, and the other ids tested give three bundle entries under the item name. The match is
// case-sensitive, so "Data" falls into the bundle case.
TEST (Plan, MockFilesByPartId)
{
    const auto lin = plan::parts (plan::Os::Linux);
    const auto mac = plan::parts (plan::Os::MacOS);

    plan::Part capitalData = lin[3];
    capitalData.id = "Data";

    // The same three entries for every bundle, each prefixed by the part's item.
    const juce::StringArray bundle { "Ombrix.vst3/Contents/Info.plist",
                                     "Ombrix.vst3/Contents/MacOS/Ombrix",
                                     "Ombrix.vst3/Contents/Resources" };
    // Independent of folder and Os: the Linux and macOS data parts both give this list.
    const juce::StringArray data { "newgfx.dat",
                                   "Cabs/Vornach 4x12.bqcabnew",
                                   "Cabs/Quillon 2x12.bqcabnew",
                                   "IRs/Factory IRs/IR 1.wav",
                                   "IRs/Factory IRs/IR 2.wav",
                                   "NAMs/Ostrel/Emberly.nam",
                                   "Presets/Factory/Marrowfen.om2preset",
                                   "Presets/Factory/Mirewick.om2preset",
                                   "Module Presets/Brazzle/Pellmar.bqmodpreset" };

    const struct
    {
        const plan::Part& part;
        juce::StringArray expected;
    } cases[] = {
        { lin[0], bundle },
        { lin[1], { "Ombrix.lv2/Contents/Info.plist", "Ombrix.lv2/Contents/MacOS/Ombrix", "Ombrix.lv2/Contents/Resources" } },
        { lin[2], { "Ombrix" } },
        { lin[3], data },
        { mac[1], { "Ombrix.component/Contents/Info.plist", "Ombrix.component/Contents/MacOS/Ombrix", "Ombrix.component/Contents/Resources" } },
        { mac[3], { "Ombrix.app" } },
        { mac[4], data },
        { capitalData, { "OmbrixData/Contents/Info.plist", "OmbrixData/Contents/MacOS/Ombrix", "OmbrixData/Contents/Resources" } },
    };

    // Each case is checked against its expected file list.
    for (const auto& c : cases)
    {
        // The trace shows id and item, which tells apart cases whose part comes from the same
        // list.
        SCOPED_TRACE (c.part.id + " " + c.part.item);
        EXPECT_EQ (plan::mockFiles (c.part), c.expected);
    }
}
