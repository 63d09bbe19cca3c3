// Two copies of the installer running at once for one user. The framework's single-instance
// lock lets them both run when this user cannot open its file, as after a run as root: then
// each copy must leave the other's folders alone, say something true and leave every item
// whole. The copies see a /var/tmp of the test's own, where the lock's file is root's. Also
// the place of the temporary folder when TMPDIR is set but empty.

#include "install/ItemSwap.h"
#include "tests/process/InstallerRun.h"
#include "tests/support/Fixtures.h"
#include "tests/support/MountedTmpfs.h"
#include "tests/unit/JobTestSupport.h"

#include <atomic>
#include <chrono>
#include <random>
#include <regex>
#include <thread>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using State = std::map<juce::String, juce::String>;

/** The user that both copies run as: not root, and not the owner of the lock's file. */
constexpr uid_t otherUser = 65534;

const std::regex installedLine ("^installed in [0-9]+\\.[0-9] s\n$");

/** A folder of the test's own that the copies see at /var/tmp, holding the single-instance
    lock's file as root's with mode 0600, so that the other user cannot open it. Each copy
    starts in a mount namespace of its own with this folder mounted over /var/tmp: all
    copies share the one lock file, and the machine's /var/tmp and its lock file stay as they
    are, also when a test is killed (a namespace goes with the last process in it). Needs
    root; where it cannot be done, `ready` is false and `reason` says why.
*/
class PrivateVarTmp
{
public:
    PrivateVarTmp()
    {
        const auto path = folder.get().getFullPathName();

        if (folder.get() == juce::File ("/var/tmp") || folder.get().isAChildOf (juce::File ("/var/tmp")))
        {
            reason = "the test's folders lie in /var/tmp, which the copies see replaced";
            return;
        }

        // Open to all with the sticky bit, as /var/tmp is.
        if (::chmod (path.toRawUTF8(), 01777) != 0)
        {
            reason = "couldn't open up " + path + ": " + juce::String (std::strerror (errno));
            return;
        }

        const auto lock = folder / instanceLockFile().getFileName();
        const auto fd = ::open (lock.getFullPathName().toRawUTF8(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        struct stat info;

        if (fd < 0 || ::fchown (fd, 0, 0) != 0 || ::fchmod (fd, 0600) != 0 || ::fstat (fd, &info) != 0)
        {
            reason = "couldn't make " + lock.getFullPathName() + ": " + juce::String (std::strerror (errno));

            if (fd >= 0)
                ::close (fd);

            return;
        }

        ::close (fd);

        // A namespace that cannot be made, or a mount that is refused, shows here: the
        // copies' lock file must be this one.
        const auto probe = runProcess (around ({ "/usr/bin/stat", "-c", "%i", instanceLockFile().getFullPathName().toStdString() }));

        if (probe.exitCode != 0 || probe.out != std::to_string (info.st_ino) + "\n")
        {
            reason = "couldn't give a copy a /var/tmp of its own: " + juce::String (probe.out + probe.err).trim();
            return;
        }

        ready = true;
    }

    /** The command line that runs a command in a mount namespace of its own with this folder
        at /var/tmp (the command starts as root).
    */
    std::vector<std::string> around (std::vector<std::string> command) const
    {
        command.insert (command.begin(), { "/usr/bin/unshare", "--mount", "--propagation", "private", "--", "/bin/sh", "-c",
                                           "/usr/bin/mount --bind \"$0\" /var/tmp && exec \"$@\"",
                                           folder.get().getFullPathName().toStdString() });
        return command;
    }

    bool ready = false;
    juce::String reason;

private:
    TempFolder folder { "ombrix-var-tmp" };

    JUCE_DECLARE_NON_COPYABLE (PrivateVarTmp)
};

/** The inode, owner and mode of the machine's own single-instance lock file, or an empty
    text where there is none.
*/
juce::String machineLockFile()
{
    struct stat info;

    if (::stat (instanceLockFile().getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    return juce::String::formatted ("inode %llu, owner %u:%u, mode %o", (unsigned long long) info.st_ino,
                                    (unsigned) info.st_uid, (unsigned) info.st_gid, (unsigned) (info.st_mode & 07777));
}

/** Writes count files of the given size below folder, of bytes that do not compress, so
    that unpacking them takes a while.
*/
void writeIncompressible (const juce::File& folder, int count, size_t size)
{
    std::mt19937_64 random (27);
    std::vector<std::uint64_t> block (1 << 17);

    for (int i = 0; i < count; ++i)
    {
        const auto file = folder.getChildFile (juce::String::formatted ("blob%02d.bin", i));
        file.getParentDirectory().createDirectory();
        juce::FileOutputStream out (file);
        ASSERT_TRUE (out.openedOk());

        for (size_t written = 0; written < size; written += block.size() * sizeof (std::uint64_t))
        {
            for (auto& word : block)
                word = random();

            ASSERT_TRUE (out.write (block.data(), block.size() * sizeof (std::uint64_t)));
        }
    }
}

class TwoCopies : public InstallerRun
{
protected:
    void SetUp() override
    {
        InstallerRun::SetUp();

        if (::geteuid() != 0)
            GTEST_SKIP() << "running as another user and owning the lock's file need root";

        if (! varTmp.ready)
            GTEST_SKIP() << varTmp.reason;

        // Everything the copies use belongs to the other user, who shares HOME and TMPDIR.
        for (const auto* folder : { &home, &tmp, &work })
            ASSERT_EQ (::chown (folder->get().getFullPathName().toRawUTF8(), otherUser, otherUser), 0);
    }

    /** The command line that runs the installer as the other user, with the test's own
        /var/tmp.
    */
    std::vector<std::string> asOtherUser (std::vector<std::string> arguments) const
    {
        const auto id = std::to_string (otherUser);
        arguments.insert (arguments.begin(), { "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups" });
        return varTmp.around (std::move (arguments));
    }

    ProcessResult install (const juce::File& payload, const juce::File& root) const
    {
        auto variables = environment();
        variables["TMPDIR"] = tmpFolder.getFullPathName().toStdString();
        return runProcess (asOtherUser ({ installerPath(), "--auto", "--payload", payload.getFullPathName().toStdString(),
                                          "--dest-root", root.getFullPathName().toStdString() }),
                           variables, 300.0);
    }

    /** Packs a staging tree into a payload folder below work, readable by the other user. */
    juce::File pack (const juce::File& staging, const juce::String& name)
    {
        const auto folder = work / ("payload-" + name);
        EXPECT_EQ (fixtures::packFolder (staging, folder), "");
        return folder;
    }

    /** The four items' places below a test root, in placing order. */
    std::vector<juce::File> itemsBelow (const juce::File& root) const
    {
        return { underRoot (root, ".vst3/Ombrix.vst3"), underRoot (root, ".lv2/Ombrix.lv2"),
                 underRoot (root, ".local/bin/Ombrix"), underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData") };
    }

    static std::vector<State> statesOf (const std::vector<juce::File>& items)
    {
        std::vector<State> states;

        for (const auto& item : items)
            states.push_back (jobtest::itemState (item));

        return states;
    }

    juce::Array<juce::File> temporaryFolders() const
    {
        return tmpFolder.findChildFiles (juce::File::findDirectories, false, "OmbrixInstall-*");
    }

    /** Two editions packed: the previous one (the small product) installed below `pristine`,
        and the new one, whose data adds 48 files of 4 MiB that do not compress, so that
        unpacking and copying them takes a while; `fresh` is what one copy alone makes of it.
    */
    void prepareEditions()
    {
        const auto previousStaging = work / "staging-previous";
        ASSERT_EQ (fixtures::writeTree (previousStaging, fixtures::smallProduct()), "");
        const auto previousPayload = pack (previousStaging, "previous");

        auto newEntries = fixtures::smallProduct();

        for (auto& entry : newEntries)
            if (entry.kind == fixtures::Entry::Kind::file)
                entry.content += " (new)";

        const auto newStaging = work / "staging-new";
        ASSERT_EQ (fixtures::writeTree (newStaging, newEntries), "");
        writeIncompressible (newStaging.getChildFile ("data/OmbrixData/Big"), 48, 4 << 20);
        newPayload = pack (newStaging, "new");

        const auto reference = work / "reference";
        auto r = install (newPayload, reference);
        ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out << r.err;
        fresh = statesOf (itemsBelow (reference));
        ASSERT_TRUE (reference.deleteRecursively());

        r = install (previousPayload, pristine);
        ASSERT_TRUE (std::regex_match (r.out, installedLine)) << r.out << r.err;
        const auto previous = statesOf (itemsBelow (pristine));

        for (size_t i = 0; i < fresh.size(); ++i)
        {
            ASSERT_FALSE (fresh[i].empty());
            ASSERT_NE (previous[i], fresh[i]);
        }
    }

    struct BothAtOnce
    {
        ProcessResult first, second;
        bool sideBySide = false;   /**< both temporary folders were there at one moment */
    };

    /** Installs the new edition over the previous one below root with two copies: the first
        starts, the second once the first's temporary folder is there.
    */
    BothAtOnce installBothAtOnce (const juce::File& root)
    {
        root.deleteRecursively (false);
        const auto copied = runProcess ({ "/bin/cp", "-a", pristine.getFullPathName().toStdString(),
                                          root.getFullPathName().toStdString() });
        EXPECT_EQ (copied.exitCode, 0) << copied.err;

        BothAtOnce result;
        std::thread firstCopy ([&] { result.first = install (newPayload, root); });
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (60);

        while (temporaryFolders().isEmpty() && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::microseconds (200));

        const auto firstsFolders = temporaryFolders();
        std::atomic<bool> secondEnded { false };
        std::thread secondCopy ([&]
        {
            result.second = install (newPayload, root);
            secondEnded = true;
        });

        while (! secondEnded)
        {
            const auto now = temporaryFolders();
            result.sideBySide = result.sideBySide
                             || (firstsFolders.size() == 1 && now.size() == 2 && now.contains (firstsFolders[0]));
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        }

        firstCopy.join();
        secondCopy.join();
        return result;
    }

    /** True when the copy left an item of root to the other copy, and said so. */
    bool leftAnItemToTheOther (const ProcessResult& copy, const juce::File& root) const
    {
        const std::regex busy ("^FAILED in [0-9]+\\.[0-9] s: Couldn't replace (.*) \\(another install is replacing it\\)\n$");
        std::smatch match;

        if (! std::regex_match (copy.out, match, busy))
            return false;

        for (const auto& item : itemsBelow (root))
            if (match[1] == item.getFullPathName().toStdString())
                return copy.exitCode == 1;

        return false;
    }

    /** What holds after any two copies at once: each said something true, one installed,
        every item is the new edition, whole, and nothing is left behind.
    */
    void expectBothTrueAndEveryItemWhole (const BothAtOnce& both, const juce::File& root) const
    {
        for (const auto* copy : { &both.first, &both.second })
        {
            SCOPED_TRACE (copy == &both.first ? "the first copy" : "the second copy");
            const bool installed = std::regex_match (copy->out, installedLine) && copy->exitCode == 0;
            EXPECT_TRUE (installed || leftAnItemToTheOther (*copy, root)) << copy->out << copy->err;
        }

        EXPECT_TRUE (std::regex_match (both.first.out, installedLine) || std::regex_match (both.second.out, installedLine));
        EXPECT_TRUE (both.sideBySide) << "the two copies did not unpack at the same time";

        EXPECT_EQ (statesOf (itemsBelow (root)), fresh);
        EXPECT_EQ (tmpFolder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

        for (const auto& item : itemsBelow (root))
            EXPECT_FALSE (occupied (itemswap::workFolder (item))) << item.getFullPathName();

        expectMachineLockUntouched();
    }

    /** The machine's lock file, where there is one, is as it was before the test: the
        copies only ever saw the test's own.
    */
    void expectMachineLockUntouched() const
    {
        if (machineLockBefore.isNotEmpty())
        {
            EXPECT_EQ (machineLockFile(), machineLockBefore) << instanceLockFile().getFullPathName();
        }
    }

    juce::File tmpFolder = tmp.get();
    juce::File pristine = work / "pristine";
    juce::File newPayload;
    std::vector<State> fresh;
    const juce::String machineLockBefore = machineLockFile();
    PrivateVarTmp varTmp;

private:
    static bool occupied (const juce::File& path) { return path.exists() || path.isSymbolicLink(); }
};
} // namespace

TEST_F (TwoCopies, ASecondCopyStartedWhileTheFirstUnpacksLeavesItsFoldersAloneAndEveryItemEndsWhole)
{
    prepareEditions();
    const auto root = work / "root";
    const auto both = installBothAtOnce (root);
    expectBothTrueAndEveryItemWhole (both, root);
}

TEST_F (TwoCopies, ACopyThatMeetsTheOtherReplacingAnItemLeavesItToItAndSaysSo)
{
    // The temporary folder lies on a file system of its own, so placing copies each item
    // into its work folder, the 192 MiB of data taking a while; the two copies unpack at
    // about the same pace, so one gets to an item while the other still holds it.
    const MountedTmpfs ram ("1g");

    if (! ram.mounted)
        GTEST_SKIP() << ram.reason;

    tmpFolder = ram / "tmp";
    ASSERT_TRUE (tmpFolder.createDirectory());
    ASSERT_EQ (::chown (tmpFolder.getFullPathName().toRawUTF8(), otherUser, otherUser), 0);

    prepareEditions();
    const auto root = work / "root";
    bool met = false;

    // A run in which the two copies passed each other unseen is repeated.
    for (int attempt = 0; attempt < 8 && ! met; ++attempt)
    {
        SCOPED_TRACE ("attempt " + std::to_string (attempt + 1));
        const auto both = installBothAtOnce (root);
        expectBothTrueAndEveryItemWhole (both, root);
        met = leftAnItemToTheOther (both.first, root) || leftAnItemToTheOther (both.second, root);
    }

    EXPECT_TRUE (met) << "the two copies never met at an item";
}

TEST_F (TwoCopies, AnEmptyTmpdirPutsTheTemporaryFolderInTmp)
{
    // Set but empty, as some launchers leave it; the other user cannot write at the root.
    const auto staging = work / "staging";
    ASSERT_EQ (fixtures::writeTree (staging, fixtures::smallProduct()), "");
    const auto payload = pack (staging, "small");
    const auto root = work / "root";

    const auto r = runProcess (asOtherUser ({ "/usr/bin/env", "TMPDIR=", installerPath(), "--auto", "--payload",
                                              payload.getFullPathName().toStdString(), "--dest-root",
                                              root.getFullPathName().toStdString() }),
                               environment(), 120.0);

    EXPECT_TRUE (std::regex_match (r.out, installedLine)) << r.out << r.err;
    EXPECT_EQ (r.exitCode, 0);
    EXPECT_TRUE (underRoot (root, "Brontaq/PluginData/Brontaq/OmbrixData/empty.txt").existsAsFile());
    expectMachineLockUntouched();
}
