#pragma once

#include <juce_core/juce_core.h>

/** Replaces an installed item (a plug-in bundle, the application, the data folder) so that
    the older copy stays whole until the new one is complete beside it: whatever happens,
    even a killed process or a lost machine, the item's place holds either the older copy or
    the new one, never a mixture of both and never nothing.

    The copies wait in one hidden folder beside the item, named after it (see workFolder),
    which the run holds (FolderHold) while it replaces the item; the next replacement of that
    item first clears whatever a run that was cut short left there, and nothing else is ever
    deleted. A work folder that a live run holds is never cleared.
*/
namespace itemswap
{

/** How a replacement ended. */
enum class Result
{
    placed,         /**< the new item is in place and nothing of the older copy remains */
    placedOldKept,  /**< the new item is in place; the swapped-out older copy could not be
                         deleted and stays in workFolder (dest) */
    notBroughtIn,   /**< the new item could not be brought beside dest or put in its place
                         (disk full, no permission); dest is as it was */
    notReplaced,    /**< the item at dest could not be moved, or leftovers of an earlier run
                         could not be cleared; dest is as it was */
    busy,           /**< another run is replacing the same item right now (it holds the
                         work folder); neither dest nor the work folder was touched */
};

/** The hidden folder beside dest in which the copies of the item wait while it is replaced:
    "." + the item's name + ".ombrix-swap". A host that scans the folder for plug-ins passes
    over it: the name is hidden, ends in no plug-in suffix, and holds no plug-in files at its
    own top level.

    Inside it, "new" is the incoming copy (and, after the swap, the outgoing one), and
    "old" is the older copy moved aside where the file system cannot swap in one step.
*/
juce::File workFolder (const juce::File& dest);

/** Moves source (the item as unpacked) to dest, replacing what is there.

    The source is renamed into the work folder, or copied there where renaming fails (another
    file system); then the two are exchanged in one step, or, where the file system cannot do
    that (or mayExchange is false), by two renames: the older copy aside, the new one into
    place. Any failure before the new item stands puts the older copy back and removes what
    was made. Runs on the install job's thread.
*/
Result replace (const juce::File& source, const juce::File& dest, bool mayExchange = true);

} // namespace itemswap
