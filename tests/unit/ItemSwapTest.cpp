// Replacing an installed item so that its place never holds a mixture or nothing, on real
// files: both ways of swapping, and what a run cut short leaves for the next one.

#include "install/ItemSwap.h"
#include "tests/support/DeepTree.h"
#include "tests/support/HeldElsewhere.h"
#include "tests/support/OtherUser.h"
#include "tests/unit/JobTestSupport.h"

#include <atomic>
#include <thread>

using jobtest::itemState;
using jobtest::makeLink;
using jobtest::writeFile;

namespace
{
/** An item unpacked in a temporary folder and a destination folder, on one file system. */
struct SwapFixture
{
    SwapFixture()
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
    juce::File source = root / "tmp/OmbrixInstall-1f/Ombrix.vst3";
    juce::File dest = root / "home/.vst3/Ombrix.vst3";
    juce::File work = itemswap::workFolder (dest);
};
} // namespace

TEST (ItemSwap, TheWorkFolderIsHiddenBesideTheItemAndLooksLikeNoPlugIn)
{
    const juce::File folder ("/home/u/.vst3");

    for (const auto* item : { "Ombrix.vst3", "Ombrix.lv2", "Ombrix", "OmbrixData", "TarselData" })
    {
        SCOPED_TRACE (item);
        const auto work = itemswap::workFolder (folder.getChildFile (item));

        EXPECT_EQ (work.getParentDirectory(), folder);
        EXPECT_EQ (work.getFileName(), juce::String (".") + item + ".ombrix-swap");
        EXPECT_EQ (itemswap::workFolder (folder.getChildFile (item)), work);

        for (const auto* suffix : { ".vst3", ".lv2", ".so", ".component", ".clap" })
            EXPECT_FALSE (work.getFileName().endsWithIgnoreCase (suffix));
    }
}

TEST (ItemSwap, BothWaysReplaceThePreviousCopyWhole)
{
    for (const bool exchange : { true, false })
    {
        SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");

        for (const bool previousIsFile : { false, true })
        {
            SCOPED_TRACE (previousIsFile ? "a file was there" : "a folder was there");
            SwapFixture f;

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

TEST (ItemSwap, AnItemThatCannotBeMovedIsLeftWholeEitherWay)
{
    for (const bool exchange : { true, false })
    {
        SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");
        SwapFixture f;
        f.writePrevious (f.dest);
        const auto previous = itemState (f.dest);
        const jobtest::Immutable locked (f.dest);

        if (! locked.held)
            GTEST_SKIP() << "cannot set the immutable attribute here (needs root on ext4)";

        EXPECT_EQ (itemswap::replace (f.source, f.dest, exchange), itemswap::Result::notReplaced);
        EXPECT_EQ (itemState (f.dest), previous);
        EXPECT_FALSE (f.occupied (f.work));
    }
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
} // namespace

TEST (ItemSwap, AnOlderCopyThatCannotAllBeDeletedStopsTheReplacementBeforeAnythingChanges)
{
    for (const bool asUser : { false, true })
    {
        SCOPED_TRACE (asUser ? "a folder of another owner inside, as the user" : "an immutable file deep inside");

        if (const auto reason = otheruser::unavailable(); asUser && reason.isNotEmpty())
            GTEST_SKIP() << reason;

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
                    GTEST_SKIP() << "cannot set the immutable attribute here (needs root on ext4)";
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
}

TEST (ItemSwap, ReadOnlyFoldersAndPathsTooDeepForTheSystemGoWithTheOlderCopy)
{
    const struct
    {
        const char* name;
        bool readOnly;   // the user ran chmod -R a-w on the item
        bool deep;       // a path inside is longer than any whole path the system takes
    } cases[] = {
        { "made read-only by the user", true, false },
        { "a path too deep", false, true },
        { "both", true, true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);

        if (const auto reason = otheruser::unavailable(); c.readOnly && reason.isNotEmpty())
            GTEST_SKIP() << reason;

        for (const bool exchange : { true, false })
        {
            SCOPED_TRACE (exchange ? "one-step exchange" : "two renames");
            SwapFixture f;
            f.writePrevious (f.dest);

            if (c.deep)
            {
                ASSERT_TRUE (deeptree::make (f.dest.getChildFile ("Contents/Deep"), deeptree::levelsPastPathMax (f.work, "level"), "level"));
            }

            if (c.readOnly)
            {
                ASSERT_TRUE (giveToTheUser (f));
                ASSERT_EQ (runProcess ({ "/bin/chmod", "-R", "a-w", f.dest.getFullPathName().toStdString() }).exitCode, 0);
            }

            const auto fresh = itemState (f.source);
            std::vector<itemswap::Remains> remains;

            EXPECT_EQ (otheruser::run ([&] { return codeOf (itemswap::replace (f.source, f.dest, exchange, &remains), remains); },
                                       c.readOnly ? otheruser::user : ::geteuid()),
                       codeOf (itemswap::Result::placed, {}));
            EXPECT_EQ (itemState (f.dest), fresh);
            EXPECT_FALSE (f.occupied (f.work));
            EXPECT_FALSE (f.occupied (itemswap::setAsideFolder (f.dest, 1)));
        }
    }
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

    if (! locked->held)
        GTEST_SKIP() << "cannot set the immutable attribute here (needs root on ext4)";

    const auto setAside = itemswap::setAsideFolder (f.dest, 1);
    const auto leftover = itemState (f.work);
    const auto fresh = itemState (f.source);
    const auto keptSource = f.root / "kept-source";
    ASSERT_EQ (runProcess ({ "/bin/cp", "-a", f.source.getFullPathName().toStdString(), keptSource.getFullPathName().toStdString() }).exitCode, 0);

    for (int run = 1; run <= 3; ++run)
    {
        SCOPED_TRACE ("run " + juce::String (run));

        if (run == 3)
            locked.reset();

        if (run > 1)
        {
            ASSERT_EQ (runProcess ({ "/bin/cp", "-a", keptSource.getFullPathName().toStdString(), f.source.getFullPathName().toStdString() }).exitCode, 0);
        }

        std::vector<itemswap::Remains> remains;
        EXPECT_EQ (itemswap::replace (f.source, f.dest, true, &remains), itemswap::Result::placed);
        EXPECT_EQ (itemState (f.dest), fresh);
        EXPECT_FALSE (f.occupied (f.work));
        EXPECT_FALSE (f.occupied (itemswap::setAsideFolder (f.dest, 2)));

        if (run < 3)
        {
            // Left whole: nothing of it was deleted, so the log can say "left in place".
            EXPECT_EQ (describe (remains), juce::StringArray (setAside.getFullPathName() + " whole"));
            EXPECT_EQ (itemState (setAside), leftover);
        }
        else
        {
            EXPECT_EQ (describe (remains), juce::StringArray());
            EXPECT_FALSE (f.occupied (setAside));
        }
    }
}

TEST (ItemSwap, AWorkFolderThatALiveRunHoldsIsNeverClearedAndTheItemStaysWhole)
{
    const struct
    {
        const char* name;
        bool previousAside;   // the other run is between its two renames: nothing at dest
    } cases[] = {
        { "the other run is bringing its copy in", false },
        { "the other run has moved the previous copy aside", true },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        SwapFixture f;
        f.writePrevious (c.previousAside ? f.work.getChildFile ("old") : f.dest);
        writeFile (f.work.getChildFile ("new/Contents/x86_64-linux/Ombrix.so"), "the other run's copy");
        const auto destBefore = itemState (f.dest);
        const auto workBefore = itemState (f.work);
        const auto fresh = itemState (f.source);

        HeldElsewhere otherRun (f.work);
        ASSERT_TRUE (otherRun.held) << "the flock tool could not hold the work folder";

        EXPECT_EQ (itemswap::replace (f.source, f.dest), itemswap::Result::busy);
        EXPECT_EQ (itemState (f.dest), destBefore);
        EXPECT_EQ (itemState (f.work), workBefore);
        EXPECT_EQ (itemState (f.source), fresh);

        // Killed, the other run leaves its work folder unheld: the next replacement clears it.
        otherRun.kill();
        EXPECT_EQ (itemswap::replace (f.source, f.dest), itemswap::Result::placed);
        EXPECT_EQ (itemState (f.dest), fresh);
        EXPECT_FALSE (f.occupied (f.work));
    }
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
