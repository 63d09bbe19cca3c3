#pragma once

// Plain C++ on purpose: the packer shares this rule with the installer's manifest reader
// and does not link the framework.

#include "payload/KeyedHash.h"
#include "payload/LinkResolver.h"
#include "payload/LinkTree.h"
#include "payload/PathListing.h"

#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace payload
{

/** The components of a path. A backslash counts as a separator too, so that no reading of
    a path (another system's, or a tool's that takes backslashes) can climb out of it.
*/
inline std::vector<std::string> pathComponents (const std::string& path)
{
    std::vector<std::string> components (1);

    for (auto c : path)
    {
        if (c == '/' || c == '\\')
            components.emplace_back();
        else
            components.back() += c;
    }

    return components;
}

/** A name that juce::File::getChildFile joins below a folder as a child of that folder,
    whether it is joined alone or as part of a longer path: not empty, not "." or "..", and
    not beginning with "~", which the framework takes as a home folder ("~" and "~/x" as
    the user's own, "~name" as another account's). A "~" later in a name is plain.
*/
inline bool isPlainName (const std::string& name)
{
    return ! name.empty() && name != "." && name != ".." && name[0] != '~';
}

/** The longest path, in bytes, that the system takes (PATH_MAX less its terminator): a
    longer one could never be created, and refusing it keeps the checks below quick.
*/
constexpr size_t longestPath = 4095;

/** A relative path made of plain names only: joined below a folder it names a place
    inside that folder.
*/
inline bool isSafeRelativePath (const std::string& path)
{
    if (path.size() > longestPath)
        return false;

    for (auto& component : pathComponents (path))
        if (! isPlainName (component))
            return false;

    return true;
}

//==============================================================================
namespace detail
{
static_assert (longestPath <= LinkTree::longestPathHeld);

/** False for a link whose path or target holds a backslash, which the system takes as part
    of a name and the rule as a separator (a link must resolve the same under both readings),
    and for one whose target is longer than the system takes: such a link is refused
    before it is resolved.
*/
inline bool canBeResolved (const PathListing::Link& link)
{
    return link.path.find ('\\') == std::string::npos && link.target.find ('\\') == std::string::npos
        && link.target.size() <= longestPath;
}
} // namespace detail

/** Finds the first listed path that could lead a write, or a link, outside its part's
    item: an item that is not one plain name or that an earlier part names too, a file,
    folder or link path that is not a safe relative path (or is longer than the system
    takes), a link whose target leaves its item, or anything below a link.
    Sets unsafe to that path (a link's own path for a bad target) and returns true; returns
    false when every path is safe.
*/
inline bool findUnsafePath (const PathListing& listing, std::string& unsafe)
{
    auto isUnsafe = [&unsafe] (const std::string& path, bool safe)
    {
        if (! safe)
            unsafe = path;

        return ! safe;
    };

    // Each part is unpacked into a folder named after its item: two parts that named one
    // item would be unpacked into one folder, their files mixed in it.
    std::unordered_set<std::string_view, detail::KeyedHash> itemsNamed;
    itemsNamed.reserve (listing.items.size());

    for (auto& item : listing.items)
        if (isUnsafe (item, isSafeRelativePath (item) && pathComponents (item).size() == 1 && itemsNamed.insert (item).second))
            return true;

    for (auto& file : listing.files)
        if (isUnsafe (file, isSafeRelativePath (file)))
            return true;

    for (auto& link : listing.links)
        if (isUnsafe (link.path, isSafeRelativePath (link.path)))
            return true;

    // Each target is resolved through the links it passes, as the system will once every
    // link of its part exists.
    const detail::LinkTree linkTree (listing.links);
    detail::LinkResolver resolver (listing.links, linkTree);

    for (size_t i = 0; i < listing.links.size(); ++i)
        if (isUnsafe (listing.links[i].path, detail::canBeResolved (listing.links[i]) && resolver.staysInsideItem (i)))
            return true;

    for (auto& dir : listing.dirs)
        if (isUnsafe (dir, isSafeRelativePath (dir)))
            return true;

    for (auto& file : listing.files)
        if (isUnsafe (file, ! linkTree.liesBelowALink (file)))
            return true;

    for (auto& link : listing.links)
        if (isUnsafe (link.path, ! linkTree.liesBelowALink (link.path)))
            return true;

    for (auto& dir : listing.dirs)
        if (isUnsafe (dir, ! linkTree.liesBelowALink (dir)))
            return true;

    return false;
}

} // namespace payload
