/*
 * Builds the fixed plan of installable parts for each operating system. Each row function returns
 * a new table whose entries come from `row`, with sizes in MiB turned into bytes. `parts` picks
 * the table for the given Os and then derives `defaultFolder` and `changeable` for each part.
 * `fullPath` and `mockFiles` only read a Part and change nothing.
 */
#include "install/Plan.h"

namespace plan
{

const juce::String productName ("Ombrix");
const juce::String version ("1.0.0");

namespace
{
// 1024 * 1024 = 1048576, so a row stated at 48 MiB holds 50331648 bytes.
constexpr juce::int64 mib = 1024 * 1024;

/** One row as the layout's table states it; defaultFolder and changeable are derived. */
Part row (const char* id, const char* title, const char* description, const juce::String& folder,
          const juce::String& item, juce::int64 megabytes, bool required, bool admin)
{
    Part part;
    part.id = id;
    part.title = title;
    part.description = description;
    part.folder = folder;
    part.item = item;
    part.bytes = megabytes * mib;
    part.required = required;
    part.admin = admin;
    // Every part starts selected, whether it is required or not. `defaultFolder` and `changeable`
    // stay unset here until `parts` fills them.
    part.selected = true;
    return part;
}

std::vector<Part> macRows()
{
    return {
        row ("vst3", "VST3", "Most DAWs", "/Library/Audio/Plug-Ins/VST3", productName + ".vst3", 48, false, true),
        row ("au", "Audio Unit", "Logic Pro, GarageBand, Ableton Live...", "/Library/Audio/Plug-Ins/Components", productName + ".component", 48, false, true),
        row ("aax", "AAX", "Pro Tools", "/Library/Application Support/Avid/Audio/Plug-Ins", productName + ".aaxplugin", 49, false, true),
        row ("app", "Standalone app", "Play without a DAW", "/Applications", productName + ".app", 52, false, true),
        row ("data", "Ombrix data", "Graphics, cabs, IRs, presets", "/Users/Shared/Brontaq", "OmbrixData", 206, true, false),
    };
}

std::vector<Part> windowsRows()
{
    const juce::String commonFiles ("C:\\Program Files\\Common Files");

    return {
        row ("vst3", "VST3", "Most DAWs", commonFiles + "\\VST3", productName + ".vst3", 52, false, true),
        row ("aax", "AAX", "Pro Tools", commonFiles + "\\Avid\\Audio\\Plug-Ins", productName + ".aaxplugin", 53, false, true),
        row ("app", "Standalone app", "Play without a DAW", juce::String ("C:\\Program Files") + "\\Brontaq\\" + productName, productName + ".exe", 55, false, true),
        row ("data", "Ombrix data", "Graphics, cabs, IRs, presets", juce::String ("C:\\Users\\Public\\Documents") + "\\Brontaq", "OmbrixData", 206, true, true),
    };
}

// These folders begin with "~" and are kept as text: the home folder is only expanded when a
// juce::File is made from them.
std::vector<Part> linuxRows()
{
    return {
        row ("vst3", "VST3", "Reaper, Bitwig...", "~/.vst3", productName + ".vst3", 55, false, false),
        row ("lv2", "LV2", "Ardour, Carla...", "~/.lv2", productName + ".lv2", 54, false, false),
        row ("app", "Standalone app", "Play without a DAW", "~/.local/bin", productName, 56, false, false),
        row ("data", "Ombrix data", "Graphics, cabs, IRs, presets", "~/Brontaq/PluginData/Brontaq", "OmbrixData", 206, true, false),
    };
}
} // namespace

juce::String Part::fullPath (Os os) const
{
    // Joins with no check for a separator already at the end of the folder. For example, "~/.vst3"
    // and "Ombrix.vst3" on Linux give "~/.vst3/Ombrix.vst3".
    return folder + (os == Os::Windows ? "\\" : "/") + item;
}

std::vector<Part> parts (Os os)
{
    // Any Os value other than Windows or MacOS gets the Linux rows.
    auto rows = os == Os::Windows ? windowsRows()
              : os == Os::MacOS   ? macRows()
                                  : linuxRows();

    for (auto& part : rows)
    {
        // Records the planned folder before anything can change `folder`, so a later difference
        // between the two marks a custom folder.
        part.defaultFolder = part.folder;
        // On macOS no part is changeable. Elsewhere only the ids "vst3", "lv2" and "app" are, so
        // the data folder never is.
        part.changeable = os != Os::MacOS
                       && (part.id == "vst3" || part.id == "lv2" || part.id == "app");
    }

    return rows;
}

juce::StringArray mockFiles (const Part& part)
{
    if (part.id == "data")
        return { "newgfx.dat",
                 "Cabs/Vornach 4x12.bqcabnew",
                 "Cabs/Quillon 2x12.bqcabnew",
                 "IRs/Factory IRs/IR 1.wav",
                 "IRs/Factory IRs/IR 2.wav",
                 "NAMs/Ostrel/Emberly.nam",
                 "Presets/Factory/Marrowfen.om2preset",
                 "Presets/Factory/Mirewick.om2preset",
                 "Module Presets/Brazzle/Pellmar.bqmodpreset" };

    // The standalone app is a single entry: its item name itself.
    if (part.id == "app")
        return { part.item };

    // Every other part is treated as a bundle. For example, "Ombrix.vst3" gives
    // "Ombrix.vst3/Contents/Info.plist" and two more paths below Contents.
    return { part.item + "/Contents/Info.plist",
             part.item + "/Contents/MacOS/" + productName,
             part.item + "/Contents/Resources" };
}

} // namespace plan
