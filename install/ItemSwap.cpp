#include "install/ItemSwap.h"

#include "install/FolderHold.h"
#include "install/TreeCopy.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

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
bool clear (const juce::File& work)
{
    return ! occupied (work) || work.deleteRecursively (false);
}

/** What a run cut short may have left: a half-made copy, a swapped-out older copy, or (when
    it was stopped between the two renames that stand in for a swap) the older copy moved
    aside with nothing at dest. That one goes back first, so that it is replaced like any
    older copy; then the folder goes. False when something of it could not be deleted.
*/
bool clearLeftovers (const juce::File& work, const juce::File& dest)
{
    const auto aside = work.getChildFile ("old");

    // Only a real folder is ours to take the older copy from: anything reached through a
    // link at the work folder's name belongs elsewhere and is never brought into place.
    if (! occupied (dest) && isFolder (work) && occupied (aside) && ! renamed (aside, dest))
        return false;

    return clear (work);
}

enum class Leftovers { cleared, heldByLiveRun, notCleared };

/** What is at the work folder's name before this run makes its own. A folder that a live run
    holds is left alone, and so is one that goes while it is looked at (a run that took it is
    replacing the item); one that nobody holds is what a run that ended left, cleared while
    held here (or where the file system takes no lock, as found). A file or link there is
    removed itself: unlink never takes a folder that another run made at the name meanwhile.
*/
Leftovers clearEarlierRun (const juce::File& work, const juce::File& dest)
{
    if (! occupied (work))
        return Leftovers::cleared;

    if (! isFolder (work))
        return (::unlink (work.getFullPathName().toRawUTF8()) == 0 || errno == ENOENT) ? Leftovers::cleared
                                                                                        : Leftovers::notCleared;

    const FolderHold leftovers (work);

    if (leftovers.state() == FolderHold::State::heldElsewhere || leftovers.state() == FolderHold::State::none)
        return Leftovers::heldByLiveRun;

    return clearLeftovers (work, dest) ? Leftovers::cleared : Leftovers::notCleared;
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

Result replace (const juce::File& source, const juce::File& dest, bool mayExchange)
{
    const auto work = workFolder (dest);
    const auto incoming = work.getChildFile ("new");
    const auto aside = work.getChildFile ("old");

    if (const auto earlier = clearEarlierRun (work, dest); earlier != Leftovers::cleared)
        return earlier == Leftovers::heldByLiveRun ? Result::busy : Result::notReplaced;

    if (::mkdir (work.getFullPathName().toRawUTF8(), S_IRWXU) != 0)
        return errno == EEXIST ? Result::busy : Result::notBroughtIn;

    // Held until this returns. A run whose cleanup took the new folder for leftovers in the
    // moment before the hold replaces the item itself; an unheld folder left here for want
    // of a descriptor is empty, and the next run clears it.
    const FolderHold hold (work);

    if (hold.state() == FolderHold::State::heldElsewhere || hold.state() == FolderHold::State::none)
        return Result::busy;

    if (hold.state() == FolderHold::State::unopenable)
        return Result::notBroughtIn;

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
    return clear (work) ? Result::placed : Result::placedOldKept;
}

} // namespace itemswap
