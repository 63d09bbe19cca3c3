#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <vector>

namespace plan
{

/** The operating system whose folder layout is planned and shown.
    Only MacOS and Windows are ever tested for: any other value counts as Linux.
*/
enum class Os : std::int32_t
{
    MacOS = 0,
    Windows = 1,
    Linux = 2
};

/** One installable part as planned and shown. */
struct Part
{
    juce::String id;
    juce::String title;
    juce::String description;
    juce::String folder;         /**< may begin with "~", expanded only when made into a juce::File */
    juce::String item;
    juce::int64 bytes = 0;
    bool required = false;
    bool admin = false;
    bool selected = false;
    bool changeable = false;
    juce::String defaultFolder;  /**< the planned folder: a folder is custom when it differs */

    /** The folder, the layout's separator and the item as one text; nothing is expanded. */
    juce::String fullPath (Os os) const;
};

/** "Ombrix" */
extern const juce::String productName;
/** "1.0.0": the version shown when no manifest is loaded. */
extern const juce::String version;

/** The older edition's data folder: the install removes it once the new data folder is in
    place, and the wizard looks for it at this place in the home folder ("~").
*/
inline constexpr const char* olderDataFolder = "~/Brontaq/PluginData/Brontaq/TarselData";

/** The layout's rows in plan order: a new list on every call. */
std::vector<Part> parts (Os os);

/** The sample relative paths that the simulated install shows for a part. */
juce::StringArray mockFiles (const Part& part);

} // namespace plan
