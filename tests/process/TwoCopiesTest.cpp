// Two copies of the installer running at once for one user. The framework's single-instance
// lock lets them both run when this user cannot open its file, as after a run as root: then
// each copy must leave the other's folders alone, say something true and leave every item
// whole. Also the place of the temporary folder when TMPDIR is set but empty.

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

#include <sys/stat.h>
#include <unistd.h>

namespace
{
using State = std::map<juce::String, juce::String>;

/** The user that both copies run as: not root, and not the owner of the lock's file. */
constexpr uid_t otherUser = 65534;

const std::regex installedLine ("^installed in [0-9]+\\.[0-9] s\n$");

/** Gives the single-instance lock's file to root with mode 0600, so that another user
    cannot open it, and puts its owner and mode back afterwards (a file that was missing is
    left as the framework makes it: root's, mode 0644).
*/
class LockFileOfRoot
{
public:
    LockFileOfRoot()
    {
        const auto path = instanceLockFile().getFullPathName();
        struct stat info;
        existed = ::stat (path.toRawUTF8(), &info) == 0;

        if (existed)
        {
            owner = info.st_uid;
            group = info.st_gid;
            mode = info.st_mode & 07777;
        }
        else
        {
            const auto fd = ::open (path.toRawUTF8(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);

            if (fd >= 0)
                ::close (fd);
        }

        done = ::chown (path.toRawUTF8(), 0, 0) == 0 && ::chmod (path.toRawUTF8(), 0600) == 0;
    }

    ~LockFileOfRoot()
    {
        const auto path = instanceLockFile().getFullPathName();

        if (::chown (path.toRawUTF8(), owner, group) != 0 || ::chmod (path.toRawUTF8(), mode) != 0)
            ADD_FAILURE() << "could not put back the owner and mode of " << path;
    }

    LockFileOfRoot (const LockFileOfRoot&) = delete;
    LockFileOfRoot& operator= (const LockFileOfRoot&) = delete;

    bool done = false;

private:
    bool existed = false;
    uid_t owner = 0;
    gid_t group = 0;
    mode_t mode = 0644;
};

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

        // Everything the copies use belongs to the other user, who shares HOME and TMPDIR.
        for (const auto* folder : { &home, &tmp, &work })
            ASSERT_EQ (::chown (folder->get().getFullPathName().toRawUTF8(), otherUser, otherUser), 0);

        lockFile = std::make_unique<LockFileOfRoot>();
        ASSERT_TRUE (lockFile->done) << "could not give the lock's file to root";
    }

    void TearDown() override { lockFile.reset(); }

    /** The command line that runs the installer as the other user. */
    static std::vector<std::string> asOtherUser (std::vector<std::string> arguments)
    {
        const auto id = std::to_string (otherUser);
        arguments.insert (arguments.begin(), { "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups" });
        return arguments;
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
    }

    juce::File tmpFolder = tmp.get();
    juce::File pristine = work / "pristine";
    juce::File newPayload;
    std::vector<State> fresh;
    std::unique_ptr<LockFileOfRoot> lockFile;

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
}
