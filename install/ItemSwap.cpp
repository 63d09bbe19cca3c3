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
#include <vector>

namespace itemswap
{
namespace
{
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

/** Removes the work folder with everything in it, never following a link. */
treedelete::Outcome clear (const juce::File& work)
{
    return treedelete::remove (work);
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

/** Deletes a leftover only when all of it can go; what stays is added to remains. Another
    run deleting the same leftover holds it, and it is that run's to delete and report.
*/
void removeLeftover (const juce::File& path, std::vector<Remains>& remains)
{
    const FolderHold hold (path);

    if (hold.state() == FolderHold::State::heldElsewhere || hold.state() == FolderHold::State::none)
        return;

    const auto outcome = treedelete::removeAllOrNothing (path);

    if (outcome != treedelete::Outcome::gone)
        remains.push_back ({ path, outcome == treedelete::Outcome::untouched });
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
    that appeared after the look is another run's. False when it can be neither deleted nor
    set aside.
*/
bool clearLeftovers (const juce::File& work, bool workTaken, const juce::File& dest, std::vector<Remains>& remains)
{
    int highest = 0;

    for (const int number : setAsideNumbers (dest, work.getFileName()))
    {
        highest = std::max (highest, number);
        removeLeftover (setAsideFolder (dest, number), remains);
    }

    if (! workTaken || ! occupied (work))
        return true;

    const auto outcome = treedelete::removeAllOrNothing (work);

    if (outcome == treedelete::Outcome::gone)
        return true;

    const auto aside = setAsideFolder (dest, highest + 1);

    if (::syscall (SYS_renameat2, AT_FDCWD, work.getFullPathName().toRawUTF8(),
                   AT_FDCWD, aside.getFullPathName().toRawUTF8(), RENAME_NOREPLACE) != 0)
        return false;

    remains.push_back ({ aside, outcome == treedelete::Outcome::untouched });
    return true;
}

/** Lets the folder at dest move to another folder, which takes write permission on the
    folder itself (its ".." changes): a folder of this user without it is given it, as the
    user could do, and gets its mode back when this object goes. Root needs none.
*/
class MovableFolder
{
public:
    explicit MovableFolder (const juce::File& path)
        : fd (::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC))
    {
        struct stat info;

        if (fd >= 0 && ::fstat (fd, &info) == 0 && ::geteuid() != 0 && info.st_uid == ::geteuid()
            && (info.st_mode & S_IWUSR) == 0 && ::fchmod (fd, (info.st_mode & 07777) | S_IWUSR) == 0)
        {
            changed = true;
            mode = info.st_mode & 07777;
        }
    }

    ~MovableFolder()
    {
        if (changed)
            ::fchmod (fd, mode);

        if (fd >= 0)
            ::close (fd);
    }

    MovableFolder (const MovableFolder&) = delete;
    MovableFolder& operator= (const MovableFolder&) = delete;

private:
    int fd;
    bool changed = false;
    mode_t mode = 0;
};

enum class EarlierWork { nothing, taken, heldByLiveRun, stuck };

/** Looks at what is at the work folder's name before this run clears leftovers and makes its
    own. A folder that nobody holds is what a run that ended left: it is held here (hold), so
    that it can be cleared (where no hold can be taken, as found). One that a live run holds,
    or that goes while it is looked at (a run that took it is replacing the item), is left
    alone. A file or link there is removed itself: unlink never takes a folder that another
    run made at the name meanwhile, and such a folder is that run's.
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
    return dest.getSiblingFile ("." + dest.getFileName() + ".ombrix-swap");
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
    // that is replacing the item holds it, and then nothing is touched.
    FolderHold leftovers;
    const auto earlier = takeEarlierWork (work, leftovers);

    if (earlier == EarlierWork::heldByLiveRun)
        return Result::busy;

    const bool workTaken = earlier == EarlierWork::taken;

    if (earlier == EarlierWork::stuck || (workTaken && ! putBackOlderCopy (work, dest))
        || ! clearLeftovers (work, workTaken, dest, left))
        return Result::notReplaced;

    leftovers.release();

    if (::mkdir (work.getFullPathName().toRawUTF8(), S_IRWXU) != 0)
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

    // Whatever of the older copy could not be deleted once it is swapped out would stay
    // behind; found now, it leaves the item as it is.
    if (! treedelete::canRemove (dest))
    {
        clear (work);
        return Result::notReplaced;
    }

    const MovableFolder movable (dest);

    if (! bringIn (source, incoming))
    {
        clear (work);
        return Result::notBroughtIn;
    }

    // Nothing there yet: one rename puts the complete item in place.
    if (! occupied (dest))
    {
        const bool ok = renamed (incoming, dest);
        clear (work);
        return ok ? Result::placed : Result::notBroughtIn;
    }

    const auto swapped = mayExchange ? exchange (incoming, dest) : Exchange::unsupported;

    if (swapped == Exchange::failed)
    {
        clear (work);
        return Result::notReplaced;
    }

    if (swapped == Exchange::unsupported)
    {
        if (! renamed (dest, aside))
        {
            clear (work);
            return Result::notReplaced;
        }

        if (! renamed (incoming, dest))
        {
            // Should the older copy not go back either, it waits aside for the next run,
            // which puts it back before anything else.
            if (renamed (aside, dest))
                clear (work);

            return Result::notBroughtIn;
        }
    }

    // The new item stands; what is left in the work folder is the older copy.
    const auto outcome = clear (work);

    if (outcome != treedelete::Outcome::gone)
        left.push_back ({ work, outcome == treedelete::Outcome::untouched });

    return Result::placed;
}

} // namespace itemswap
