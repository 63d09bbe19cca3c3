#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace packer
{

/** One part of the product: a subfolder of the staging folder named after the part's id,
    holding exactly one top-level entry, the part's item.
*/
struct PartEntry
{
    std::string id;
    std::string item;
    long long bytes = 0;   /**< the sum of the part's file sizes */
};

/** One regular file, in the order of its bytes in the stream. */
struct FileEntry
{
    std::string part;
    std::string path;                  /**< relative, forward slashes, begins with the item */
    long long size = 0;
    bool exec = false;                 /**< the file has any execute bit */
    std::filesystem::path source;      /**< where its bytes are read from when packing */
};

/** An empty folder to create. */
struct DirEntry
{
    std::string part;
    std::string path;
};

/** A symbolic link, with its target text as the link holds it. */
struct LinkEntry
{
    std::string part;
    std::string path;
    std::string target;
};

/** Everything a staging folder holds, in manifest order: parts in the fixed part order,
    and within each part the entries depth-first with the names of each folder sorted.
*/
struct Contents
{
    std::vector<PartEntry> parts;
    std::vector<FileEntry> files;
    std::vector<DirEntry> dirs;
    std::vector<LinkEntry> links;

    /** The sum of all file sizes: the decoded stream's length. */
    long long uncompressed() const;
};

/** The order of the parts: the known ids first (vst3, au, aax, lv2, app, data), then any
    other id in name order. Sorts the given ids in place.
*/
void sortPartIds (std::vector<std::string>& ids);

/** True when the text is UTF-8 (no overlong forms, surrogates or values past U+10FFFF): the
    installer reads nothing else as a manifest.
*/
bool isValidUtf8 (const std::string& text);

/** Reads a staging folder into contents (which should be empty).

    Symbolic links are recorded, never followed; a folder without any entry becomes a
    folder entry; sockets, pipes and devices are refused, as are names that are not UTF-8
    and paths that the installer would refuse (checkPaths).
    Returns the empty text on success, else what is wrong.
*/
std::string scanStaging (const std::filesystem::path& staging, Contents& contents);

/** Applies the installer's own path rule to the contents: an item that is not one plain
    name or that two parts name, a path with an empty, ".", ".." or "~"-led component, a
    link whose target leaves its item, or anything below a link. Returns the empty text, or
    the failure naming the first such path. scanStaging ends with it.
*/
std::string checkPaths (const Contents& contents);

} // namespace packer
