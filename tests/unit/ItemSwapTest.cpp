// Replacing an installed item so that its place never holds a mixture or nothing, on real
// files: both ways of swapping, and what a run cut short leaves for the next one.

#include "install/ItemSwap.h"
#include "tests/support/DeepTree.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/support/OtherUser.h"
#include "tests/support/SkipRow.h"
#include "tests/unit/JobTestSupport.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <map>
#include <thread>

#include <dirent.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

using jobtest::itemState;
using jobtest::makeLink;
using jobtest::writeFile;

namespace
{
/** An item unpacked in a temporary folder and a destination folder, on one file system. */
struct SwapFixture
{
    explicit SwapFixture (const juce::String& item = "Ombrix.vst3")
        : source (root / ("tmp/OmbrixInstall-1f/" + item)),
          dest (root / ("home/.vst3/" + item)),
          work (itemswap::workFolder (dest))
    {
        writeFile (source.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "new plug-in", true);
        makeLink (source.getChildFile ("Contents/Resources/current"), "../x86_64-linux");
    }

    void writePrevious (const juce::File& where) const
    {
        writeFile (where.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "previous plug-in", true);
        writeFile (where.getChildFile ("Contents/only-in-previous.txt"), "stale");
    }

    bool occupied (const juce::File& path) const { return path.exists() || path.isSymbolicLink(); }

    TempFolder root { "ombrix-swap-test" };
    juce::File source, dest, work;
};

/** An item's name of 245 bytes, 13 short of the longest a name may have: with ".ombrix-swap"
    around it, it would be past that.
*/
const juce::String longItem = juce::String::repeatedString ("Ombrix", 40) + ".vst3";
} // namespace

TEST (ItemSwap, TheWorkFolderIsHiddenBesideTheItemAndLooksLikeNoPlugIn)
{
    const juce::File folder ("/home/u/.vst3");
    const auto euros = juce::String::repeatedString (juce::String (juce::CharPointer_UTF8 ("\xe2\x82\xac")), 80) + ".vst3";

    const struct
    {
        juce::String item;
        bool nameKept;   // "." + item + ".ombrix-swap"; else cut short and hashed
    } cases[] = {
        { "Ombrix.vst3", true },
        { "Ombrix.lv2", true },
        { "Ombrix", true },
        { "OmbrixData", true },
        { "TarselData", true },
        { juce::String::repeatedString ("n", 227) + ".vst3", true },   // 232 bytes: ".999999999" still fits after it
        { juce::String::repeatedString ("n", 228) + ".vst3", false },
        { longItem, false },
        { juce::String::repeatedString ("n", 250) + ".vst3", false },   // 255 bytes, the longest
        { euros, false },                                               // 245 bytes of three-byte characters
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.item.getNumBytesAsUTF8()) + " bytes: " + c.item);
        const auto work = itemswap::workFolder (folder.getChildFile (c.item));
        const auto name = work.getFileName();

        EXPECT_EQ (work.getParentDirectory(), folder);
        EXPECT_EQ (itemswap::workFolder (folder.getChildFile (c.item)), work);
        EXPECT_LE (itemswap::setAsideFolder (folder.getChildFile (c.item), 999999999).getFileName().getNumBytesAsUTF8(), 255u);
        EXPECT_TRUE (name.startsWith ("."));
        EXPECT_TRUE (name.endsWith (".ombrix-swap"));

        if (c.nameKept)
        {
            EXPECT_EQ (name, "." + c.item + ".ombrix-swap");
        }
        else
        {
            // Cut before a character, then "-" and 16 hexadecimal digits: an item whose name
            // differs in its last byte alone has a work folder of its own.
            const auto stem = name.substring (1).dropLastCharacters (juce::String (".ombrix-swap").length());
            const auto kept = stem.upToLastOccurrenceOf ("-", false, false);
            const auto hash = stem.fromLastOccurrenceOf ("-", false, false);
            EXPECT_TRUE (c.item.startsWith (kept));
            EXPECT_GE (kept.getNumBytesAsUTF8(), 212u);
            EXPECT_EQ (hash.length(), 16);
            EXPECT_TRUE (hash.containsOnly ("0123456789abcdef"));
            EXPECT_NE (itemswap::workFolder (folder.getChildFile (c.item.dropLastCharacters (1) + "4")), work);
        }

        for (const auto* suffix : { ".vst3", ".lv2", ".so", ".component", ".clap" })
            EXPECT_FALSE (name.endsWithIgnoreCase (suffix));
    }
}

TEST (ItemSwap, BothWaysReplaceThePreviousCopyWhole)
{
    for (const bool exchange : { true, false })
    {
        SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");

        for (const auto& [previousIsFile, item] : { std::pair (false, juce::String ("Ombrix.vst3")), std::pair (true, juce::String ("Ombrix.vst3")),
                                                    std::pair (false, longItem) })
        {
            SCOPED_TRACE ((previousIsFile ? "a file was there, " : "a folder was there, ") + juce::String (item.getNumBytesAsUTF8()) + "-byte name");
            SwapFixture f (item);

            if (previousIsFile)
                writeFile (f.dest, "a file of that name");
            else
                f.writePrevious (f.dest);

            const auto fresh = itemState (f.source);

            EXPECT_EQ (itemswap::replace (f.source, f.dest, exchange), itemswap::Result::placed);
            EXPECT_EQ (itemState (f.dest), fresh);
            EXPECT_FALSE (f.occupied (f.work));
            EXPECT_FALSE (f.occupied (f.source));
        }
    }
}

TEST (ItemSwap, AnItemThatCannotBeMovedIsLeftWholeEitherWayAndNoWorkFolderStaysUnreported)
{
    const struct
    {
        const char* name;
        bool holderLocked;   // the attribute is on the folder holding the item, else on the item
        int attribute;
        bool previousAtDest;
        itemswap::Result result;
        bool earlierWork = false;   // a run cut short left its work folder with a half-made copy
    } cases[] = {
        { "an immutable item", false, FS_IMMUTABLE_FL, true, itemswap::Result::notReplaced },
        // Entries can be made in an append-only folder, but none removed or renamed: the
        // first install stands, and the work folder stays behind, empty.
        { "an append-only folder holds the item, nothing there yet", true, FS_APPEND_FL, false, itemswap::Result::placed },
        { "an append-only folder holds the item", true, FS_APPEND_FL, true, itemswap::Result::notReplaced },
        // An earlier run's work folder can be neither deleted nor set aside: it keeps its name,
        // and that is the name reported.
        { "an append-only folder holds the item and an earlier run's work folder", true, FS_APPEND_FL, true,
          itemswap::Result::notReplaced, true },
    };

    PassedOverRows passedOver;

    for (const auto& c : cases)
    {
        for (const bool exchange : { true, false })
        {
            const auto row = c.name + juce::String (exchange ? ", one-step exchange" : ", two renames");
            SCOPED_TRACE (row);
            SwapFixture f;
            f.dest.getParentDirectory().createDirectory();

            if (c.previousAtDest)
                f.writePrevious (f.dest);

            if (c.earlierWork)
                writeFile (f.work.getChildFile ("new/Contents/x86_64-linux/Ombrix.so"), "partial");

            const auto previous = itemState (f.dest);
            const auto fresh = itemState (f.source);
            const auto earlier = itemState (f.work);
            const jobtest::Immutable locked (c.holderLocked ? f.dest.getParentDirectory() : f.dest, c.attribute);

            if (! locked.held)
            {
                passedOver.skip (row, locked.reason);
                continue;
            }

            std::vector<itemswap::Remains> remains;
            EXPECT_EQ (itemswap::replace (f.source, f.dest, exchange, &remains), c.result);
            EXPECT_EQ (itemState (f.dest), c.result == itemswap::Result::placed ? fresh : previous);

            // Whatever stays beside the item under the work folder's name is reported, for the
            // log to say so.
            juce::StringArray left, reported;

            for (const auto& entry : f.dest.getParentDirectory().findChildFiles (juce::File::findFilesAndDirectories, false, f.work.getFileName() + "*"))
                left.add (entry.getFullPathName());

            for (const auto& leftover : remains)
                reported.add (leftover.path.getFullPathName());

            EXPECT_EQ (reported, left);
            EXPECT_EQ (f.occupied (f.work), c.holderLocked);

            if (c.earlierWork)
            {
                EXPECT_EQ (itemState (f.work), earlier);
                EXPECT_EQ (remains.size(), 1u);

                for (const auto& leftover : remains)
                {
                    EXPECT_EQ (leftover.path.getFullPathName(), f.work.getFullPathName());
                    EXPECT_TRUE (leftover.whole);
                }
            }
        }
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (cases) * 2);
}

TEST (ItemSwap, TheNextRunClearsWhatARunCutShortLeft)
{
    enum class Outcome { replaced, previousBack };

    const struct
    {
        const char* name;
        bool previousAtDest;      // else dest is empty
        const char* halfMadeNew;  // a file below work/new, or nothing
        bool previousAside;       // the previous copy at work/old
        bool sourceMissing;       // this run fails to bring its item in
        Outcome outcome;
    } cases[] = {
        { "a half-made copy beside the previous item", true, "Contents/x86_64-linux/Ombrix.so", false, false, Outcome::replaced },
        { "a swapped-out copy not yet deleted", true, "Contents/only-in-previous.txt", false, false, Outcome::replaced },
        { "the previous copy aside, nothing in its place", false, "Contents/x86_64-linux/Ombrix.so", true, false, Outcome::replaced },
        { "the previous copy aside, and this run fails too", false, nullptr, true, true, Outcome::previousBack },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SwapFixture f;
        f.writePrevious (c.previousAside ? f.work.getChildFile ("old") : f.dest);
        const auto previous = itemState (c.previousAside ? f.work.getChildFile ("old") : f.dest);

        if (c.halfMadeNew != nullptr)
            writeFile (f.work.getChildFile ("new").getChildFile (c.halfMadeNew), "partial");

        // Neighbours named almost like the work folder are not the program's to delete.
        writeFile (f.dest.getSiblingFile (".Ombrix.vst3.ombrix-swap-mine/keep.txt"), "keep");
        writeFile (f.dest.getSiblingFile ("Ombrix.vst3.ombrix-swap/keep.txt"), "keep");

        if (c.sourceMissing)
            f.source.deleteRecursively();

        const auto fresh = itemState (f.source);
        const auto result = itemswap::replace (f.source, f.dest);

        EXPECT_EQ (result, c.outcome == Outcome::replaced ? itemswap::Result::placed : itemswap::Result::notBroughtIn);
        EXPECT_EQ (itemState (f.dest), c.outcome == Outcome::replaced ? fresh : previous);
        EXPECT_FALSE (f.occupied (f.work));
        EXPECT_TRUE (f.dest.getSiblingFile (".Ombrix.vst3.ombrix-swap-mine/keep.txt").existsAsFile());
        EXPECT_TRUE (f.dest.getSiblingFile ("Ombrix.vst3.ombrix-swap/keep.txt").existsAsFile());
    }
}

TEST (ItemSwap, ALinkAtTheWorkFolderIsRemovedItselfNotFollowed)
{
    // The folder the link points to holds entries named like the work folder's own, which
    // must be neither moved into the item's place nor deleted with the swapped-out copy.
    for (const bool previousAtDest : { true, false })
    {
        SCOPED_TRACE (previousAtDest ? "a previous copy at dest" : "nothing at dest");
        SwapFixture f;

        if (previousAtDest)
            f.writePrevious (f.dest);

        const auto precious = f.root / "home/precious";
        writeFile (precious.getChildFile ("new/keep.txt"), "keep");
        writeFile (precious.getChildFile ("old/keep.txt"), "keep");
        const auto preciousBefore = itemState (precious);
        makeLink (f.work, precious.getFullPathName());
        const auto fresh = itemState (f.source);

        EXPECT_EQ (itemswap::replace (f.source, f.dest), itemswap::Result::placed);
        EXPECT_EQ (itemState (f.dest), fresh);
        EXPECT_FALSE (f.occupied (f.work));
        EXPECT_EQ (itemState (precious), preciousBefore);
    }
}

namespace
{
/** What a replacement left undeleted, one text per leftover, to compare with a list. */
juce::StringArray describe (const std::vector<itemswap::Remains>& remains)
{
    juce::StringArray texts;

    for (const auto& left : remains)
        texts.add (left.path.getFullPathName() + (left.whole ? " whole" : " partly"));

    return texts;
}

/** A replacement's result and how many leftovers it reported, in one exit code. */
int codeOf (itemswap::Result result, const std::vector<itemswap::Remains>& remains)
{
    return (int) result * 16 + (int) std::min<size_t> (remains.size(), 15);
}

/** Lets the fixture's trees be used by the other user: its root can be passed through. */
bool giveToTheUser (const SwapFixture& f)
{
    return ::chmod (f.root.get().getFullPathName().toRawUTF8(), 0755) == 0
        && otheruser::giveTree (f.root / "tmp") && otheruser::giveTree (f.root / "home");
}

/** The mode of every entry of a tree by relative path, the top folder's under ".": the
    folders' modes too, which itemState leaves out below the top.
*/
std::map<juce::String, juce::String> modesOf (const juce::File& top)
{
    const auto octal = [] (const juce::File& entry)
    {
        return juce::String::formatted ("%04o", jobtest::modeOf (entry));
    };

    std::map<juce::String, juce::String> modes { { ".", octal (top) } };

    for (const auto& entry : top.findChildFiles (juce::File::findFilesAndDirectories, true, "*", juce::File::FollowSymlinks::no))
        modes[entry.getRelativePathFrom (top)] = octal (entry);

    return modes;
}

/** How many entries a folder holds; 0 when it cannot be read. */
int entriesIn (const juce::File& folder)
{
    int count = 0;

    if (auto* listing = ::opendir (folder.getFullPathName().toRawUTF8()))
    {
        while (auto* entry = ::readdir (listing))
            if (std::strcmp (entry->d_name, ".") != 0 && std::strcmp (entry->d_name, "..") != 0)
                ++count;

        ::closedir (listing);
    }

    return count;
}

/** Starts replace() in a process of the user's and kills it (SIGKILL) while it copies
    source, whose Contents/Resources holds some hundreds of files, into the work folder beside
    dest: once ten of them are there, long before all are. True when the run was caught so,
    false when it ended first or its copy was complete by the kill.
*/
bool killedWhileCopying (const juce::File& source, const juce::File& dest)
{
    const auto copying = itemswap::workFolder (dest).getChildFile ("new/Contents/Resources");
    const int all = entriesIn (source.getChildFile ("Contents/Resources"));

    const auto killRun = [&]
    {
        const pid_t run = ::fork();

        if (run < 0)
            return 0;

        if (run == 0)
            ::_exit ((int) itemswap::replace (source, dest));

        int status = 0;
        bool ended = false;

        while (! ended && entriesIn (copying) < 10)
            ended = ::waitpid (run, &status, WNOHANG) == run;

        if (! ended)
        {
            ::kill (run, SIGKILL);

            while (::waitpid (run, &status, 0) < 0 && errno == EINTR)
            {
            }
        }

        return WIFSIGNALED (status) && entriesIn (copying) < all ? 1 : 0;
    };

    return otheruser::run (killRun) == 1;
}
} // namespace

TEST (ItemSwap, AnOlderCopyThatCannotAllBeDeletedStopsTheReplacementBeforeAnythingChanges)
{
    PassedOverRows passedOver;

    for (const bool asUser : { false, true })
    {
        const juce::String row (asUser ? "a folder of another owner inside, as the user" : "an immutable file deep inside");
        SCOPED_TRACE (row);

        if (const auto reason = otheruser::unavailable(); asUser && reason.isNotEmpty())
        {
            passedOver.skip (row, reason);
            continue;
        }

        for (const bool exchange : { true, false })
        {
            SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");
            SwapFixture f;
            f.writePrevious (f.dest);
            writeFile (f.dest.getChildFile ("Contents/Resources/Locked/kept.txt"), "kept");
            std::unique_ptr<jobtest::Immutable> locked;

            if (asUser)
            {
                ASSERT_TRUE (giveToTheUser (f));
                ASSERT_TRUE (otheruser::giveTree (f.dest.getChildFile ("Contents/Resources/Locked"), otheruser::stranger));
            }
            else
            {
                locked = std::make_unique<jobtest::Immutable> (f.dest.getChildFile ("Contents/Resources/Locked/kept.txt"));

                if (! locked->held)
                {
                    passedOver.skip (row, locked->reason);
                    break;
                }
            }

            const auto previous = itemState (f.dest);
            const auto fresh = itemState (f.source);
            std::vector<itemswap::Remains> remains;

            EXPECT_EQ (otheruser::run ([&] { return codeOf (itemswap::replace (f.source, f.dest, exchange, &remains), remains); },
                                       asUser ? otheruser::user : ::geteuid()),
                       codeOf (itemswap::Result::notReplaced, {}));
            EXPECT_EQ (itemState (f.dest), previous);
            EXPECT_EQ (itemState (f.source), fresh);
            EXPECT_FALSE (f.occupied (f.work));
        }
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, 2);
}

TEST (ItemSwap, ReadOnlyFoldersAndPathsTooDeepForTheSystemGoWithTheOlderCopy)
{
    const struct
    {
        const char* name;
        std::vector<std::string> chmod;   // what the user did to the item, as chmod's arguments
        bool deep;                        // a path inside is longer than any whole path the system takes
        bool sourceMissing;               // this run fails to bring its item in
        bool newItemClosed = false;       // the new item's own folder is read-only
        bool earlierRunKilled = false;    // a run before this one was killed while it copied its item in
    } cases[] = {
        { "made read-only by the user", { "-R", "a-w" }, false, false },
        { "a path too deep", {}, true, false },
        { "both", { "-R", "a-w" }, true, false },
        // A folder closed this way is one that hosts pass over.
        { "the item's folder at 000", { "000" }, false, false },
        { "the item's folder at 100", { "100" }, false, false },
        { "the item's folder at 1000", { "1000" }, false, false },
        { "the item's folder at 000, and the new item not brought in", { "000" }, false, true },
        // A folder moved into another needs write permission on itself: the new item cannot
        // leave the work folder, so the replacement fails after the item was made movable.
        { "the item's folder at 000, and the new item cannot be moved into its place", { "000" }, false, false, true },
        { "the item's folder at 555, and the new item cannot be moved into its place", { "555" }, false, false, true },
        // Killed while it copied its item in from another file system, a file at a time, the
        // earlier run had not yet made the older copy movable; the next run replaces it.
        { "made read-only by the user, and an earlier run killed while it copied its item in", { "-R", "a-w" }, false, false,
          false, true },
    };

    PassedOverRows passedOver;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool asUser = ! c.chmod.empty();

        if (const auto reason = otheruser::unavailable(); asUser && reason.isNotEmpty())
        {
            passedOver.skip (c.name, reason);
            continue;
        }

        for (const bool exchange : { true, false })
        {
            SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");
            SwapFixture f;
            f.writePrevious (f.dest);

            if (c.deep)
            {
                ASSERT_TRUE (deeptree::make (f.dest.getChildFile ("Contents/Deep"), deeptree::levelsPastPathMax (f.work, "level"), "level"));
            }

            if (asUser)
            {
                ASSERT_TRUE (giveToTheUser (f));
                std::vector<std::string> command { "/bin/chmod" };
                command.insert (command.end(), c.chmod.begin(), c.chmod.end());
                command.push_back (f.dest.getFullPathName().toStdString());
                ASSERT_EQ (runProcess (command).exitCode, 0);
            }

            if (c.sourceMissing)
                f.source.deleteRecursively();

            if (c.newItemClosed)
            {
                ASSERT_EQ (::chmod (f.source.getFullPathName().toRawUTF8(), 0555), 0);
            }

            const auto previous = itemState (f.dest);
            const auto previousMode = jobtest::modeOf (f.dest);
            const auto previousModes = modesOf (f.dest);
            const auto fresh = itemState (f.source);
            std::vector<itemswap::Remains> remains;

            if (c.earlierRunKilled)
            {
                const MountedTmpfs elsewhere ("16m");

                if (! elsewhere.mounted)
                {
                    passedOver.skip (c.name, elsewhere.reason);
                    break;
                }

                const auto itsItem = elsewhere / "Ombrix.vst3";

                for (int i = 0; i < 400; ++i)
                    writeFile (itsItem.getChildFile ("Contents/Resources/preset " + juce::String (i) + ".json"), "the killed run's copy");

                ASSERT_TRUE (otheruser::giveTree (itsItem));
                ASSERT_TRUE (killedWhileCopying (itsItem, f.dest)) << "the run could not be killed while it copied";
                EXPECT_EQ (itemState (f.dest), previous);
                EXPECT_EQ (modesOf (f.dest), previousModes);
            }

            // A new item whose own folder is read-only cannot leave the work folder: the older
            // copy goes back where it was moved aside, or never moves where the two would be
            // exchanged in one step.
            const auto expected = c.sourceMissing ? itemswap::Result::notBroughtIn
                                : c.newItemClosed ? (exchange ? itemswap::Result::notReplaced : itemswap::Result::notBroughtIn)
                                                  : itemswap::Result::placed;

            EXPECT_EQ (otheruser::run ([&] { return codeOf (itemswap::replace (f.source, f.dest, exchange, &remains), remains); },
                                       asUser ? otheruser::user : ::geteuid()),
                       codeOf (expected, {}));
            EXPECT_FALSE (f.occupied (f.work));
            EXPECT_FALSE (f.occupied (itemswap::setAsideFolder (f.dest, 1)));

            if (c.sourceMissing)
            {
                // Nothing came in, so the item was never made movable: it is as its user left it.
                EXPECT_EQ (itemState (f.dest), previous);
                EXPECT_EQ (jobtest::modeOf (f.dest), previousMode);
            }
            else if (c.newItemClosed)
            {
                // Made movable for the swap that failed, the item has the mode its user set again.
                EXPECT_EQ (itemState (f.dest), previous);
                EXPECT_EQ (modesOf (f.dest), previousModes);
            }
            else
            {
                EXPECT_EQ (itemState (f.dest), fresh);
            }
        }
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (cases));
}

TEST (ItemSwap, ALeftoverThatCannotBeDeletedIsSetAsideAndTriedAgainByEveryRun)
{
    // A work folder still holding an older copy with a file that cannot be deleted, as a
    // run that could not finish its deletion leaves it.
    SwapFixture f;
    f.writePrevious (f.dest);
    const auto stuck = f.work.getChildFile ("new/Contents/stuck.txt");
    writeFile (stuck, "stuck");
    writeFile (f.work.getChildFile ("new/Contents/other.txt"), "other");
    auto locked = std::make_unique<jobtest::Immutable> (stuck);
    std::unique_ptr<jobtest::Immutable> lockedToo;

    if (! locked->held)
        GTEST_SKIP() << locked->reason;

    const auto setAside = itemswap::setAsideFolder (f.dest, 1);
    const auto setAsideToo = itemswap::setAsideFolder (f.dest, 2);
    const auto leftover = itemState (f.work);
    const auto fresh = itemState (f.source);
    const auto keptSource = f.root / "kept-source";
    ASSERT_EQ (runProcess ({ "/bin/cp", "-a", f.source.getFullPathName().toStdString(), keptSource.getFullPathName().toStdString() }).exitCode, 0);

    for (int run = 1; run <= 4; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));

        if (run == 3)
        {
            // A second leftover that cannot be deleted, while the first still waits aside.
            writeFile (f.work.getChildFile ("new/Contents/stuck too.txt"), "stuck too");
            lockedToo = std::make_unique<jobtest::Immutable> (f.work.getChildFile ("new/Contents/stuck too.txt"));
            ASSERT_TRUE (lockedToo->held);
        }

        if (run == 4)
        {
            locked.reset();
            lockedToo.reset();
        }

        if (run > 1)
        {
            ASSERT_EQ (runProcess ({ "/bin/cp", "-a", keptSource.getFullPathName().toStdString(), f.source.getFullPathName().toStdString() }).exitCode, 0);
        }

        const auto leftoverToo = itemState (f.work);
        std::vector<itemswap::Remains> remains;
        EXPECT_EQ (itemswap::replace (f.source, f.dest, true, &remains), itemswap::Result::placed);
        EXPECT_EQ (itemState (f.dest), fresh);
        EXPECT_FALSE (f.occupied (f.work));
        EXPECT_FALSE (f.occupied (itemswap::setAsideFolder (f.dest, run == 3 ? 3 : 2)));

        if (run < 3)
        {
            // Left whole: nothing of it was deleted, so the log can say "left in place".
            EXPECT_EQ (describe (remains), juce::StringArray (setAside.getFullPathName() + " whole"));
            EXPECT_EQ (itemState (setAside), leftover);
        }
        else if (run == 3)
        {
            // Both stay aside, each whole, and the item is installed all the same.
            EXPECT_EQ (describe (remains), juce::StringArray (setAside.getFullPathName() + " whole", setAsideToo.getFullPathName() + " whole"));
            EXPECT_EQ (itemState (setAside), leftover);
            EXPECT_EQ (itemState (setAsideToo), leftoverToo);
        }
        else
        {
            EXPECT_EQ (describe (remains), juce::StringArray());
            EXPECT_FALSE (f.occupied (setAside));
            EXPECT_FALSE (f.occupied (setAsideToo));
        }
    }
}

TEST (ItemSwap, ALeftoverSetAsideThatAnotherProgramHoldsIsLeftToItAndReported)
{
    // A backup tool, say, holds a work folder set aside by an earlier run.
    SwapFixture f;
    f.writePrevious (f.dest);
    const auto setAside = itemswap::setAsideFolder (f.dest, 1);
    writeFile (setAside.getChildFile ("new/Contents/x86_64-linux/Ombrix.so"), "an earlier run's copy");
    const auto leftover = itemState (setAside);
    const auto fresh = itemState (f.source);
    const auto keptSource = f.root / "kept-source";
    ASSERT_EQ (runProcess ({ "/bin/cp", "-a", f.source.getFullPathName().toStdString(), keptSource.getFullPathName().toStdString() }).exitCode, 0);
    HeldElsewhere backup (setAside);
    ASSERT_TRUE (backup.held) << "the flock tool could not hold the folder";

    std::vector<itemswap::Remains> remains;
    EXPECT_EQ (itemswap::replace (f.source, f.dest, true, &remains), itemswap::Result::placed);
    EXPECT_EQ (itemState (f.dest), fresh);
    EXPECT_EQ (itemState (setAside), leftover);
    EXPECT_EQ (describe (remains), juce::StringArray (setAside.getFullPathName() + " whole"));

    // Once let go, the next run deletes it.
    backup.kill();
    ASSERT_EQ (runProcess ({ "/bin/cp", "-a", keptSource.getFullPathName().toStdString(), f.source.getFullPathName().toStdString() }).exitCode, 0);
    remains.clear();
    EXPECT_EQ (itemswap::replace (f.source, f.dest, true, &remains), itemswap::Result::placed);
    EXPECT_FALSE (f.occupied (setAside));
    EXPECT_EQ (describe (remains), juce::StringArray());
}

namespace
{
/** replace() as root in a child process, which the test stops in the middle of its copy and
    lets go on, as a run as root (with the user's home folder) is stopped by a slow disk.
*/
class ReplacingAsRoot
{
public:
    /** Starts the child with a restrictive umask, and stops it once the copy of source into
        the work folder beside dest has begun; `stopped` is false when it ended before.
    */
    ReplacingAsRoot (const juce::File& source, const juce::File& dest)
    {
        child = ::fork();

        if (child == 0)
        {
            ::umask (077);
            ::_exit ((int) itemswap::replace (source, dest));
        }

        const auto incoming = itemswap::workFolder (dest).getChildFile ("new");

        while (child > 0 && ! ended() && ! incoming.isDirectory())
            ::usleep (50);

        stopped = child > 0 && ::kill (child, SIGSTOP) == 0 && ! ended();
    }

    ~ReplacingAsRoot() { result(); }

    /** Lets the child go on and waits for its result (-1 when it did not end normally). */
    int result()
    {
        if (child > 0 && ! reaped)
        {
            ::kill (child, SIGCONT);

            while (::waitpid (child, &status, 0) < 0 && errno == EINTR)
            {
            }

            reaped = true;
        }

        return reaped && WIFEXITED (status) ? WEXITSTATUS (status) : -1;
    }

    bool stopped = false;

private:
    /** True once the child has ended (and is reaped); a stopped child has not. */
    bool ended()
    {
        if (! reaped && ::waitpid (child, &status, WNOHANG) == child)
            reaped = true;

        return reaped;
    }

    pid_t child = -1;
    int status = 0;
    bool reaped = false;
};
} // namespace

TEST (ItemSwap, AWorkFolderThatALiveRunHoldsIsNeverClearedAndTheItemStaysWhole)
{
    enum class OtherRun
    {
        thisUsers,          // this user's, held as an install holds it
        anotherUsersClosed, // another user's with mode 0700, as earlier editions made it; this user cannot open it
        anotherUsersOpen,   // another user's, open to others to read
        replaceAsRoot,      // root's replace() under way: this user installs at the same time
    };

    const struct
    {
        const char* name;
        bool previousAside;   // the other run is between its two renames: nothing at dest
        OtherRun other;
    } cases[] = {
        { "the other run is bringing its copy in", false, OtherRun::thisUsers },
        { "the other run has moved the previous copy aside", true, OtherRun::thisUsers },
        { "another user's run, its work folder closed to this user", false, OtherRun::anotherUsersClosed },
        { "another user's run has moved the previous copy aside, its work folder closed to this user", true, OtherRun::anotherUsersClosed },
        { "another user's run, its work folder open to this user", false, OtherRun::anotherUsersOpen },
        // Killed between its two renames, it leaves the previous copy where this user may not
        // move it from: the item's place, empty, takes the new copy all the same.
        { "another user's run has moved the previous copy aside, its work folder open to this user", true, OtherRun::anotherUsersOpen },
        { "root's replace() is copying its item in", false, OtherRun::replaceAsRoot },
    };

    PassedOverRows passedOver;

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const bool asUser = c.other != OtherRun::thisUsers;

        if (const auto reason = otheruser::unavailable(); asUser && reason.isNotEmpty())
        {
            passedOver.skip (c.name, reason);
            continue;
        }

        SwapFixture f;
        f.writePrevious (c.previousAside ? f.work.getChildFile ("old") : f.dest);
        std::unique_ptr<HeldElsewhere> otherRun;
        std::unique_ptr<ReplacingAsRoot> rootRun;
        std::unique_ptr<MountedTmpfs> rootsTmp;
        std::map<juce::String, juce::String> rootsCopy;

        if (asUser)
        {
            ASSERT_TRUE (giveToTheUser (f));
        }

        if (c.other == OtherRun::replaceAsRoot)
        {
            // Its item is copied from another file system, a file at a time, each synced.
            rootsTmp = std::make_unique<MountedTmpfs> ("16m");

            if (! rootsTmp->mounted)
            {
                passedOver.skip (c.name, rootsTmp->reason);
                continue;
            }

            const auto rootsSource = *rootsTmp / "Ombrix.vst3";

            for (int i = 0; i < 400; ++i)
                writeFile (rootsSource.getChildFile ("Contents/Resources/root " + juce::String (i) + ".json"), "root's copy");

            rootsCopy = itemState (rootsSource);

            for (int attempt = 0; attempt < 5 && (rootRun == nullptr || ! rootRun->stopped); ++attempt)
            {
                if (rootRun != nullptr)
                {
                    // It ended before it was stopped: the next attempt starts from the same state.
                    rootRun.reset();
                    f.dest.deleteRecursively();
                    f.writePrevious (f.dest);
                    ASSERT_TRUE (otheruser::giveTree (f.dest));
                }

                rootRun = std::make_unique<ReplacingAsRoot> (rootsSource, f.dest);
            }

            ASSERT_TRUE (rootRun->stopped) << "root's replace() could not be stopped while it copied";
            EXPECT_EQ (jobtest::modeOf (f.work), 0755u);
        }
        else
        {
            writeFile (f.work.getChildFile ("new/Contents/x86_64-linux/Ombrix.so"), "the other run's copy");

            if (asUser)
            {
                ASSERT_TRUE (otheruser::giveTree (f.work, otheruser::stranger));
                ASSERT_EQ (::chmod (f.work.getFullPathName().toRawUTF8(), c.other == OtherRun::anotherUsersClosed ? 0700 : 0755), 0);
            }

            otherRun = std::make_unique<HeldElsewhere> (f.work);
            ASSERT_TRUE (otherRun->held) << "the flock tool could not hold the work folder";
        }

        const auto destBefore = itemState (f.dest);
        const auto workBefore = itemState (f.work);
        const auto previousAside = itemState (f.work.getChildFile ("old"));
        const auto fresh = itemState (f.source);
        const auto replaceHere = [&]
        {
            std::vector<itemswap::Remains> remains;
            return otheruser::run ([&] { return codeOf (itemswap::replace (f.source, f.dest, true, &remains), remains); },
                                   asUser ? otheruser::user : ::geteuid());
        };

        EXPECT_EQ (replaceHere(), codeOf (itemswap::Result::busy, {}));
        EXPECT_EQ (itemState (f.dest), destBefore);
        EXPECT_EQ (itemState (f.work), workBefore);
        EXPECT_EQ (itemState (f.source), fresh);
        EXPECT_FALSE (f.occupied (itemswap::setAsideFolder (f.dest, 1)));

        if (rootRun != nullptr)
        {
            // Root's run, let go on, completes its own replacement in the work folder it made.
            EXPECT_EQ (rootRun->result(), (int) itemswap::Result::placed);
            EXPECT_EQ (itemState (f.dest), rootsCopy);
            EXPECT_FALSE (f.occupied (f.work));
            continue;
        }

        // Killed, the other run leaves its work folder unheld: the next replacement clears it,
        // or sets it aside when it cannot delete it. A closed folder of another user stays
        // that user's: this run cannot tell whether its run still lives.
        otherRun->kill();

        if (c.other == OtherRun::anotherUsersClosed)
            continue;

        const auto setAside = c.other == OtherRun::anotherUsersOpen ? 1 : 0;
        EXPECT_EQ (replaceHere(), codeOf (itemswap::Result::placed, std::vector<itemswap::Remains> ((size_t) setAside)));
        EXPECT_EQ (itemState (f.dest), fresh);
        EXPECT_FALSE (f.occupied (f.work));
        EXPECT_EQ (f.occupied (itemswap::setAsideFolder (f.dest, 1)), setAside == 1);

        // An older copy that this user may not move out of the other user's folder waits
        // there whole.
        if (c.previousAside && setAside == 1)
        {
            EXPECT_EQ (itemState (itemswap::setAsideFolder (f.dest, 1).getChildFile ("old")), previousAside);
        }
    }

    SKIP_IF_EVERY_ROW_PASSED_OVER (passedOver, std::size (cases));
}

TEST (ItemSwap, TwoRunsReplacingOneItemAtOnceNeverBreakEachOther)
{
    for (const bool exchange : { true, false })
    {
        SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");
        SwapFixture f;
        f.writePrevious (f.dest);
        std::map<juce::String, juce::String> copies[2];
        std::atomic<int> broken { 0 }, placed { 0 };

        const auto run = [&] (int which)
        {
            const auto tmp = f.root / ("tmp/run" + juce::String (which));

            for (int i = 0; i < 300; ++i)
            {
                const auto source = tmp.getChildFile (juce::String (i) + "/Ombrix.vst3");
                writeFile (source.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "run " + juce::String (which), true);
                writeFile (source.getChildFile ("Contents/Resources/run" + juce::String (which) + ".json"), "{}");

                if (i == 0)
                    copies[which] = itemState (source);

                const auto result = itemswap::replace (source, f.dest, exchange);

                if (result == itemswap::Result::placed)
                    ++placed;
                else if (result != itemswap::Result::busy)
                    ++broken;
            }
        };

        std::thread first (run, 0), second (run, 1);
        first.join();
        second.join();

        EXPECT_EQ (broken.load(), 0);
        EXPECT_GT (placed.load(), 0);
        const auto now = itemState (f.dest);
        EXPECT_TRUE (now == copies[0] || now == copies[1]) << "the item is neither run's copy";
        EXPECT_FALSE (f.occupied (f.work));
    }
}

TEST (ItemSwap, AWorkFolderSwappedForALinkWhileItIsMadeChangesNothingOutside)
{
    // Someone who may write the item's folder (its user, while root installs with that user's
    // home folder) swaps the work folder for a link to a file of root's the moment it is held:
    // no mode is changed through the link.
    SwapFixture f;
    f.writePrevious (f.dest);
    const auto target = f.root / "etc/shadow";
    writeFile (target, "secret");
    ASSERT_EQ (::chmod (target.getFullPathName().toRawUTF8(), 0600), 0);
    const auto lure = (f.root / "lure").getFullPathName().toStdString();
    std::atomic<bool> stop { false };
    std::atomic<int> swapped { 0 };

    std::thread racer ([&]
    {
        const auto work = f.work.getFullPathName().toStdString();
        ::symlink (target.getFullPathName().toRawUTF8(), lure.c_str());

        for (int n = 0; ! stop; ++n)
        {
            struct stat info;

            if (::lstat (work.c_str(), &info) != 0 || ! S_ISDIR (info.st_mode))
                continue;

            // A moment later each time: the run is somewhere between making it and using it.
            for (volatile int spin = 0; spin < (n * 37) % 4000; ++spin)
            {
            }

            if (::syscall (SYS_renameat2, AT_FDCWD, lure.c_str(), AT_FDCWD, work.c_str(), RENAME_EXCHANGE) == 0)
                ++swapped;

            // The link is ready again at the lure's name for the next time.
            juce::File (lure).deleteRecursively();
            ::symlink (target.getFullPathName().toRawUTF8(), lure.c_str());
        }
    });

    for (int i = 0; i < 2000 && jobtest::modeOf (target) == 0600u; ++i)
    {
        f.source.deleteRecursively();
        writeFile (f.source.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "new plug-in", true);
        itemswap::replace (f.source, f.dest);
        ::unlink (f.work.getFullPathName().toRawUTF8());
    }

    stop = true;
    racer.join();
    EXPECT_GT (swapped.load(), 0);
    EXPECT_EQ (jobtest::modeOf (target), 0600u);
    EXPECT_EQ (target.loadFileAsString(), "secret");
}
