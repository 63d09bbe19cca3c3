#include "install/TreeDelete.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace treedelete
{
namespace
{
/** Looks at an entry without following it: its type, mode, owner, identity and attributes. */
bool look (int folderFd, const char* name, struct statx& info)
{
    return ::statx (folderFd, name, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
                    STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO, &info) == 0;
}

/** Looks at the open folder fd itself. */
bool lookAtOpen (int fd, struct statx& info)
{
    return ::statx (fd, "", AT_EMPTY_PATH, STATX_TYPE | STATX_MODE | STATX_UID | STATX_INO, &info) == 0;
}

/** True for an entry that carries the immutable or append-only attribute: it cannot be
    deleted, and when it is a folder, nothing can be deleted from it either.
*/
bool isLocked (const struct statx& info)
{
    return (info.stx_attributes & (STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND)) != 0;
}

bool isFolder (const struct statx& info)
{
    return S_ISDIR (info.stx_mode);
}

/** True for an entry on which something is mounted (another file system, or a folder or
    file bound there from elsewhere): it cannot be deleted, and what is seen through it lies
    outside the tree.
*/
bool isMountPoint (const struct statx& info)
{
    return (info.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
}

bool sameEntry (const struct stat& opened, const struct statx& looked)
{
    return opened.st_ino == looked.stx_ino
        && opened.st_dev == makedev (looked.stx_dev_major, looked.stx_dev_minor);
}

/** True when this process may search the open folder: look at its entries, open them and
    go back up through "..".
*/
bool maySearch (int fd)
{
    return ::faccessat (fd, ".", X_OK, AT_EACCESS) == 0;
}

/** True for an owner whose folder this process may open up by changing its mode: this
    user's own, unless this is root, which needs no permission bits.
*/
bool mayChangeModeOf (uid_t owner)
{
    const auto me = ::geteuid();
    return me != 0 && owner == me;
}

/** Reads the names in the open folder, "." and ".." left out; the descriptor's position is
    used up.
*/
bool listNames (int fd, std::vector<std::string>& names)
{
    alignas (struct dirent64) char buffer[32768];

    for (;;)
    {
        const auto got = ::getdents64 (fd, buffer, sizeof (buffer));

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return false;

        if (got == 0)
            return true;

        for (ssize_t at = 0; at < got;)
        {
            const auto* entry = reinterpret_cast<const struct dirent64*> (buffer + at);
            at += entry->d_reclen;

            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                names.emplace_back (entry->d_name);
        }
    }
}

/** What the rules for deleting an entry need to know of the folder that holds it. */
struct Holder
{
    uid_t owner = 0;
    mode_t mode = 0;
    bool writable = false;   /**< entries can be removed from it, or it can be made so */
};

/** The open folder fd as holder; info is its own look. mayOpenUp: a folder of this user's
    counts as writable, since the walk gives it write permission before it deletes in it.
*/
Holder holderOf (int fd, const struct statx& info, bool mayOpenUp)
{
    return { info.stx_uid, info.stx_mode,
             ! isLocked (info)
                 && ((mayOpenUp && mayChangeModeOf (info.stx_uid)) || ::faccessat (fd, ".", W_OK | X_OK, AT_EACCESS) == 0) };
}

/** True when the entry can be unlinked from its folder: it is neither immutable nor
    append-only nor a mount point, the folder is writable and carries neither attribute, and
    a sticky folder's owner rule is met.
*/
bool mayGo (const Holder& holder, const struct statx& entry)
{
    if (isLocked (entry) || isMountPoint (entry) || ! holder.writable)
        return false;

    const auto me = ::geteuid();
    return (holder.mode & S_ISVTX) == 0 || me == 0 || me == holder.owner || me == entry.stx_uid;
}

enum class Mode
{
    check,
    remove,
};

/** One walk over the tree below an entry, deleting it or only looking whether it could be
    deleted. Folders are visited depth first; only the folder being visited is open, and
    the names still to visit in each folder above it are kept.
*/
class Walk
{
public:
    explicit Walk (Mode walkMode) : mode (walkMode) {}

    /** check: all of it can go; remove: everything went. */
    bool run (int parentFd, const std::string& name)
    {
        struct statx top;

        if (! look (parentFd, name.c_str(), top))
            return errno == ENOENT;

        if (mode == Mode::check)
        {
            // The folder holding the top is never opened up: it must be writable and
            // searchable as it is and carry neither the immutable nor the append-only attribute.
            struct statx parent;

            if (! lookAtOpen (parentFd, parent) || ! mayGo (holderOf (parentFd, parent, false), top))
                return false;

            if (! isFolder (top))
                return true;
        }
        else if (! isFolder (top))
        {
            return unlinked (parentFd, name.c_str(), 0);
        }

        int current = enter (parentFd, name, top);

        if (current < 0)
            return mode == Mode::remove && unlinked (parentFd, name.c_str(), AT_REMOVEDIR);

        bool whole = true;

        while (! levels.empty())
        {
            auto& level = levels.back();

            if (failed)
                level.names.clear();

            if (! level.names.empty())
            {
                const auto child = std::move (level.names.back());
                level.names.pop_back();
                visit (current, child, level);
                continue;
            }

            // Every entry of this folder is done: up to the folder that holds it.
            Level done = std::move (levels.back());
            levels.pop_back();
            const int above = levels.empty() ? parentFd : ::openat (current, "..", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
            struct stat aboveInfo;
            const bool backWhereItCameFrom = levels.empty()
                || (above >= 0 && ::fstat (above, &aboveInfo) == 0
                    && aboveInfo.st_dev == levels.back().device && aboveInfo.st_ino == levels.back().inode);

            leave (current, done);

            if (! backWhereItCameFrom)
            {
                // The tree was moved while it was walked, or ".." could not be opened (its
                // permissions changed meanwhile, or the system gave no descriptor): nothing
                // above is safe to reach through "..".
                if (above >= 0)
                    ::close (above);

                if (mode == Mode::check)
                    giveModesBack (parentFd);

                return false;
            }

            current = above;

            if (mode == Mode::remove && ! (done.emptied && unlinked (current, done.name.c_str(), AT_REMOVEDIR)))
            {
                if (levels.empty())
                    whole = false;
                else
                    levels.back().emptied = false;
            }
        }

        return mode == Mode::check ? ! failed : whole;
    }

    /** Entries this walk deleted. */
    int removed = 0;

private:
    struct Level
    {
        std::string name;                 /**< in the folder above */
        dev_t device = 0;
        ino_t inode = 0;
        Holder holder;                    /**< the folder itself, as holder of its entries */
        std::vector<std::string> names;   /**< entries still to visit */
        bool emptied = true;              /**< remove: every entry went */
        bool restoreMode = false;         /**< check: the folder was opened up for the look */
        mode_t mode = 0;                  /**< ... and gets this mode back */
    };

    /** Closes the descriptor of a folder the walk is done with, after giving the folder its
        mode back when the look opened it up.
    */
    static void leave (int fd, const Level& level)
    {
        if (level.restoreMode)
            ::fchmod (fd, level.mode);

        ::close (fd);
    }

    /** For a walk that stopped below the folders still in `levels`: gives those that the look
        opened up their modes back. It goes down to them again by their names from the folder
        holding the top, each of which must still be the very folder that was entered, and
        gives a folder its mode back once the one below it is open, so that no more than two
        descriptors are open. Where a folder is no longer found so (the tree was moved, or its
        permissions were changed meanwhile, or the system gave no descriptor), it and the
        folders below it keep the wider mode.
    */
    void giveModesBack (int parentFd)
    {
        int above = -1;

        for (size_t i = 0; i < levels.size(); ++i)
        {
            const auto& level = levels[i];
            int fd = ::openat (i == 0 ? parentFd : above, level.name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            struct stat info;

            if (fd >= 0 && ! (::fstat (fd, &info) == 0 && info.st_dev == level.device && info.st_ino == level.inode))
            {
                ::close (fd);
                fd = -1;
            }

            if (above >= 0)
                leave (above, levels[i - 1]);

            if (fd < 0)
                return;

            above = fd;
        }

        if (above >= 0)
            leave (above, levels.back());
    }

    bool unlinked (int folderFd, const char* name, int flags)
    {
        if (::unlinkat (folderFd, name, flags) == 0)
        {
            ++removed;
            return true;
        }

        return errno == ENOENT;
    }

    /** One entry of the folder being visited; a folder becomes the one visited. */
    void visit (int& current, const std::string& child, Level& level)
    {
        struct statx info;

        if (! look (current, child.c_str(), info))
        {
            if (errno != ENOENT)
                failHere (level);

            return;
        }

        if (mode == Mode::check && ! mayGo (level.holder, info))
        {
            failed = true;
            return;
        }

        if (! isFolder (info))
        {
            if (mode == Mode::remove && ! unlinked (current, child.c_str(), 0))
                level.emptied = false;

            return;
        }

        // `level` is not used past this point: entering adds a level.
        const int below = enter (current, child, info);

        if (below < 0)
        {
            // A folder that cannot be opened may still be empty.
            if (mode == Mode::check || ! unlinked (current, child.c_str(), AT_REMOVEDIR))
                failHere (levels.back());

            return;
        }

        ::close (current);
        current = below;
    }

    void failHere (Level& level)
    {
        if (mode == Mode::check)
            failed = true;
        else
            level.emptied = false;
    }

    /** Opens the folder `name` of holderFd and lists it as a new level; -1 when it cannot be
        opened (or is not the folder that was looked at) or searched, and for a mount point,
        which is never entered: what is mounted there is not part of the tree. A folder of
        this user is first given the permissions the walk needs: to read and search it for a
        look, also to write it for a deletion.
    */
    int enter (int holderFd, const std::string& name, const struct statx& info)
    {
        if (isMountPoint (info))
            return -1;

        const mode_t bits = info.stx_mode & 07777;
        const mode_t needed = mode == Mode::check ? (S_IRUSR | S_IXUSR) : S_IRWXU;
        const bool openUp = mayChangeModeOf (info.stx_uid) && (bits & needed) != needed;
        int fd = ::openat (holderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        bool changed = false;

        // Without read permission it can only be opened up by its name, never through a link.
        if (fd < 0 && errno == EACCES && openUp
            && ::fchmodat (holderFd, name.c_str(), bits | needed, AT_SYMLINK_NOFOLLOW) == 0)
        {
            changed = true;
            fd = ::openat (holderFd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        }

        struct stat opened;
        Level level;

        // A folder that this process may not search and cannot open up is never entered: the
        // walk could look at nothing in it (nor delete anything) and could not go back up
        // through "..". The look counts it as one that cannot be deleted; a deletion removes it
        // only where it is empty.
        const bool ok = fd >= 0 && ::fstat (fd, &opened) == 0 && sameEntry (opened, info)
                     && (openUp ? changed || ::fchmod (fd, bits | needed) == 0 : maySearch (fd))
                     && listNames (fd, level.names);

        if (! ok)
        {
            if (fd >= 0)
            {
                if (mode == Mode::check && openUp)
                    ::fchmod (fd, bits);

                ::close (fd);
            }
            else if (changed && mode == Mode::check)
            {
                ::fchmodat (holderFd, name.c_str(), bits, AT_SYMLINK_NOFOLLOW);
            }

            return -1;
        }

        level.name = name;
        level.device = opened.st_dev;
        level.inode = opened.st_ino;
        level.holder = holderOf (fd, info, true);
        level.restoreMode = mode == Mode::check && openUp;
        level.mode = bits;
        levels.push_back (std::move (level));
        return fd;
    }

    const Mode mode;
    std::vector<Level> levels;
    bool failed = false;
};

/** Opens the folder that holds path (following links on the way, as any path is); -1 with
    errno set when it cannot be.
*/
int openParent (const juce::File& path)
{
    return ::open (path.getParentDirectory().getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}
} // namespace

bool canRemove (const juce::File& path)
{
    const int parent = openParent (path);

    if (parent < 0)
        return errno == ENOENT || errno == ENOTDIR;

    const bool ok = Walk (Mode::check).run (parent, path.getFileName().toStdString());
    ::close (parent);
    return ok;
}

Outcome removeAt (int parentFd, const char* name)
{
    Walk walk (Mode::remove);

    if (walk.run (parentFd, name))
        return Outcome::gone;

    return walk.removed == 0 ? Outcome::untouched : Outcome::partly;
}

Outcome remove (const juce::File& path)
{
    const int parent = openParent (path);

    if (parent < 0)
        return (errno == ENOENT || errno == ENOTDIR) ? Outcome::gone : Outcome::untouched;

    const auto outcome = removeAt (parent, path.getFileName().toRawUTF8());
    ::close (parent);
    return outcome;
}

Outcome removeAllOrNothing (const juce::File& path)
{
    return canRemove (path) ? remove (path) : Outcome::untouched;
}

} // namespace treedelete
