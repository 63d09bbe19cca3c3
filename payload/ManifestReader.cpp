#include "payload/ManifestReader.h"

#include <set>

namespace payload
{
namespace
{
const char* const notFormatOneText = "the manifest isn't a format 1 manifest";
const char* const noFilesText = "the manifest lists no files";
const char* const unsafePathText = "the manifest lists an unsafe path: ";

// Every value is converted by juce::var's own rules whatever its JSON type, so that a
// number given as text, or a flag given as 1 or "yes", reads as the manifest's writer meant.
juce::String text (const juce::var& object, const char* key)        { return object.getProperty (key, {}).toString(); }
juce::int64 number (const juce::var& object, const char* key)       { return (juce::int64) object.getProperty (key, {}); }
bool flag (const juce::var& object, const char* key)                { return (bool) object.getProperty (key, {}); }

/** Calls add for each element when the value is an array; anything else adds nothing. */
template <typename Add>
void forEachElement (const juce::var& list, Add&& add)
{
    if (auto* elements = list.getArray())
        for (auto& element : *elements)
            add (element);
}

//==============================================================================
// Paths are joined below a temporary folder and then moved into the user's folders, so
// every one must name a place inside its part: relative, without empty, "." or ".."
// components, and never below a link (nothing may be written through one). A backslash
// counts as a separator here so that no reading of a path can climb out.

juce::StringArray components (const juce::String& path)
{
    juce::StringArray parts;
    parts.addTokens (path.replaceCharacter ('\\', '/'), "/", {});
    return parts;
}

bool isSafeRelativePath (const juce::String& path)
{
    if (path.isEmpty())
        return false;

    for (auto& component : components (path))
        if (component.isEmpty() || component == "." || component == "..")
            return false;

    return true;
}

/** A link's target, resolved from the link's own folder, must stay inside the item that
    the link's path begins with, at every step.
*/
bool targetStaysInsideItem (const Manifest::Link& link)
{
    if (link.target.startsWithChar ('/') || link.target.startsWithChar ('\\'))
        return false;

    auto resolved = components (link.path);
    auto item = resolved[0];
    resolved.remove (resolved.size() - 1);

    for (auto& component : components (link.target))
    {
        if (component.isEmpty() || component == ".")
            continue;

        if (component == "..")
        {
            if (resolved.size() <= 1)
                return false;

            resolved.remove (resolved.size() - 1);
        }
        else
        {
            resolved.add (component);
        }
    }

    return ! resolved.isEmpty() && resolved[0] == item;
}

/** True when one of the folders that hold path (not path itself) is a listed link. */
bool liesBelowALink (const juce::String& path, const std::set<juce::String>& linkPaths)
{
    auto parts = components (path);
    juce::String folder;

    for (int i = 0; i + 1 < parts.size(); ++i)
    {
        folder += (i == 0 ? "" : "/") + parts[i];

        if (linkPaths.count (folder) != 0)
            return true;
    }

    return false;
}

/** Finds the first path that could lead a write outside its part; false when there is none. */
bool findUnsafePath (const Manifest& manifest, juce::String& unsafe)
{
    auto isUnsafe = [&unsafe] (const juce::String& path, bool safe)
    {
        if (! safe)
            unsafe = path;
        return ! safe;
    };

    for (auto& part : manifest.parts)
        if (isUnsafe (part.item, isSafeRelativePath (part.item) && components (part.item).size() == 1))
            return true;

    for (auto& file : manifest.files)
        if (isUnsafe (file.path, isSafeRelativePath (file.path)))
            return true;

    std::set<juce::String> linkPaths;

    for (auto& link : manifest.links)
    {
        if (isUnsafe (link.path, isSafeRelativePath (link.path) && targetStaysInsideItem (link)))
            return true;

        linkPaths.insert (components (link.path).joinIntoString ("/"));
    }

    for (auto& dir : manifest.dirs)
        if (isUnsafe (dir.second, isSafeRelativePath (dir.second)))
            return true;

    for (auto& file : manifest.files)
        if (isUnsafe (file.path, ! liesBelowALink (file.path, linkPaths)))
            return true;

    for (auto& link : manifest.links)
        if (isUnsafe (link.path, ! liesBelowALink (link.path, linkPaths)))
            return true;

    for (auto& dir : manifest.dirs)
        if (isUnsafe (dir.second, ! liesBelowALink (dir.second, linkPaths)))
            return true;

    return false;
}
} // namespace

juce::String parse (const juce::String& text, Manifest& manifest)
{
    auto root = juce::JSON::parse (text);

    if (! root.isObject() || (int) root.getProperty ("format", {}) != 1)
        return notFormatOneText;

    manifest.product = payload::text (root, "product");
    manifest.version = payload::text (root, "version");
    manifest.platform = payload::text (root, "platform");

    auto payloadInfo = root.getProperty ("payload", {});
    manifest.payloadBytes = number (payloadInfo, "bytes");
    manifest.uncompressedBytes = number (payloadInfo, "uncompressed");

    forEachElement (root.getProperty ("parts", {}), [&] (const juce::var& element)
    {
        manifest.parts.push_back ({ payload::text (element, "id"), payload::text (element, "item"), number (element, "bytes") });
    });

    forEachElement (root.getProperty ("files", {}), [&] (const juce::var& element)
    {
        manifest.files.push_back ({ payload::text (element, "part"), payload::text (element, "path"),
                                    number (element, "size"), flag (element, "exec") });
    });

    forEachElement (root.getProperty ("links", {}), [&] (const juce::var& element)
    {
        manifest.links.push_back ({ payload::text (element, "part"), payload::text (element, "path"), payload::text (element, "target") });
    });

    forEachElement (root.getProperty ("dirs", {}), [&] (const juce::var& element)
    {
        manifest.dirs.emplace_back (payload::text (element, "part"), payload::text (element, "path"));
    });

    juce::String unsafe;

    if (findUnsafePath (manifest, unsafe))
        return unsafePathText + unsafe;

    if (manifest.parts.empty() || manifest.files.empty())
        return noFilesText;

    return {};
}

} // namespace payload
