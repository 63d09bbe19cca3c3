// Deleting trees through folder descriptors, on real files: links never followed, trees
// deeper than any whole path, folders the user made read-only, what cannot be deleted found
// before anything is, and a look that leaves every mode as it found it.

#include "install/TreeDelete.h"
#include "tests/support/DeepTree.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SkipRow.h"
#include "tests/unit/JobTestSupport.h"

#include <dirent.h>
#include <poll.h>
#include <sys/fanotify.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <iostream>
#include <optional>
#include <thread>

using jobtest::makeLink;
using jobtest::writeFile;

namespace
{
// lstat does not follow links, so a dangling link still counts as occupying its place.
bool occupied (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0;
}

/** Every entry below the folder (it included) as the deletion sees it: type, content, the
    permission bits of folders too, and the owner; links not followed.
*/
std::map<juce::String, juce::String> stateOf (const juce::File& top)
{
    // itemState covers the top; the walk below adds the mode and owner of every entry beneath it,
    // so a folder whose permissions changed shows up even when its contents did not.
    auto state = jobtest::itemState (top);

    // A link to a folder is not walked, so what it points to never enters the state.
    if (top.isDirectory() && ! top.isSymbolicLink())
        for (const auto& entry : juce::RangedDirectoryIterator (top, true, "*", juce::File::findFilesAndDirectories,
                                                                juce::File::FollowSymlinks::no))
        {
            struct stat info;
            ::lstat (entry.getFile().getFullPathName().toRawUTF8(), &info);
            // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops
            // the type; a folder at 0555 owned by uid 1000 adds " mode 0555 owner 1000" under its
            // relative path.
            state[entry.getFile().getRelativePathFrom (top)] += juce::String::formatted (" mode %04o owner %u",
                                                                                      (unsigned) (info.st_mode & 07777), (unsigned) info.st_uid);
        }

    return state;
}

bool setMode (const juce::File& path, mode_t mode)
{
    return ::chmod (path.getFullPathName().toRawUTF8(), mode) == 0;
}

/** Binds a folder or file from elsewhere onto an entry for the object's life, as a user's
    mount inside a tree would stand; needs root.
*/
class BindMount
{
public:
    BindMount (const juce::File& from, const juce::File& onto)
        : point (onto)
    {
        const auto* source = from.getFullPathName().toRawUTF8();
        // MS_BIND makes the same file or folder appear at the second path, and the mount point
        // cannot be removed while the mount stands.
        mounted = ::mount (source, onto.getFullPathName().toRawUTF8(), nullptr, MS_BIND, nullptr) == 0;

        if (! mounted)
            reason = "couldn't bind a mount: " + juce::String (std::strerror (errno));
    }

    ~BindMount()
    {
        // MNT_DETACH unmounts lazily, so the mount goes even if something below it is still open.
        if (mounted)
            ::umount2 (point.getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    // Copying is deleted so that one mount is never unmounted twice.
    BindMount (const BindMount&) = delete;
    BindMount& operator= (const BindMount&) = delete;

    bool mounted = false;
    juce::String reason;

private:
    juce::File point;
};

/** Holds back the first opening of a folder, by any process, until `meanwhile` has run on a
    thread of this one: a fanotify permission event, which needs root. Where it cannot be
    set up, `watching` is false and `reason` says why.
*/
class WhenOpened
{
public:
    WhenOpened (const juce::File& folder, std::function<void()> meanwhileToRun)
        : meanwhile (std::move (meanwhileToRun)),
          group (::fanotify_init (FAN_CLASS_CONTENT | FAN_CLOEXEC, O_RDONLY | O_CLOEXEC))
    {
        // FAN_ONDIR makes the opening of a folder raise an event, and FAN_CLASS_CONTENT at init is
        // what allows permission events to be marked.
        watching = group >= 0
                && ::fanotify_mark (group, FAN_MARK_ADD, FAN_OPEN_PERM | FAN_ONDIR, AT_FDCWD,
                                    folder.getFullPathName().toRawUTF8()) == 0;

        // Without the mark no thread is started, so the destructor has at most the group
        // descriptor to close.
        if (! watching)
        {
            reason = "couldn't watch a folder's opening: " + juce::String (std::strerror (errno));
            return;
        }

        answering = std::thread ([this] { answer(); });
    }

    /** Stops watching; an opening still held back is let through. */
    ~WhenOpened()
    {
        // The answering thread waits at most 50 ms in poll, so it sees stop soon after and can be
        // joined.
        stop = true;

        if (answering.joinable())
            answering.join();

        if (group >= 0)
            ::close (group);
    }

    WhenOpened (const WhenOpened&) = delete;
    WhenOpened& operator= (const WhenOpened&) = delete;

    bool watching = false;
    juce::String reason;
    std::atomic<bool> ran { false };

private:
    void answer()
    {
        while (! stop)
        {
            pollfd ready { group, POLLIN, 0 };

            // A poll that times out or fails just loops, so stop is checked at least every 50 ms.
            if (::poll (&ready, 1, 50) <= 0)
                continue;

            alignas (fanotify_event_metadata) char buffer[4096];
            auto left = ::read (group, buffer, sizeof (buffer));

            for (auto* event = reinterpret_cast<fanotify_event_metadata*> (buffer); left > 0 && FAN_EVENT_OK (event, left);
                 event = FAN_EVENT_NEXT (event, left))
            {
                // exchange lets meanwhile run for the first event only; it runs before the answer
                // is written, so that opener stays held until meanwhile returns, while later
                // openings are allowed at once.
                if (! ran.exchange (true))
                    meanwhile();

                // Every permission event has to be answered or its opener stays blocked; the
                // event's descriptor is closed afterwards so none pile up.
                const fanotify_response allow { event->fd, FAN_ALLOW };
                ::write (group, &allow, sizeof (allow));

                if (event->fd >= 0)
                    ::close (event->fd);
            }
        }
    }

    std::function<void()> meanwhile;
    // The fanotify group descriptor, negative when fanotify_init failed.
    int group;
    std::atomic<bool> stop { false };
    std::thread answering;
};

/** The highest descriptor this process has open. */
int highestDescriptor()
{
    // Starts at 2 for the three standard descriptors; "." and ".." read as 0 through atoi, and the
    // descriptor opendir holds for the listing is among the entries counted.
    int highest = 2;

    if (auto* folder = ::opendir ("/proc/self/fd"))
    {
        while (auto* entry = ::readdir (folder))
            highest = std::max (highest, std::atoi (entry->d_name));

        ::closedir (folder);
    }

    return highest;
}
} // namespace

// Each case deletes a different top inside one tree full of links; every link must go as a link
// and precious, which links point into, must stay as it was. A missing top and a path below a file
// both count as gone.
TEST (TreeDelete, EveryKindOfEntryGoesAndNoLinkIsFollowed)
{
    const struct
    {
        const char* name;
        const char* top;   // below the sandbox
    } cases[] = {
        { "a folder with everything in it", "tree" },
        { "a link to a folder", "tree/links/to-precious" },
        { "a dangling link", "tree/links/dangling" },
        { "a file", "tree/Contents/a.txt" },
        { "nothing", "tree/not-there" },
        { "below a file", "tree/Contents/a.txt/below" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        TempFolder root ("ombrix-tree-delete");
        const auto tree = root / "tree";
        const auto precious = root / "precious";
        writeFile (precious.getChildFile ("keep.txt"), "keep");
        writeFile (tree.getChildFile ("Contents/a.txt"), "a");
        writeFile (tree.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "code", true);
        ASSERT_TRUE (tree.getChildFile ("Contents/Empty").createDirectory().wasOk());
        ASSERT_EQ (::mkfifo (tree.getChildFile ("Contents/pipe").getFullPathName().toRawUTF8(), 0600), 0);
        // An absolute link to a folder outside the tree: following it would take keep.txt with it.
        makeLink (tree.getChildFile ("links/to-precious"), precious.getFullPathName());
        makeLink (tree.getChildFile ("links/to-keep"), precious.getChildFile ("keep.txt").getFullPathName());
        makeLink (tree.getChildFile ("links/dangling"), "/nonexistent/dangling");
        const auto preciousBefore = stateOf (precious);
        const auto top = root / c.top;

        EXPECT_TRUE (treedelete::canRemove (top));
        EXPECT_EQ (treedelete::remove (top), treedelete::Outcome::gone);
        EXPECT_FALSE (occupied (top));
        EXPECT_EQ (stateOf (precious), preciousBefore);
        // Deleting a smaller top leaves its neighbours, so links survives every case but the whole
        // tree.
        EXPECT_TRUE (tree.getChildFile ("links").isDirectory() || top == tree);
    }
}

TEST (TreeDelete, ATreeDeeperThanAnyWholePathGoesWithAFewDescriptors)
{
    // Thousands of levels, with a file at every hundredth; a walk that held one descriptor
    // per level would run out long before the bottom.
    TempFolder root ("ombrix-tree-delete");
    const auto tree = root / "deep";
    ASSERT_TRUE (deeptree::make (tree, 5000, "d"));
    // Beside the 5000-level chain goes one whose full path is longer than any whole path allows,
    // so no path from the top can name its bottom.
    ASSERT_TRUE (deeptree::make (tree.getChildFile ("wide"), deeptree::levelsPastPathMax (tree, "level"), "level"));

    const int result = otheruser::run ([&]
    {
        // Descriptors must be numbered below the limit, so the deletion can open only a handful
        // beyond the highest one already open, far fewer than the tree has levels.
        const rlimit few { (rlim_t) highestDescriptor() + 4, (rlim_t) highestDescriptor() + 4 };

        if (::setrlimit (RLIMIT_NOFILE, &few) != 0)
            return 3;

        // The two checks set separate bits: 1 when the look finds the tree not removable, 2 when
        // the deletion does not end as gone.
        return (treedelete::canRemove (tree) ? 0 : 1) | (treedelete::remove (tree) == treedelete::Outcome::gone ? 0 : 2);
    }, ::geteuid());

    EXPECT_EQ (result, 0) << "1: not found removable, 2: not removed, 3: no limit set";
    EXPECT_FALSE (occupied (tree));
}

TEST (TreeDelete, FoldersTheUserMadeReadOnlyAreOpenedUpAndGo)
{
    if (const auto reason = otheruser::unavailable(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    TempFolder root ("ombrix-tree-delete");
    const auto tree = root / "mine/Ombrix.vst3";
    writeFile (tree.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "code", true);
    writeFile (tree.getChildFile ("Contents/Resources/read-only/a.txt"), "a");
    writeFile (tree.getChildFile ("Contents/Resources/no-access/b.txt"), "b");
    writeFile (tree.getChildFile ("Contents/Resources/no-search/c.txt"), "c");
    writeFile (tree.getChildFile ("Contents/Resources/no-read/d.txt"), "d");
    writeFile (tree.getChildFile ("Contents/Resources/owner-only/e.txt"), "e");
    ASSERT_TRUE (deeptree::make (tree.getChildFile ("Contents/deep"), 40, "level"));
    // The other user has to be able to pass through root's folder to reach mine.
    ASSERT_TRUE (setMode (root.get(), 0755));
    ASSERT_TRUE (otheruser::giveTree (root / "mine"));

    // As a user would do it: chmod -R a-w on the top, then a few folders closed further.
    ASSERT_EQ (runProcess ({ "/bin/chmod", "-R", "a-w", tree.getFullPathName().toStdString() }).exitCode, 0);
    // The other user owns these folders and so may change their modes: 0000 allows nothing, 0444
    // listing without search, 0300 search and write without listing, 0500 listing and search
    // without write.
    ASSERT_TRUE (setMode (tree.getChildFile ("Contents/Resources/no-access"), 0000));
    ASSERT_TRUE (setMode (tree.getChildFile ("Contents/Resources/no-search"), 0444));
    ASSERT_TRUE (setMode (tree.getChildFile ("Contents/Resources/no-read"), 0300));
    ASSERT_TRUE (setMode (tree.getChildFile ("Contents/Resources/owner-only"), 0500));
    // Taken after every mode is set, so restoring by the look can be checked entry by entry.
    const auto before = stateOf (tree);

    // The look opens up what it must to see inside and gives every folder its mode back.
    EXPECT_EQ (otheruser::run ([&] { return treedelete::canRemove (tree) ? 0 : 1; }), 0);
    EXPECT_EQ (stateOf (tree), before);

    // run returns an int, so the outcome is compared as one.
    EXPECT_EQ (otheruser::run ([&] { return (int) treedelete::remove (tree); }), (int) treedelete::Outcome::gone);
    EXPECT_FALSE (occupied (tree));
}

// Each case puts one entry into the tree that the deleting user cannot remove; the look must
// report it, removeAllOrNothing must change nothing, and remove must take everything else and
// report partly. Rows with asUser give the tree to the other user and delete as them; the rest run
// as this process's user.
TEST (TreeDelete, WhatCannotBeDeletedIsFoundFirstAndTheRestGoesOnlyWhenAsked)
{
    enum class Block
    {
        immutableFile,
        appendOnlyFolder,
        strangersFolder,
        strangersClosedFolder,
        immutableInClosedFolder,
        rootsUnsearchableFolder,
        appendOnlyHolder,
        immutableHolder,
        folderMountedInside,
        fileMountedInside,
    };

    const struct
    {
        const char* name;
        Block block;
        bool asUser;
        const char* kept;                   // below the tree: what stays when all that can go is deleted
        std::optional<mode_t> presetsMode;  // given last to the user's folder that holds Blocked
    } cases[] = {
        { "an immutable file deep inside", Block::immutableFile, false, "Presets/Blocked/kept.preset", {} },
        { "an append-only folder", Block::appendOnlyFolder, false, "Presets/Blocked/kept.preset", {} },
        { "a folder of another owner holding a file", Block::strangersFolder, true, "Presets/Blocked/kept.preset", {} },
        { "a closed folder of another owner", Block::strangersClosedFolder, true, "Presets/Blocked/kept.preset", {} },
        { "an immutable file in a folder the user closed", Block::immutableInClosedFolder, true, "Presets/Blocked/kept.preset", {} },
        { "root's listable folder, not searchable, in a folder the user closed", Block::rootsUnsearchableFolder, true,
          "Presets/Blocked/kept.preset", 0000 },
        { "root's listable folder in a folder the user made search-only", Block::rootsUnsearchableFolder, true,
          "Presets/Blocked/kept.preset", 0100 },
        { "root's listable folder in a sticky folder the user closed", Block::rootsUnsearchableFolder, true,
          "Presets/Blocked/kept.preset", 01000 },
        { "a read-only tree in an append-only folder", Block::appendOnlyHolder, true, ".", {} },
        { "a read-only tree in an immutable folder", Block::immutableHolder, true, ".", {} },
        { "a folder from elsewhere mounted on a folder inside", Block::folderMountedInside, false, "Presets/Blocked/kept.preset", {} },
        { "a file from elsewhere mounted on a file inside", Block::fileMountedInside, true, "Presets/Blocked/kept.preset", {} },
    };

    PassedOverRows passedOver;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (const auto reason = otheruser::unavailable(); c.asUser && reason.isNotEmpty())
        {
            passedOver.skip (c.name, reason);
            continue;
        }

        TempFolder root ("ombrix-tree-delete");
        const auto tree = root / "mine/TarselData";
        const auto blocked = tree.getChildFile ("Presets/Blocked");
        writeFile (tree.getChildFile ("deletable.preset"), "goes");
        writeFile (tree.getChildFile ("Presets/mine.preset"), "goes");
        writeFile (blocked.getChildFile ("kept.preset"), "stays");
        ASSERT_TRUE (deeptree::make (tree.getChildFile ("Deep"), 30, "level"));

        ASSERT_TRUE (setMode (root.get(), 0755));

        if (c.asUser)
        {
            ASSERT_TRUE (otheruser::giveTree (root / "mine"));
        }

        if (c.block == Block::strangersFolder || c.block == Block::strangersClosedFolder)
        {
            // The other user cannot remove entries from a folder owned by the stranger, and at
            // 0700 cannot even list it.
            ASSERT_TRUE (otheruser::giveTree (blocked, otheruser::stranger));
        }

        if (c.block == Block::strangersClosedFolder)
        {
            ASSERT_TRUE (setMode (blocked, 0700));
        }

        if (c.block == Block::rootsUnsearchableFolder)
        {
            // Owned by root at 0744, Blocked can be listed by others but not searched, so its
            // entries cannot be reached to be removed.
            ASSERT_TRUE (otheruser::giveTree (blocked, 0));
            ASSERT_TRUE (setMode (blocked, 0744));
        }

        if (c.block == Block::appendOnlyHolder || c.block == Block::immutableHolder)
        {
            // The tree is read-only and its holder mine gets a flag below, so the tree's own entry
            // in mine cannot go; for these rows kept is ".", the tree itself.
            ASSERT_TRUE (setMode (tree, 0555));
        }

        // Declared after root, and mount after this, so at the end of each pass the mount is
        // undone first, then the flag, and only then the temporary folder goes.
        std::unique_ptr<jobtest::Immutable> locked;

        if (c.block == Block::immutableFile || c.block == Block::immutableInClosedFolder)
            locked = std::make_unique<jobtest::Immutable> (blocked.getChildFile ("kept.preset"));
        else if (c.block == Block::appendOnlyFolder)
            locked = std::make_unique<jobtest::Immutable> (blocked, FS_APPEND_FL);
        else if (c.block == Block::appendOnlyHolder)
            locked = std::make_unique<jobtest::Immutable> (root / "mine", FS_APPEND_FL);
        else if (c.block == Block::immutableHolder)
            locked = std::make_unique<jobtest::Immutable> (root / "mine");

        // Setting a flag can fail; the row is then recorded as passed over with its reason instead
        // of failing.
        if (locked != nullptr && ! locked->held)
        {
            passedOver.skip (c.name, locked->reason);
            continue;
        }

        if (c.block == Block::immutableInClosedFolder)
        {
            ASSERT_TRUE (setMode (blocked, 0000));
        }

        if (c.presetsMode.has_value())
        {
            // Presets gets its mode last, once everything below it is in place: nothing, search
            // only, or the sticky bit alone.
            ASSERT_TRUE (setMode (blocked.getParentDirectory(), *c.presetsMode));
        }

        // What is mounted inside lies outside the tree: neither it nor the mount point goes.
        const auto elsewhere = root / "elsewhere";
        writeFile (elsewhere.getChildFile ("kept.preset"), "stays");
        std::unique_ptr<BindMount> mount;

        // The folder mount covers all of Blocked with elsewhere; the file mount covers only
        // kept.preset.
        if (c.block == Block::folderMountedInside)
            mount = std::make_unique<BindMount> (elsewhere, blocked);
        else if (c.block == Block::fileMountedInside)
            mount = std::make_unique<BindMount> (elsewhere.getChildFile ("kept.preset"), blocked.getChildFile ("kept.preset"));

        if (mount != nullptr && ! mount->mounted)
        {
            passedOver.skip (c.name, mount->reason);
            continue;
        }

        // The look leaves every entry as it was, the modes of the folders it opened up too.
        const auto before = stateOf (tree);
        const uid_t who = c.asUser ? otheruser::user : ::geteuid();

        // canRemove must say no, so 0 is expected; the state check after it shows that the look
        // gave back whatever it opened up.
        EXPECT_EQ (otheruser::run ([&] { return treedelete::canRemove (tree) ? 1 : 0; }, who), 0);
        EXPECT_EQ (stateOf (tree), before);

        EXPECT_EQ (otheruser::run ([&] { return (int) treedelete::removeAllOrNothing (tree); }, who),
                   (int) treedelete::Outcome::untouched);
        EXPECT_EQ (stateOf (tree), before);

        // Asked to delete all it can, it does, and leaves the rest.
        EXPECT_EQ (otheruser::run ([&] { return (int) treedelete::remove (tree); }, who), (int) treedelete::Outcome::partly);
        EXPECT_FALSE (occupied (tree.getChildFile ("deletable.preset")));
        EXPECT_FALSE (occupied (tree.getChildFile ("Presets/mine.preset")));
        EXPECT_FALSE (occupied (tree.getChildFile ("Deep")));
        EXPECT_TRUE (occupied (tree.getChildFile (c.kept)));
        // Content seen through the mount lies elsewhere and must survive the deletion.
        EXPECT_EQ (elsewhere.getChildFile ("kept.preset").loadFileAsString(), "stays");
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (cases));
}

// The look is made to lose its place: when it first opens Moved, Moved is moved out of the tree,
// and the look must stop, report not removable and still give Closed and AlsoClosed their modes
// back.
TEST (TreeDelete, ALookThatStopsBecauseTheTreeWasMovedGivesTheFoldersItOpenedUpTheirModesBack)
{
    if (const auto reason = otheruser::unavailable(); reason.isNotEmpty())
        GTEST_SKIP() << reason;

    // Two folders the user closed, and below them one that is moved elsewhere while the look
    // is inside it: from there ".." leads elsewhere, and the look stops.
    TempFolder root ("ombrix-tree-delete");
    const auto tree = root / "mine/TarselData";
    const auto moved = tree.getChildFile ("Closed/AlsoClosed/Moved");
    writeFile (moved.getChildFile ("a.preset"), "a");
    writeFile (tree.getChildFile ("Closed/b.preset"), "b");
    ASSERT_TRUE (setMode (root.get(), 0755));
    ASSERT_TRUE ((root / "away").createDirectory().wasOk());
    ASSERT_TRUE (otheruser::giveTree (root / "mine"));
    // AlsoClosed allows nothing and Closed only search, so the look has to open both up before it
    // can reach Moved.
    ASSERT_TRUE (setMode (tree.getChildFile ("Closed/AlsoClosed"), 0000));
    ASSERT_TRUE (setMode (tree.getChildFile ("Closed"), 0100));
    const auto before = stateOf (tree);

    int result = -1;
    {
        // The move runs on the watcher's thread while the look's opening of Moved is held, so the
        // look ends up inside a folder no longer in the tree; the watcher lives only in this block
        // and is gone before any state is read.
        WhenOpened whenOpened (moved, [&] { moved.moveFileTo (root / "away/Moved"); });

        if (! whenOpened.watching)
            GTEST_SKIP() << whenOpened.reason;

        result = otheruser::run ([&] { return treedelete::canRemove (tree) ? 1 : 0; });
        // Shows that the look did open Moved and the move happened while that opening was held.
        EXPECT_TRUE (whenOpened.ran);
    }

    EXPECT_EQ (result, 0);

    // What stays in the tree has every mode it had.
    auto expected = before;

    // Entries that went with Moved are dropped from the expectation; all that stays, Closed and
    // AlsoClosed included, must have its earlier mode.
    for (auto entry = expected.begin(); entry != expected.end();)
        entry = entry->first.startsWith ("Closed/AlsoClosed/Moved") ? expected.erase (entry) : std::next (entry);

    EXPECT_EQ (stateOf (tree), expected);
}
