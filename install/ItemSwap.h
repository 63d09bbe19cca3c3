#pragma once

#include <juce_core/juce_core.h>

/** Replaces an installed item (a plug-in bundle, the application, the data folder) so that
    the older copy stays whole until the new one is complete beside it: the item's place
    never holds a mixture of both. Where the file system exchanges two entries in one step,
    a killed process leaves the place holding the older copy or the new one. Where it cannot,
    the older copy is renamed aside and the new one into place: a process killed between the
    two renames leaves nothing at the place, and the next replacement of the item puts the
    older copy back before anything else (a run of another user cannot move it out of that
    run's work folder: it leaves it there whole, sets the folder aside, and places its item).
    No folder is synced after the renames, so which of them a machine that loses power keeps
    is up to its file system.

    The copies wait in one hidden folder beside the item, named after it (see workFolder),
    which the run holds (FolderHold) while it replaces the item and which every user may open,
    so that a run of another user finds the hold too; the next replacement of that item first
    clears whatever a run that was cut short left there, and nothing else is ever deleted. A
    work folder that a live run holds is never cleared, nor is one of another user that this
    run cannot hold (it cannot open it, or the file system takes no lock). A leftover that
    cannot be deleted is set aside under a name of its own (see setAsideFolder), so that it
    never stands in the way of a later replacement, which tries it again.
*/
namespace itemswap
{

/** How a replacement ended. */
enum class Result
{
    placed,         /**< the new item is in place; what could not be deleted of the older
                         copy or of earlier leftovers is listed in the remains */
    notBroughtIn,   /**< the new item could not be brought beside dest or put in its place
                         (disk full, no permission); dest is as it was, unless the older
                         copy, renamed aside, could not be put back either: then it waits
                         in the work folder with nothing at dest, for the next replacement
                         of the item to put back first */
    notReplaced,    /**< the item at dest could not be moved or could not all be deleted
                         afterwards (an immutable entry, a folder of another user), or
                         leftovers of an earlier run could neither be cleared nor set aside;
                         dest is as it was */
    busy,           /**< another run is replacing the same item right now (it holds the
                         work folder), or a work folder of another user is there that this
                         run cannot hold, which may be that user's live run; neither dest
                         nor the work folder was touched */
};

/** Something that a replacement meant to delete but left where it stands: the work folder
    (with the swapped-out older copy, or empty where the folder holding it takes no deletion),
    or a leftover of an earlier run.
*/
struct Remains
{
    juce::File path;
    bool whole = true;   /**< nothing of it was deleted */
};

/** The hidden folder beside dest in which the copies of the item wait while it is replaced:
    "." + the item's name + ".ombrix-swap". Where that name, with a set-aside number after
    it, would be longer than the 255 bytes a name may have (an item's name of more than 232
    bytes), the item's name is cut short, before a character, and followed by "-" and the 16
    hexadecimal digits of a 64-bit FNV-1a hash of the whole name: the name is the same in
    every run, and fits whatever the item's name is. A host that scans the folder for
    plug-ins passes over it: the name is hidden, ends in no plug-in suffix, and holds no
    plug-in files at its own top level.

    Inside it, "new" is the incoming copy (and, after the swap, the outgoing one), and
    "old" is the older copy moved aside where the file system cannot swap in one step.
*/
juce::File workFolder (const juce::File& dest);

/** Where a work folder that could not be deleted is set aside: the work folder's name, "."
    and a number from 1 up (up to nine digits), one more than the highest already there.
*/
juce::File setAsideFolder (const juce::File& dest, int number);

/** Moves source (the item as unpacked) to dest, replacing what is there.

    The source is renamed into the work folder, or copied there where renaming fails (another
    file system); then the two are exchanged in one step, or, where the file system cannot do
    that (or mayExchange is false), by two renames: the older copy aside, the new one into
    place. Any failure before the new item stands puts the older copy back (where it was
    moved aside and that rename fails too, see notBroughtIn) and removes what was made. Runs
    on the install job's thread.

    Nothing starts unless all of the older copy can be deleted once it is swapped out (see
    treedelete::canRemove); a folder of this user at dest that it may not write is made
    writable for the move, only once the new item waits complete beside it, and gets its mode
    back when the replacement fails. One that it may not even read or search (at mode 000,
    say) is changed through /proc/self/fd; without /proc, only a folder that the user may
    still read and search can be. What is left undeleted, this time or by earlier runs, is
    added to remains when it is given: so is the work folder, on every path, whenever this
    run meant to delete it and something of it stayed (its holding folder may take no
    deletion, being append-only, say).

    The work folder is held (FolderHold) from its making until this returns, and dest is
    looked at and changed only while it is: while another run holds it, or while a work
    folder of another user that cannot be held is there, this returns busy and touches
    neither dest nor the work folder.
*/
Result replace (const juce::File& source, const juce::File& dest, bool mayExchange = true,
                std::vector<Remains>* remains = nullptr);

} // namespace itemswap
