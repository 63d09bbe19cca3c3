/*
 * Turns a staging folder into a Contents list. scanStaging checks that each top-level entry is a
 * real folder, then orders the part ids with sortPartIds and requires exactly one item in each
 * part. It walks that item with scanEntry, which appends files, empty folders and links
 * depth-first and adds file sizes to the part's byte count. sortedEntries orders every listing by
 * name, so two runs over the same tree give the same list. The scan ends with checkPaths, which
 * hands every path to payload::findUnsafePath.
 */
#include "tools/Staging.h"

#include "payload/PathSafety.h"

#include <algorithm>
#include <array>
#include <system_error>

namespace fs = std::filesystem;

namespace packer
{
namespace
{
// The position in this array is the part's rank in the fixed part order.
constexpr std::array<const char*, 6> knownPartIds { "vst3", "au", "aax", "lv2", "app", "data" };

// Any id not in the list gets rank 6, one past the last known index: "data" ranks 5 and "docs"
// ranks 6. Unknown ids therefore come after every known id.
int partRank (const std::string& id)
{
    for (size_t i = 0; i < knownPartIds.size(); ++i)
        if (id == knownPartIds[i])
            return (int) i;
    return (int) knownPartIds.size();
}

/** The entries of a folder, sorted by name (byte order), so that every run lists a tree
    in the same order whatever the file system returns.
*/
std::string sortedEntries (const fs::path& folder, std::vector<fs::path>& entries)
{
    // The error_code overloads turn a listing failure into returned text instead of an exception,
    // and the loop stops at the first error.
    std::error_code ec;
    fs::directory_iterator it (folder, ec), end;
    for (; ! ec && it != end; it.increment (ec))
        entries.push_back (it->path());
    if (ec)
        return "can't list " + folder.string() + ": " + ec.message();
    // The comparison is by bytes, so "B" comes before "a".
    std::sort (entries.begin(), entries.end(),
               [] (const fs::path& a, const fs::path& b) { return a.filename().string() < b.filename().string(); });
    return {};
}

/** Adds one entry (and, for a folder, everything below it) to the contents. */
std::string scanEntry (const std::string& part, const fs::path& source, const std::string& path,
                       PartEntry& partEntry, Contents& contents)
{
    // path is the relative manifest path. It is checked at every level, so a bad name at any depth
    // is caught.
    if (! isValidUtf8 (path))
        return "the name " + source.string() + " is not UTF-8";

    std::error_code ec;
    // symlink_status describes the link itself, not what it points at, so links are recorded and
    // never followed.
    auto status = fs::symlink_status (source, ec);
    if (ec)
        return "can't read " + source.string() + ": " + ec.message();

    if (fs::is_symlink (status))
    {
        // The target is kept as the link's own text, unresolved; whether it stays inside its item
        // is left to checkPaths.
        auto target = fs::read_symlink (source, ec);
        if (ec)
            return "can't read the link " + source.string() + ": " + ec.message();
        if (! isValidUtf8 (target.string()))
            return "the target of the link " + source.string() + " is not UTF-8";
        contents.links.push_back ({ part, path, target.string() });
        return {};
    }

    if (fs::is_directory (status))
    {
        std::vector<fs::path> children;
        if (auto error = sortedEntries (source, children); ! error.empty())
            return error;
        // Only an empty folder gets an entry of its own. A folder with children is implied by
        // their paths.
        if (children.empty())
            contents.dirs.push_back ({ part, path });
        for (auto& child : children)
            if (auto error = scanEntry (part, child, path + "/" + child.filename().string(), partEntry, contents); ! error.empty())
                return error;
        return {};
    }

    if (fs::is_regular_file (status))
    {
        auto size = fs::file_size (source, ec);
        if (ec)
            return "can't read " + source.string() + ": " + ec.message();
        constexpr auto anyExec = fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        FileEntry file;
        file.part = part;
        file.path = path;
        file.size = (long long) size;
        // Any one of the three execute bits is enough: mode 0744 gives true, 0644 gives false.
        file.exec = (status.permissions() & anyExec) != fs::perms::none;
        file.source = source;
        contents.files.push_back (std::move (file));
        partEntry.bytes += (long long) size;
        return {};
    }

    // Sockets, pipes, devices and every other kind of entry end up here.
    return source.string() + " is neither a file, a folder nor a symbolic link";
}
} // namespace

// Only regular files count; folders and links add nothing to the stream.
long long Contents::uncompressed() const
{
    long long total = 0;
    for (auto& file : files)
        total += file.size;
    return total;
}

void sortPartIds (std::vector<std::string>& ids)
{
    std::sort (ids.begin(), ids.end(), [] (const std::string& a, const std::string& b)
    {
        auto rankA = partRank (a), rankB = partRank (b);
        // Ranks decide first; two ids of equal rank can only both be unknown, and those are
        // ordered by name.
        return rankA != rankB ? rankA < rankB : a < b;
    });
}

// Decodes each sequence and rejects any that is malformed. For example, C3 A9 has one extra byte,
// and (0x03<<6)|0x29 = 0xE9 ≥ 0x80, so it is accepted. The overlong C0 80 decodes to 0, below
// 0x80, and is refused. A lead byte of 80–BF or F8–FF falls to the else branch.
bool isValidUtf8 (const std::string& text)
{
    for (size_t i = 0; i < text.size();)
    {
        auto lead = (unsigned char) text[i];
        size_t extra = 0;
        unsigned long code = 0, smallest = 0;
        if (lead < 0x80)                { ++i; continue; }
        else if ((lead & 0xe0) == 0xc0) { extra = 1; code = lead & 0x1fu; smallest = 0x80; }
        else if ((lead & 0xf0) == 0xe0) { extra = 2; code = lead & 0x0fu; smallest = 0x800; }
        else if ((lead & 0xf8) == 0xf0) { extra = 3; code = lead & 0x07u; smallest = 0x10000; }
        else                            return false;

        // Refuses a sequence cut short by the end of the text, such as a lone C3 as the last byte.
        if (i + extra >= text.size())
            return false;
        for (size_t k = 1; k <= extra; ++k)
        {
            auto next = (unsigned char) text[i + k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        // Refuses overlong forms, values past U+10FFFF and UTF-16 surrogates.
        if (code < smallest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += extra + 1;
    }
    return true;
}

std::string scanStaging (const fs::path& staging, Contents& contents)
{
    std::error_code ec;
    if (! fs::is_directory (staging, ec))
        return "the staging folder doesn't exist: " + staging.string();

    std::vector<fs::path> partFolders;
    if (auto error = sortedEntries (staging, partFolders); ! error.empty())
        return error;
    if (partFolders.empty())
        return "the staging folder holds no part folders: " + staging.string();

    std::vector<std::string> ids;
    for (auto& folder : partFolders)
    {
        // A link to a folder is not accepted as a part, and a status that can't be read also fails
        // this test.
        if (! fs::is_directory (fs::symlink_status (folder, ec)))
            return "not a part folder (each part is a folder named after its id): " + folder.string();
        ids.push_back (folder.filename().string());
    }
    // The folders were listed by name; the parts must follow the fixed part order instead.
    sortPartIds (ids);

    for (auto& id : ids)
    {
        auto folder = staging / id;
        if (! isValidUtf8 (id))
            return "the part id " + folder.string() + " is not UTF-8";

        std::vector<fs::path> items;
        if (auto error = sortedEntries (folder, items); ! error.empty())
            return error;
        // An empty part folder fails here, as does one with two entries; the message gives the
        // count.
        if (items.size() != 1)
            return "the part folder " + folder.string() + " must hold exactly one file or folder, the part's item (it holds "
                   + std::to_string (items.size()) + ")";

        PartEntry part;
        part.id = id;
        part.item = items.front().filename().string();
        // The item's own name is the first component of every path in this part.
        if (auto error = scanEntry (id, items.front(), part.item, part, contents); ! error.empty())
            return error;
        // The part is added only after scanEntry has finished adding up its bytes.
        contents.parts.push_back (part);
    }

    // A tree that holds only empty folders and links is refused.
    if (contents.files.empty())
        return "the staging folder holds no files: " + staging.string();
    return checkPaths (contents);
}

// Copies every part, path and link into the listing that findUnsafePath reads; a true result means
// it found an unsafe path and wrote it into unsafe.
std::string checkPaths (const Contents& contents)
{
    payload::PathListing listing;
    for (auto& part : contents.parts)
        listing.items.push_back (part.item);
    for (auto& file : contents.files)
        listing.files.push_back (file.path);
    for (auto& dir : contents.dirs)
        listing.dirs.push_back (dir.path);
    for (auto& link : contents.links)
        listing.links.push_back ({ link.part, link.path, link.target });

    std::string unsafe;
    if (payload::findUnsafePath (listing, unsafe))
        return "the installer would refuse this unsafe path: " + unsafe;
    return {};
}

} // namespace packer
