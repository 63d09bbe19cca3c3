#pragma once

#include <juce_core/juce_core.h>

/** Deletes what the install deletes (the swapped-out older copy of an item, a work folder and
    its leftovers, the temporary folder, the older edition's data folder), and tells
    beforehand whether all of it can go.

    Every step goes through the descriptor of the folder that holds the entry, never through
    a whole path, so a tree of any depth goes, also one whose paths are longer than the system
    takes; a symbolic link is removed itself, never followed, and a mount point is neither
    entered nor deleted, since what is mounted there lies elsewhere (another file system, or
    a folder of the user's bound there). However deep the tree, at most three descriptors are
    open at once: the walk goes down by opening a subfolder and back up by opening "..",
    which must be the very folder it came from. A folder that this process may not search
    and cannot open up (another user's, say, listable but not searchable) is never entered,
    since nothing in it could be looked at or deleted and ".." could not be opened from it:
    the look counts it as a folder that cannot be deleted, and a deletion removes it only
    where it is empty. The walk stops early, leaving the rest of the tree as it is, only
    where ".." is not the folder it came from or cannot be opened: when the tree was moved
    or its permissions were changed while it was walked, or the system gave no descriptor
    for it.

    A folder of this user that it may not write, read or search (a folder the user made
    read-only) is given those permissions before it is emptied, as the user could do. Root
    needs no permission and changes none.
*/
namespace treedelete
{

/** How a deletion ended. */
enum class Outcome
{
    gone,       /**< nothing is left at the path (also when nothing was there) */
    untouched,  /**< nothing was deleted; whatever was there is whole */
    partly,     /**< some of it was deleted, some is left */
};

/** True when this process can delete everything at path: no entry, and not the folder
    holding path, carries the immutable or append-only attribute (as far as the file system
    reports them); no entry is a mount point (as far as the system reports them, Linux 5.8
    on); the folder holding path is writable and searchable by this user as it is (it is never
    opened up);
    every folder in the tree is a folder of this user's own or one it may read and search,
    and write where it holds an entry; and no sticky folder holds an entry of another user in
    a folder of another user. True when nothing is at path.

    Nothing is deleted. A folder of this user that it may not read or search is opened up
    for the look and given its mode back afterwards, so that a tree that stays keeps every
    mode it had. Should the walk stop early (above), the folders that the look opened up
    above the place where it stopped are found again by their names from the folder holding
    path and given their modes back; one that can no longer be found so (moved, or its
    permissions changed meanwhile, or no descriptor given), and any below it, keeps the wider
    mode. Costs one status query per entry and one listing per folder, no file is opened.
*/
bool canRemove (const juce::File& path);

/** Deletes the file, link or folder at path, with everything below a folder. Goes on past
    what cannot be deleted, so that as much as possible goes.
*/
Outcome remove (const juce::File& path);

/** remove for the entry `name` of the open folder parentFd. */
Outcome removeAt (int parentFd, const char* name);

/** Deletes path only when canRemove says all of it can go, so that what stays is whole.
    Should something change between the look and the deletion, the result is partly.
*/
Outcome removeAllOrNothing (const juce::File& path);

} // namespace treedelete
