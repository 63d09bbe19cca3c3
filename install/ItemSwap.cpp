#include "install/ItemSwap.h"

#include "install/FolderHold.h"
#include "install/TreeCopy.h"
#include "install/TreeDelete.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <string>
#include <vector>

namespace itemswap
{
namespace
{
/** A name may have 255 bytes; a set-aside work folder's name adds "." and up to nine digits. */
constexpr size_t longestWorkName = 255 - 10;

/** True for anything at the path, a symbolic link whose target is missing included. */
bool occupied (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0;
}

/** True for a folder itself, not a symbolic link to one. */
bool isFolder (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode);
}

bool renamed (const juce::File& from, const juce::File& to)
{
    return std::rename (from.getFullPathName().toRawUTF8(), to.getFullPathName().toRawUTF8()) == 0;
}

enum class Exchange { done, unsupported, failed };

/** Swaps the entries at a and b in one step, both of which must exist. The system call is
    made directly, since older C libraries have no wrapper for it.
*/
Exchange exchange (const juce::File& a, const juce::File& b)
{
    if (::syscall (SYS_renameat2, AT_FDCWD, a.getFullPathName().toRawUTF8(),
                   AT_FDCWD, b.getFullPathName().toRawUTF8(), RENAME_EXCHANGE) == 0)
        return Exchange::done;

    return (errno == EINVAL || errno == ENOSYS) ? Exchange::unsupported : Exchange::failed;
}

/** Removes the work folder with everything in it, never following a link. What stays (a
    folder that holds it may take no deletion, say one with the append-only attribute) is
    added to remains, so that no work folder is ever left behind unreported.
*/
void clear (const juce::File& work, std::vector<Remains>& remains)
{
    const auto outcome = treedelete::remove (work);

    if (outcome != treedelete::Outcome::gone)
        remains.push_back ({ work, outcome == treedelete::Outcome::untouched });
}

/** The number of a set-aside work folder's name, or 0 for any other name. */
int setAsideNumber (const juce::String& name, const juce::String& workName)
{
    const auto prefix = workName + ".";

    if (! name.startsWith (prefix))
        return 0;

    const auto digits = name.substring (prefix.length());

    if (digits.isEmpty() || digits.length() > 9 || ! digits.containsOnly ("0123456789") || digits.startsWithChar ('0'))
        return 0;

    return digits.getIntValue();
}

/** The numbers of the work folders set aside beside dest, as far as its folder can be read. */
std::vector<int> setAsideNumbers (const juce::File& dest, const juce::String& workName)
{
    std::vector<int> numbers;

    if (auto* folder = ::opendir (dest.getParentDirectory().getFullPathName().toRawUTF8()))
    {
        while (auto* entry = ::readdir (folder))
            if (const int number = setAsideNumber (juce::String (juce::CharPointer_UTF8 (entry->d_name)), workName))
                numbers.push_back (number);

        ::closedir (folder);
    }

    return numbers;
}

/** Deletes a leftover only when all of it can go; what stays is added to remains. One that
    another process holds (another run deleting it at this moment, a backup or sync tool) is
    left to it untouched, and added to remains as left whole.
*/
void removeLeftover (const juce::File& path, std::vector<Remains>& remains)
{
    const FolderHold hold (path);

    if (hold.state() == FolderHold::State::none)
        return;

    if (hold.state() == FolderHold::State::heldElsewhere)
    {
        remains.push_back ({ path, true });
        return;
    }

    const auto outcome = treedelete::removeAllOrNothing (path);

    if (outcome != treedelete::Outcome::gone)
        remains.push_back ({ path, outcome == treedelete::Outcome::untouched });
}

/** True for an entry at the path that belongs to another user. */
bool ownedByAnother (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 && info.st_uid != ::geteuid();
}

/** A run cut short may have left the older copy moved aside with nothing at dest (it was
    stopped between the two renames that stand in for a swap). That one goes back first, so
    that it is replaced like any older copy. False when it cannot.
*/
bool putBackOlderCopy (const juce::File& work, const juce::File& dest)
{
    const auto aside = work.getChildFile ("old");

    // Only a real folder is ours to take the older copy from: anything reached through a
    // link at the work folder's name belongs elsewhere and is never brought into place.
    return occupied (dest) || ! isFolder (work) || ! occupied (aside) || renamed (aside, dest);
}

/** What runs cut short or that could not delete everything may have left: a half-made
    copy or a swapped-out older copy in the work folder, and work folders set aside earlier.
    Each goes when all of it can; a work folder that cannot is set aside, so that this run
    has its name. The work folder is cleared only when workTaken (see takeEarlierWork): one
    that appeared after the look is another run's. keepWhole: the work folder is set aside
    without an attempt to delete it (it holds an older copy that could not be put back).
    False when it can be neither deleted nor set aside; it is then added to remains where it
    stands.
*/
bool clearLeftovers (const juce::File& work, bool workTaken, const juce::File& dest, std::vector<Remains>& remains,
                     bool keepWhole)
{
    int highest = 0;

    for (const int number : setAsideNumbers (dest, work.getFileName()))
    {
        highest = std::max (highest, number);
        removeLeftover (setAsideFolder (dest, number), remains);
    }

    if (! workTaken || ! occupied (work))
        return true;

    const auto outcome = keepWhole ? treedelete::Outcome::untouched : treedelete::removeAllOrNothing (work);

    if (outcome == treedelete::Outcome::gone)
        return true;

    const auto aside = setAsideFolder (dest, highest + 1);
    const bool setAside = ::syscall (SYS_renameat2, AT_FDCWD, work.getFullPathName().toRawUTF8(),
                                     AT_FDCWD, aside.getFullPathName().toRawUTF8(), RENAME_NOREPLACE)
                          == 0;

    remains.push_back ({ setAside ? aside : work, outcome == treedelete::Outcome::untouched });
    return setAside;
}

/** Lets the folder at dest move to another folder, which takes write permission on the
    folder itself (its ".." changes): a folder of this user without it is given it, as the
    user could do, and gets its mode back when this object goes. Root needs none.

    The folder is opened for its identity alone (O_PATH), which takes no permission on it, so
    a folder that the user closed entirely (mode 000, 100) is made movable as well. Such a
    descriptor takes no fchmod: the mode is changed through the descriptor's entry in
    /proc/self/fd, which leads to the folder itself wherever it has been renamed meanwhile.
    Without /proc, a folder that the user may still read and search is opened through the
    descriptor and changed with fchmod.
*/
class MovableFolder
{
public:
    explicit MovableFolder (const juce::File& path)
        : fd (::open (path.getFullPathName().toRawUTF8(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        struct stat info;

        if (fd >= 0 && ::fstat (fd, &info) == 0 && ::geteuid() != 0 && info.st_uid == ::geteuid()
            && (info.st_mode & S_IWUSR) == 0 && setMode ((info.st_mode & 07777) | S_IWUSR))
        {
            changed = true;
            mode = info.st_mode & 07777;
        }
    }

    ~MovableFolder()
    {
        if (changed)
            setMode (mode);

        if (fd >= 0)
            ::close (fd);
    }

    MovableFolder (const MovableFolder&) = delete;
    MovableFolder& operator= (const MovableFolder&) = delete;

private:
    bool setMode (mode_t newMode) const
    {
        const auto entry = "/proc/self/fd/" + std::to_string (fd);

        if (::chmod (entry.c_str(), newMode) == 0)
            return true;

        const int opened = ::openat (fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (opened < 0)
            return false;

        const bool changedMode = ::fchmod (opened, newMode) == 0;
        ::close (opened);
        return changedMode;
    }

    int fd;
    bool changed = false;
    mode_t mode = 0;
};

enum class EarlierWork { nothing, taken, heldByLiveRun, stuck };

/** Looks at what is at the work folder's name before this run clears leftovers and makes its
    own. A folder that nobody holds is what a run that ended left: it is held here (hold), so
    that it can be cleared. One that a live run holds, or that goes while it is looked at (a
    run that took it is replacing the item), is left alone. A folder that cannot be held (it
    cannot be opened, or its file system takes no lock) is taken as found only when it is
    this user's own: another user's may be that user's live run (as root with the user's home
    folder, say), which works on it by its path, so it is left alone too. A file or link there
    is removed itself: unlink never takes a folder that another run made at the name
    meanwhile, and such a folder is that run's.
*/
EarlierWork takeEarlierWork (const juce::File& work, FolderHold& hold)
{
    const auto* path = work.getFullPathName().toRawUTF8();
    struct stat info;

    if (::lstat (path, &info) != 0)
        return EarlierWork::nothing;

    if (! S_ISDIR (info.st_mode))
    {
        if (::unlink (path) == 0 || errno == ENOENT)
            return EarlierWork::nothing;

        return errno == EISDIR ? EarlierWork::heldByLiveRun : EarlierWork::stuck;
    }

    hold = FolderHold (work);

    if (hold.state() == FolderHold::State::heldElsewhere || hold.state() == FolderHold::State::none)
        return EarlierWork::heldByLiveRun;

    if (hold.state() != FolderHold::State::held
        && (::lstat (path, &info) != 0 || ! S_ISDIR (info.st_mode) || info.st_uid != ::geteuid()))
        return EarlierWork::heldByLiveRun;

    return EarlierWork::taken;
}

/** Brings the item beside dest as incoming: a rename, or a complete copy where renaming
    fails. A copy that fails removes what it made.
*/
bool bringIn (const juce::File& source, const juce::File& incoming)
{
    return renamed (source, incoming) || treecopy::copy (source, incoming);
}
} // namespace

juce::File workFolder (const juce::File& dest)
{
    const auto item = dest.getFileName();
    const juce::String suffix (".ombrix-swap");

    if (1 + item.getNumBytesAsUTF8() + suffix.getNumBytesAsUTF8() <= longestWorkName)
        return dest.getSiblingFile ("." + item + suffix);

    // FNV-1a (64 bits) of the whole name: the same in every version of the program, so that
    // a later run finds what an earlier one left.
    juce::uint64 hash = 14695981039346656037ull;
    const auto* bytes = item.toRawUTF8();

    for (auto* byte = bytes; *byte != 0; ++byte)
        hash = (hash ^ (juce::uint8) *byte) * 1099511628211ull;

    const auto tail = "-" + juce::String::toHexString ((juce::int64) hash).paddedLeft ('0', 16) + suffix;

    // As much of the name as fits before the hash, cut before a character, never inside one.
    auto length = (size_t) longestWorkName - 1 - tail.getNumBytesAsUTF8();

    while (length > 0 && (bytes[length] & 0xc0) == 0x80)
        --length;

    return dest.getSiblingFile ("." + juce::String::fromUTF8 (bytes, (int) length) + tail);
}

juce::File setAsideFolder (const juce::File& dest, int number)
{
    return dest.getSiblingFile (workFolder (dest).getFileName() + "." + juce::String (number));
}

Result replace (const juce::File& source, const juce::File& dest, bool mayExchange, std::vector<Remains>* remains)
{
    const auto work = workFolder (dest);
    const auto incoming = work.getChildFile ("new");
    const auto aside = work.getChildFile ("old");
    std::vector<Remains> ignored;
    auto& left = remains != nullptr ? *remains : ignored;

    // What an earlier run left in the work folder is cleared only while held here; a live run
    // that is replacing the item holds it, and then nothing is touched, as nothing is when
    // the folder is another user's and cannot be held.
    FolderHold leftovers;
    const auto earlier = takeEarlierWork (work, leftovers);

    if (earlier == EarlierWork::heldByLiveRun)
        return Result::busy;

    const bool workTaken = earlier == EarlierWork::taken;

    // An older copy that cannot be put back from a work folder of another user's (this user
    // may not move entries out of it) stays there whole: the folder is set aside with it, and
    // the item's place, empty, takes the new item. One of this user's own that cannot be put
    // back stops the replacement, so that it is never taken for a leftover.
    const bool olderCopyStuck = workTaken && ! putBackOlderCopy (work, dest);

    if (earlier == EarlierWork::stuck || (olderCopyStuck && ! ownedByAnother (work))
        || ! clearLeftovers (work, workTaken, dest, left, olderCopyStuck))
        return Result::notReplaced;

    leftovers.release();

    if (::mkdir (work.getFullPathName().toRawUTF8(), 0755) != 0)
        return errno == EEXIST ? Result::busy : Result::notBroughtIn;

    // Held until this returns, and dest is looked at and changed only while it is held, so
    // that two runs never work on one item at once. A run whose cleanup took the new folder
    // for leftovers in the moment before the hold replaces the item itself; an unheld folder
    // left here for want of a descriptor is empty, and the next run clears it.
    const FolderHold hold (work);

    if (hold.state() == FolderHold::State::heldElsewhere || hold.state() == FolderHold::State::none)
        return Result::busy;

    if (hold.state() == FolderHold::State::unopenable)
        return Result::notBroughtIn;

    // Readable by every user whatever the umask, so that a run of another user (root's with
    // this user's home folder, or this user's beside root's) can open it and find it held;
    // what waits inside keeps its own modes. Whoever may write the item's folder can put
    // something else at the name meanwhile, so a link there is never followed.
    if (const int opened = ::open (work.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC); opened >= 0)
    {
        ::fchmod (opened, 0755);
        ::close (opened);
    }

    // Whatever of the older copy could not be deleted once it is swapped out would stay
    // behind; found now, it leaves the item as it is.
    if (! treedelete::canRemove (dest))
    {
        clear (work, left);
        return Result::notReplaced;
    }

    if (! bringIn (source, incoming))
    {
        clear (work, left);
        return Result::notBroughtIn;
    }

    // Nothing there yet: one rename puts the complete item in place.
    if (! occupied (dest))
    {
        const bool ok = renamed (incoming, dest);
        clear (work, left);
        return ok ? Result::placed : Result::notBroughtIn;
    }

    // Made movable only now that the new item waits complete beside it, so that a run killed
    // while it brings the new item in leaves the older copy's mode as it was.
    const MovableFolder movable (dest);
    const auto swapped = mayExchange ? exchange (incoming, dest) : Exchange::unsupported;

    if (swapped == Exchange::failed)
    {
        clear (work, left);
        return Result::notReplaced;
    }

    if (swapped == Exchange::unsupported)
    {
        if (! renamed (dest, aside))
        {
            clear (work, left);
            return Result::notReplaced;
        }

        if (! renamed (incoming, dest))
        {
            // Should the older copy not go back either, it waits aside for the next run,
            // which puts it back before anything else.
            if (renamed (aside, dest))
                clear (work, left);

            return Result::notBroughtIn;
        }
    }

    // The new item stands; what is left in the work folder is the older copy.
    clear (work, left);
    return Result::placed;
}

} // namespace itemswap
