#pragma once

#include <juce_core/juce_core.h>

#include <utility>
#include <vector>

namespace payload
{

/** One installable part as the manifest lists it. */
struct PartInfo
{
    juce::String id;    /**< joins the part to the install plan ("vst3", "lv2", "app", "data", ...) */
    juce::String item;  /**< the single file or folder that the part installs in its folder */
    juce::int64 bytes = 0;
};

/** One file of the payload, in the order of its bytes in the decoded stream. */
struct FileEntry
{
    juce::String part;  /**< id of the part it belongs to */
    juce::String path;  /**< relative, forward slashes, begins with the part's item */
    juce::int64 size = 0;
    bool exec = false;  /**< set the execute permission after writing */
};

/** What the installer carries and where its compressed stream lies.

    A plain copyable value: the application owns the loaded one, the wizard and every
    install job keep copies of their own, and no copy is ever shared between threads.
*/
struct Manifest
{
    /** One symbolic link to create. */
    struct Link
    {
        juce::String part;
        juce::String path;
        juce::String target;
    };

    juce::String product;
    juce::String version;
    juce::String platform;
    juce::File payloadFile;          /**< the installer itself, or a payload folder's stream file */
    juce::int64 payloadOffset = 0;   /**< where the compressed stream starts in payloadFile */
    juce::int64 payloadBytes = 0;    /**< the compressed stream's length */
    juce::int64 uncompressedBytes = 0;
    std::vector<PartInfo> parts;
    std::vector<FileEntry> files;
    std::vector<std::pair<juce::String, juce::String>> dirs;  /**< part id, relative folder path */
    std::vector<Link> links;
};

} // namespace payload
