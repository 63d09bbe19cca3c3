#pragma once

// What every manifest that the reader accepts must promise, checked the way the program
// and the system use its paths rather than the way the reader checks them.

#include "payload/Manifest.h"

#include <algorithm>
#include <map>
#include <vector>

namespace containment
{

/** The path joined below the folder with getChildFile, as the installer joins every item,
    file, folder and link path, names a place inside the folder: the joined text is the
    folder's, a separator, then names that the system takes as names.
*/
inline bool joinsInside (const juce::File& folder, const juce::String& path)
{
    auto joined = folder.getChildFile (path).getFullPathName();
    auto prefix = folder.getFullPathName() + "/";

    if (! joined.startsWith (prefix))
        return false;

    juce::StringArray names;
    names.addTokens (joined.substring (prefix.length()), "/", {});

    for (auto& name : names)
        if (name.isEmpty() || name == "." || name == "..")
            return false;

    return true;
}

/** Where the system ends up when it resolves a link once the given links exist, with
    names separated by "/" alone and ".." taking the parent of where a link led.
    Positions are lists of names below the destination folder that holds the items.
*/
enum class Resolved { insideItem, elsewhere, tooManyLinks };

inline Resolved resolve (const payload::Manifest::Link& link, const std::map<juce::String, juce::String>& present)
{
    juce::StringArray here, pending;
    here.addTokens (link.path, "/", {});
    const auto item = here[0];
    here.remove (here.size() - 1);

    auto follow = [&pending] (const juce::String& target)
    {
        juce::StringArray names;
        names.addTokens (target, "/", {});
        pending.strings.insertArray (0, names.begin(), names.size());
        return ! target.startsWithChar ('/');
    };

    if (! follow (link.target))
        return Resolved::elsewhere;

    for (int hops = 0; ! pending.isEmpty();)
    {
        auto name = pending[0];
        pending.remove (0);

        if (name.isEmpty() || name == ".")
            continue;

        if (name == "..")
        {
            if (here.isEmpty())
                return Resolved::elsewhere;

            here.remove (here.size() - 1);
            continue;
        }

        here.add (name);
        auto found = present.find (here.joinIntoString ("/"));

        if (found != present.end())
        {
            if (++hops > 40)
                return Resolved::tooManyLinks;

            here.remove (here.size() - 1);

            if (! follow (found->second))
                return Resolved::elsewhere;
        }
    }

    return ! here.isEmpty() && here[0] == item ? Resolved::insideItem : Resolved::elsewhere;
}

/** True when the manifest keeps every promise: each item, file, folder and link path joins
    inside a folder, no two parts name one item (each part is unpacked into a folder of its
    item's name), no entry of a listed part lies in the item of another part, and each link
    whose path begins with an item resolves inside its item, both when every listed link
    exists and when only its own part's do.
*/
inline bool keepsInside (const payload::Manifest& manifest)
{
    const auto folder = juce::File ("/tmp/ombrix-fuzz-place");
    juce::StringArray items;

    for (auto& part : manifest.parts)
    {
        if (! joinsInside (folder, part.item) || part.item.containsChar ('/') || items.contains (part.item))
            return false;

        items.add (part.item);
    }

    // An entry of a listed part that lies under an item is unpacked into that item's folder:
    // it must be of that item's part. One of a part that is not listed is never unpacked.
    const auto ofItsPart = [&manifest] (const juce::String& part, const juce::String& path)
    {
        const auto named = [&part] (const payload::PartInfo& listed)
        { return listed.id == part; };

        if (std::none_of (manifest.parts.begin(), manifest.parts.end(), named))
            return true;

        const auto top = path.upToFirstOccurrenceOf ("/", false, false);

        for (auto& owner : manifest.parts)
            if (owner.item == top && owner.id != part)
                return false;

        return true;
    };

    for (auto& file : manifest.files)
        if (! joinsInside (folder, file.path) || ! ofItsPart (file.part, file.path))
            return false;

    for (auto& dir : manifest.dirs)
        if (! joinsInside (folder, dir.second) || ! ofItsPart (dir.first, dir.second))
            return false;

    std::map<juce::String, juce::String> all;

    for (auto& link : manifest.links)
    {
        if (! joinsInside (folder, link.path) || ! ofItsPart (link.part, link.path))
            return false;

        all[link.path] = link.target;
    }

    for (auto& link : manifest.links)
    {
        if (! items.contains (link.path.upToFirstOccurrenceOf ("/", false, false)))
            continue;

        std::map<juce::String, juce::String> ownPart;

        for (auto& other : manifest.links)
            if (other.part == link.part)
                ownPart[other.path] = other.target;

        for (auto* present : { &all, &ownPart })
            if (resolve (link, *present) == Resolved::elsewhere)
                return false;
    }

    return true;
}

} // namespace containment
