#pragma once

// Plain C++ on purpose: the packer shares this rule with the installer's manifest reader
// and does not link the framework.

#include <deque>
#include <map>
#include <string>
#include <vector>

namespace payload
{

/** The places on disk that a manifest names, as the path rule reads them. */
struct PathListing
{
    struct Link
    {
        std::string part, path, target;
    };

    std::vector<std::string> items;   /**< each part's item */
    std::vector<std::string> files;
    std::vector<std::string> dirs;
    std::vector<Link> links;          /**< in manifest order */
};

//==============================================================================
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

inline std::string joinComponents (const std::vector<std::string>& components)
{
    std::string path;

    for (auto& component : components)
        path += (path.empty() ? "" : "/") + component;

    return path;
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
/** How many links the system follows while resolving one path before it gives up. */
constexpr int linksFollowedAtMost = 40;

using LinksByPath = std::map<std::string, std::vector<const PathListing::Link*>>;

inline bool isAbsoluteTarget (const std::string& target)
{
    return ! target.empty() && (target[0] == '/' || target[0] == '\\');
}

/** Resolves a link's target from the link's own folder as the system will once every link
    of the link's part exists (a link listed twice ends as the last one listed). True when
    every step stays inside the item that the link's path begins with. A target that passes
    through a link of another part (which may or may not be there), goes through more links
    than the system follows, is absolute, or names a folder beginning with "~" is refused.
    So is a backslash in a link's path or target: the system takes it as part of a name,
    the rule above as a separator, and a link must resolve the same under both readings.
*/
inline bool targetStaysInsideItem (const PathListing::Link& link, const LinksByPath& linksByPath)
{
    if (link.path.find ('\\') != std::string::npos || link.target.find ('\\') != std::string::npos
        || link.target.size() > longestPath)
        return false;

    auto components = pathComponents (link.path);

    // The item itself as a link would replace the whole item with a pointer elsewhere.
    if (components.size() < 2)
        return false;

    // Where the walk stands, as a path, with the length of each step taken to get there.
    std::string here = components[0];
    std::vector<size_t> steps;

    for (size_t i = 1; i + 1 < components.size(); ++i)
    {
        steps.push_back (here.size());
        here += "/" + components[i];
    }

    std::deque<std::string> rest;
    int followed = 0;

    auto follow = [&rest] (const std::string& target)
    {
        if (isAbsoluteTarget (target))
            return false;

        auto names = pathComponents (target);
        rest.insert (rest.begin(), names.begin(), names.end());
        return true;
    };

    if (! follow (link.target))
        return false;

    while (! rest.empty())
    {
        auto component = rest.front();
        rest.pop_front();

        if (component.empty() || component == ".")
            continue;

        if (component == "..")
        {
            if (steps.empty())
                return false;

            here.resize (steps.back());
            steps.pop_back();
            continue;
        }

        if (component[0] == '~')
            return false;

        steps.push_back (here.size());
        here += "/" + component;
        auto found = linksByPath.find (here);

        if (found == linksByPath.end())
            continue;

        for (auto* other : found->second)
            if (other->part != link.part)
                return false;

        if (++followed > linksFollowedAtMost)
            return false;

        here.resize (steps.back());
        steps.pop_back();

        if (! follow (found->second.back()->target))
            return false;
    }

    return true;
}

/** True when one of the folders that hold the path (not the path itself) is a listed link:
    nothing may be written through a link.
*/
inline bool liesBelowALink (const std::string& path, const LinksByPath& linksByPath)
{
    if (linksByPath.empty())
        return false;

    std::string folder;

    for (auto c : path)
    {
        if (c == '/' || c == '\\')
        {
            if (linksByPath.count (folder) != 0)
                return true;

            c = '/';
        }

        folder += c;
    }

    return false;
}
} // namespace detail

/** Finds the first listed path that could lead a write, or a link, outside its part's
    item: an item that is not one plain name, a file, folder or link path that is not a
    safe relative path (or is longer than the system takes), a link whose target leaves its
    item, or anything below a link.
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

    for (auto& item : listing.items)
        if (isUnsafe (item, isSafeRelativePath (item) && pathComponents (item).size() == 1))
            return true;

    for (auto& file : listing.files)
        if (isUnsafe (file, isSafeRelativePath (file)))
            return true;

    detail::LinksByPath linksByPath;

    for (auto& link : listing.links)
    {
        if (isUnsafe (link.path, isSafeRelativePath (link.path)))
            return true;

        linksByPath[joinComponents (pathComponents (link.path))].push_back (&link);
    }

    for (auto& link : listing.links)
        if (isUnsafe (link.path, detail::targetStaysInsideItem (link, linksByPath)))
            return true;

    for (auto& dir : listing.dirs)
        if (isUnsafe (dir, isSafeRelativePath (dir)))
            return true;

    for (auto& file : listing.files)
        if (isUnsafe (file, ! detail::liesBelowALink (file, linksByPath)))
            return true;

    for (auto& link : listing.links)
        if (isUnsafe (link.path, ! detail::liesBelowALink (link.path, linksByPath)))
            return true;

    for (auto& dir : listing.dirs)
        if (isUnsafe (dir, ! detail::liesBelowALink (dir, linksByPath)))
            return true;

    return false;
}

} // namespace payload
