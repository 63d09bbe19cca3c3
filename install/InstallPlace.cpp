#include "install/InstallJob.h"

#include "install/TreeCopy.h"

#include <cstdio>

namespace
{
/** True for anything at the path, a symbolic link whose target is missing included. */
bool occupied (const juce::File& path)
{
    return path.exists() || path.isSymbolicLink();
}

/** Renames the item into place, or, where renaming fails (another file system), copies it
    there; a copy that fails leaves nothing behind at dest.
*/
bool moveOrCopy (const juce::File& source, const juce::File& dest)
{
    if (std::rename (source.getFullPathName().toRawUTF8(), dest.getFullPathName().toRawUTF8()) == 0)
        return true;

    return treecopy::copy (source, dest);
}
} // namespace

bool InstallJob::placeTarget (const Target& target, const juce::File& tempFolder)
{
    const bool isData = target.id == "data";
    setStatus (isData ? "Installing the data" : "Installing", target.item);

    if (target.folder.createDirectory().failed())
        return fail ("Couldn't create " + target.folder.getFullPathName());

    const auto source = tempFolder.getChildFile (target.item);
    const auto dest = target.folder.getChildFile (target.item);

    if (! occupied (source))
        return fail ("Couldn't install " + dest.getFullPathName());

    // The previous copy goes whole, so that none of its files outlive it; a link there is
    // removed itself, never what it points to.
    if (occupied (dest) && ! dest.deleteRecursively (false))
        return fail ("Couldn't replace " + dest.getFullPathName() + (isData ? "" : " (is a DAW using it?)"));

    if (! moveOrCopy (source, dest))
        return fail ("Couldn't install " + dest.getFullPathName());

    log ("install " + dest.getFullPathName());
    return true;
}

bool InstallJob::place (const juce::File& tempFolder)
{
    std::vector<const Target*> others, data;

    for (const auto& target : targets)
        (target.id == "data" ? data : others).push_back (&target);

    for (const auto* target : others)
        if (! placeTarget (*target, tempFolder))
            return false;

    progress = 0.92;

    for (const auto* target : data)
    {
        if (! placeTarget (*target, tempFolder))
            return false;

        // The older edition's data goes only once the new data is in place; failing to
        // remove it is worth a line in the log, not a failed install.
        if (oldDataFolder.isDirectory())
        {
            if (oldDataFolder.deleteRecursively (false))
                log ("removed " + oldDataFolder.getFullPathName());
            else
                log ("couldn't remove " + oldDataFolder.getFullPathName() + " (left in place)");
        }
    }

    progress = 1.0;
    setStatus ("Done", {});
    return true;
}
