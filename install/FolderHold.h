#pragma once

#include <juce_core/juce_core.h>

/** A run's claim on a folder it works in (its temporary folder, the work folder beside an
    item it replaces): an exclusive flock(2) on the folder's own descriptor, kept until the
    object goes or release is called, and let go by the system when the process ends, however
    it ends. The descriptor is closed on exec, so no program that the installer starts keeps
    a hold alive.

    Where the file system takes such locks, the install writes in these folders and deletes
    them only while it holds them, and a cleanup deletes only what it holds itself: so it
    never deletes what a live run works in. A folder found unheld is what a run that ended
    left behind, or one just made whose maker has yet to take the hold; the maker then finds
    that it no longer has it, and changes nothing of the other's.
*/
class FolderHold
{
public:
    /** What taking the hold found. */
    enum class State
    {
        none,          /**< nothing to hold: no folder at the name (nothing there, a file,
                            a symbolic link) */
        unopenable,    /**< a folder is there, but this process could not open it (no
                            permission, no descriptor left) */
        held,          /**< this object holds the folder that is at the name right now */
        heldElsewhere, /**< another process (or another hold of this one) holds it, or the
                           entry at the name changed while the hold was taken */
        unsupported,   /**< the folder is there but its file system takes no such lock */
    };

    /** Holds nothing. */
    FolderHold() = default;

    /** Takes the hold on the folder at the path without waiting. A symbolic link is never
        followed: a link at the name gives State::none.
    */
    explicit FolderHold (const juce::File& folder);

    /** The same for the entry name inside the open folder parentFd, every step going
        through that descriptor.
    */
    FolderHold (int parentFd, const char* name);

    FolderHold (FolderHold&& other) noexcept;
    FolderHold& operator= (FolderHold&& other) noexcept;

    /** Releases the hold, if one is held. */
    ~FolderHold();

    State state() const noexcept { return current; }
    bool held() const noexcept { return current == State::held; }

    /** Lets the folder go; afterwards the object holds nothing. Release a folder only once
        it is deleted, or once it holds nothing that a later run may not take as leftovers.
    */
    void release();

private:
    /** Locks the open fd and checks that it is still the entry at name. */
    State take (int parentFd, const char* name) const;

    int fd = -1;
    State current = State::none;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (FolderHold)
};
