#include "install/InstallJob.h"

#include "install/FolderHold.h"
#include "install/ItemSwap.h"
#include "install/TreeDelete.h"

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace
{
/** True for anything at the path, a symbolic link whose target is missing included. */
bool occupied (const juce::File& path)
{
    return path.exists() || path.isSymbolicLink();
}

/** True when the two are one place or one lies inside the other. */
bool overlap (const juce::File& a, const juce::File& b)
{
    return a == b || a.isAChildOf (b) || b.isAChildOf (a);
}

/** Where the entry lies once links among the folders above it are resolved. The entry itself
    is not resolved: deleting a link removes the link alone. The path as given when its
    folder cannot be resolved.
*/
juce::File physical (const juce::File& path)
{
    char resolved[PATH_MAX];

    if (::realpath (path.getParentDirectory().getFullPathName().toRawUTF8(), resolved) == nullptr)
        return path;

    return juce::File (juce::String (juce::CharPointer_UTF8 (resolved))).getChildFile (path.getFileName());
}

/** The log's line for something the install meant to delete but could not delete all of. */
juce::String notRemovedLine (const juce::File& path, bool whole)
{
    return "couldn't remove " + path.getFullPathName() + (whole ? " (left in place)" : " (partly removed)");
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

    // Until the new item stands complete, the previous copy stays whole at dest; should it
    // have been renamed aside and not go back, it waits in the work folder for the next run,
    // which puts it back first. Once the new item stands, the previous copy is deleted; that
    // all of it can go is checked before anything changes, and whatever still stays (it
    // changed meanwhile) is logged below. A link at dest is removed itself, never what it
    // points to.
    std::vector<itemswap::Remains> remains;
    const auto result = itemswap::replace (source, dest, true, &remains);

    if (result == itemswap::Result::placed)
        log ("install " + dest.getFullPathName());

    // What could not be deleted (of the swapped-out copy or of earlier runs' leftovers) is
    // out of the item's way: the run goes on, and the next one tries again.
    for (const auto& left : remains)
        log (notRemovedLine (left.path, left.whole));

    if (result == itemswap::Result::notReplaced)
        return fail ("Couldn't replace " + dest.getFullPathName() + (isData ? "" : " (is a DAW using it?)"));

    if (result == itemswap::Result::notBroughtIn)
        return fail ("Couldn't install " + dest.getFullPathName());

    if (result == itemswap::Result::busy)
        return fail ("Couldn't replace " + dest.getFullPathName() + " (another install is replacing it)");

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

    std::vector<juce::File> placed;

    for (const auto* target : others)
        placed.push_back (target->folder.getChildFile (target->item));

    for (const auto* target : data)
    {
        if (! placeTarget (*target, tempFolder))
            return false;

        placed.push_back (target->folder.getChildFile (target->item));

        // The older edition's data goes only once the new data is in place; failing to
        // remove it is worth a line in the log, not a failed install. It stays when it is
        // an item of this run, lies in one or holds one, also by way of a linked folder:
        // deleting it would take what was just placed.
        const auto holdsOldData = [this] (const juce::File& item)
        {
            return overlap (item, oldDataFolder) || overlap (physical (item), physical (oldDataFolder));
        };

        // It goes only when all of it can, so that a folder left in place is left whole. It is
        // held while it goes. A folder that another process holds (a backup or sync tool, a
        // script, another install removing it at this moment) is left to it untouched, and the
        // log says that this run left it in place.
        if (oldDataFolder.isDirectory() && std::none_of (placed.begin(), placed.end(), holdsOldData))
        {
            const FolderHold removing (oldDataFolder);

            if (removing.state() == FolderHold::State::heldElsewhere)
            {
                log (notRemovedLine (oldDataFolder, true));
                continue;
            }

            const auto outcome = treedelete::removeAllOrNothing (oldDataFolder);

            if (outcome == treedelete::Outcome::gone)
                log ("removed " + oldDataFolder.getFullPathName());
            else
                log (notRemovedLine (oldDataFolder, outcome == treedelete::Outcome::untouched));
        }
    }

    progress = 1.0;
    setStatus ("Done", {});
    return true;
}
