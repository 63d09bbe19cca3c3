// The copy that placing falls back on: a faithful tree, and nothing at all when it cannot
// finish (a full disk, something in the way, an entry that cannot be copied).

#include "install/TreeCopy.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/unit/JobTestSupport.h"

#include <sys/stat.h>

using jobtest::modeOf;
using jobtest::snapshot;
using jobtest::writeFile;

namespace
{
// Counts a link as occupying its place even when it points nowhere, since exists() follows the
// link and a dangling one is caught only by isSymbolicLink().
bool occupied (const juce::File& path)
{
    return path.exists() || path.isSymbolicLink();
}
} // namespace

// One tree holds every kind of entry the copy must keep as it is: an executable file, an
// owner-only file, a relative link, a dangling link and an empty folder without write permission.
// The snapshot comparison covers shape and contents, and the mode checks pin the permission bits.
TEST (TreeCopy, CopiesFilesFoldersAndLinksAsTheyAre)
{
    TempFolder temp;
    const auto source = temp / "source/Ombrix.vst3";
    writeFile (source.getChildFile ("Contents/x86_64-linux/Ombrix.so"), "library", true);
    writeFile (source.getChildFile ("Contents/Resources/private.txt"), "owner only");
    ASSERT_EQ (::chmod (source.getChildFile ("Contents/Resources/private.txt").getFullPathName().toRawUTF8(), 0600), 0);
    jobtest::makeLink (source.getChildFile ("Contents/Resources/library"), "../x86_64-linux/Ombrix.so");
    // The target does not exist, so the copy has to make the link itself rather than resolve it.
    jobtest::makeLink (source.getChildFile ("Contents/dangling"), "nowhere/at all");
    ASSERT_TRUE (source.getChildFile ("Contents/Empty").createDirectory());
    // Read and search for the owner only; both Empty folders are given 0700 again at the end of
    // the test.
    ASSERT_EQ (::chmod (source.getChildFile ("Contents/Empty").getFullPathName().toRawUTF8(), 0500), 0);

    const auto dest = temp / "dest/Ombrix.vst3";
    // Only the parent is made here; the copy has to create the top of the tree at dest itself.
    ASSERT_TRUE (dest.getParentDirectory().createDirectory());
    ASSERT_TRUE (treecopy::copy (source, dest));

    EXPECT_EQ (snapshot (dest), snapshot (source));
    EXPECT_EQ (modeOf (dest.getChildFile ("Contents/x86_64-linux/Ombrix.so")), 0755u);
    EXPECT_EQ (modeOf (dest.getChildFile ("Contents/Resources/private.txt")), 0600u);
    EXPECT_EQ (modeOf (dest.getChildFile ("Contents/Empty")), 0500u);

    ::chmod (dest.getChildFile ("Contents/Empty").getFullPathName().toRawUTF8(), 0700);
    ::chmod (source.getChildFile ("Contents/Empty").getFullPathName().toRawUTF8(), 0700);
}

TEST (TreeCopy, AnEntryThatCannotBeCopiedLeavesNothingAtItsPlace)
{
    // A pipe cannot be copied; by the time the copy meets it, files and folders before it
    // have been made, some of them read-only, and all of that must go again.
    const char* pipes[] = { "b pipe", "c/d/pipe" };

    // The pipe sits either at the top, beside a.txt, or two levels down inside c, which is made
    // read-only once its contents exist.
    for (const auto* pipe : pipes)
    {
        SCOPED_TRACE (pipe);
        TempFolder temp;
        const auto source = temp / "source/OmbrixData";
        writeFile (source.getChildFile ("a.txt"), "a");
        writeFile (source.getChildFile ("c/b.txt"), "b");
        ASSERT_TRUE (source.getChildFile ("c/d").createDirectory());
        ASSERT_EQ (::mkfifo (source.getChildFile (pipe).getFullPathName().toRawUTF8(), 0600), 0);
        // With c read-only, the partly made copy can hold a read-only folder that still has to be
        // emptied and removed; 0755 is given back at the end of each pass.
        ASSERT_EQ (::chmod (source.getChildFile ("c").getFullPathName().toRawUTF8(), 0555), 0);

        const auto dest = temp / "dest/OmbrixData";
        ASSERT_TRUE (dest.getParentDirectory().createDirectory());
        EXPECT_FALSE (treecopy::copy (source, dest));
        EXPECT_FALSE (occupied (dest));
        // The parent must be left with no children at all, so an entry under any other name fails
        // the check as well.
        EXPECT_EQ (dest.getParentDirectory().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        ::chmod (source.getChildFile ("c").getFullPathName().toRawUTF8(), 0755);
    }
}

// A file, a folder or a link to a folder already at dest makes the copy fail, and the whole
// temporary folder, including the link's target, must be unchanged.
TEST (TreeCopy, SomethingAlreadyAtTheDestinationIsLeftAlone)
{
    TempFolder temp;
    writeFile (temp / "source/Ombrix", "new");

    const struct
    {
        const char* name;
        std::function<void (const juce::File& dest)> make;
    } cases[] = {
        { "a file", [] (const juce::File& dest) { writeFile (dest, "earlier"); } },
        { "a folder", [] (const juce::File& dest) { writeFile (dest.getChildFile ("inside"), "earlier"); } },
        { "a link to a folder", [&temp] (const juce::File& dest)
          {
              writeFile (temp / "elsewhere/inside", "earlier");
              jobtest::makeLink (dest, (temp / "elsewhere").getFullPathName());
          } },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Each case gets its own parent folder, so one case's obstacle cannot stand in the way of
        // another.
        const auto dest = (temp / (juce::String ("dest ") + c.name)).getChildFile ("Ombrix");
        c.make (dest);
        // Taken after the obstacle exists, so only the copy itself can make the two snapshots
        // differ.
        const auto before = snapshot (temp.get());

        EXPECT_FALSE (treecopy::copy (temp / "source/Ombrix", dest));
        EXPECT_EQ (snapshot (temp.get()), before);
    }
}

TEST (TreeCopy, AFullDiskFailsTheCopyAndLeavesNothing)
{
    // The first file leaves one 4 KiB block of the 3 MiB file system free; the second does
    // not fit. A file already on the small disk is kept, whatever the copy does.
    const struct
    {
        const char* name;
        bool folder;
        // 4096 fits exactly into the one block the first file leaves free; 10000 and 200000 do
        // not.
        size_t secondSize;
        bool fits;
    } cases[] = {
        { "a folder whose last file fits", true, 4096, true },
        { "a folder whose last file does not fit", true, 10000, false },
        { "a folder whose last file is far too big", true, 200000, false },
        { "a single file that does not fit", false, 10000, false },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        MountedTmpfs small ("3m");

        if (! small.mounted)
            GTEST_SKIP() << small.reason;

        TempFolder temp;
        const auto source = temp / "source/OmbrixData";
        const auto first = jobtest::patternBytes (jobtest::allButOneBlockOf3MiB);
        const std::string second (c.secondSize, 's');

        if (c.folder)
        {
            ASSERT_TRUE (fixtures::writeBytes (source.getChildFile ("1 first.bin"), first));
            ASSERT_TRUE (fixtures::writeBytes (source.getChildFile ("2 second.bin"), second));
        }
        else
        {
            // In the single-file case the first file fills the small disk directly, leaving one
            // block for a 10000-byte source that cannot fit.
            ASSERT_TRUE (fixtures::writeBytes (small / "already there.bin", first));
            ASSERT_TRUE (fixtures::writeBytes (source, second));
        }

        const auto dest = small / "OmbrixData";
        const bool copied = treecopy::copy (source, dest);
        EXPECT_EQ (copied, c.fits);

        if (c.fits)
        {
            EXPECT_EQ (snapshot (dest), snapshot (source));
        }
        else
        {
            EXPECT_FALSE (occupied (dest));
        }

        // The folder cases never write this file, so the expected value is an empty string; in the
        // single-file case the file that filled the disk must come through the failed copy
        // unchanged.
        EXPECT_EQ (fixtures::readBytes (small / "already there.bin"), c.folder ? std::string() : first);
    }
}
