#pragma once

// Helpers shared by the install job's tests: a sandbox for HOME and TMPDIR, trees of real
// files, and a snapshot of a tree to compare an install with what was packed.

#include "install/InstallJob.h"
#include "install/Plan.h"
#include "tests/support/FileAttribute.h"
#include "tests/support/Fixtures.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <map>
#include <memory>
#include <string>

namespace jobtest
{

/** Points HOME and TMPDIR at fresh folders for the object's life, so that the job's log
    and temporary folder land where a test can see them. tmp can be put elsewhere (another
    file system) by passing a base folder for it.
*/
class Sandbox
{
public:
    explicit Sandbox (const juce::File& tmpBase = {})
        : home (root / "home"),
          tmp (tmpBase == juce::File() ? root / "tmp"
                                       : tmpBase.getNonexistentChildFile ("ombrix-test-tmp", {}, false))
    {
        home.createDirectory();
        tmp.createDirectory();
    }

    ~Sandbox() { tmp.deleteRecursively (false); }

    juce::File logFile() const { return home.getChildFile (".cache/Ombrix Installer.log"); }

    /** The log's lines; each must end with CR LF (a line without one fails the test). */
    juce::StringArray logLines() const
    {
        juce::StringArray lines;
        auto text = logFile().loadFileAsString();

        while (text.isNotEmpty())
        {
            const auto end = text.indexOf ("\r\n");
            EXPECT_GE (end, 0) << "a log line without CR LF: " << text;

            if (end < 0)
                break;

            EXPECT_FALSE (text.substring (0, end).containsAnyOf ("\r\n"));
            lines.add (text.substring (0, end));
            text = text.substring (end + 2);
        }

        return lines;
    }

    /** Entries left in TMPDIR: the job must never leave its temporary folder behind. */
    int tmpEntries() const { return tmp.getNumberOfChildFiles (juce::File::findFilesAndDirectories, "*"); }

    TempFolder root { "ombrix-job-test" };
    juce::File home, tmp;

private:
    ScopedVariable homeVariable { "HOME", home.getFullPathName() };
    ScopedVariable tmpVariable { "TMPDIR", tmp.getFullPathName() };
};

/** Writes a file with its folders; exec adds execute permission for everyone. */
inline void writeFile (const juce::File& file, const juce::String& content, bool exec = false)
{
    file.getParentDirectory().createDirectory();
    ASSERT_TRUE (file.replaceWithText (content, false, false, nullptr));

    if (exec)
    {
        ASSERT_TRUE (file.setExecutePermission (true));
    }
}

/** A list of texts, to compare with the log's lines. */
inline juce::StringArray lines (std::initializer_list<juce::String> items)
{
    juce::StringArray result;

    for (const auto& item : items)
        result.add (item);

    return result;
}

inline void makeLink (const juce::File& link, const juce::String& target)
{
    link.getParentDirectory().createDirectory();
    ASSERT_TRUE (juce::File::createSymbolicLink (link, target, false));
}

/** FNV-1a over the bytes: enough to tell two contents apart in a test. */
inline juce::String fingerprint (const juce::MemoryBlock& data)
{
    juce::uint64 hash = 14695981039346656037ull;

    for (size_t i = 0; i < data.getSize(); ++i)
        hash = (hash ^ (juce::uint8) data[i]) * 1099511628211ull;

    return juce::String ((juce::int64) data.getSize()) + " bytes " + juce::String::toHexString ((juce::int64) hash);
}

/** Every entry below folder by relative path, described without following links:
    "dir", "link -> target", or "file 755 <content>" (the content in full; test trees are small,
    large files are described by size and a hash).
*/
inline std::map<juce::String, juce::String> snapshot (const juce::File& folder)
{
    std::map<juce::String, juce::String> entries;

    std::function<void (const juce::File&)> visit = [&] (const juce::File& dir)
    {
        for (const auto& child : dir.findChildFiles (juce::File::findFilesAndDirectories, false, "*",
                                                     juce::File::FollowSymlinks::no))
        {
            const auto relative = child.getRelativePathFrom (folder);
            struct stat info;

            if (::lstat (child.getFullPathName().toRawUTF8(), &info) != 0)
            {
                entries[relative] = "unreadable";
            }
            else if (S_ISLNK (info.st_mode))
            {
                entries[relative] = "link -> " + child.getNativeLinkedTarget();
            }
            else if (S_ISDIR (info.st_mode))
            {
                entries[relative] = "dir";
                visit (child);
            }
            else
            {
                juce::MemoryBlock content;
                child.loadFileAsData (content);
                entries[relative] = juce::String::formatted ("file %03o ", (unsigned) (info.st_mode & 0777))
                                  + (content.getSize() <= 256 ? content.toString() : fingerprint (content));
            }
        }
    };

    visit (folder);
    return entries;
}

/** A staging tree packed by the packer into a stream file, with the manifest that lists it:
    the packer's own scan and compressor, at a quick level.
*/
struct Packed
{
    payload::Manifest manifest;
    juce::String error;   /**< empty when packing worked */
};

inline Packed pack (const juce::File& staging, const juce::File& streamFile)
{
    Packed result;
    packer::Contents contents;

    if (auto failure = packer::scanStaging (staging.getFullPathName().toStdString(), contents); ! failure.empty())
        return { {}, failure };

    long long compressed = 0;
    streamFile.getParentDirectory().createDirectory();

    if (auto failure = packer::compressFiles (contents, streamFile.getFullPathName().toStdString(), 3, compressed); ! failure.empty())
        return { {}, failure };

    auto& m = result.manifest;
    m.product = "Ombrix";
    m.version = "1.0.0";
    m.platform = "linux";
    m.payloadFile = streamFile;
    m.payloadOffset = 0;
    m.payloadBytes = compressed;
    m.uncompressedBytes = contents.uncompressed();

    for (const auto& part : contents.parts)
        m.parts.push_back ({ part.id, part.item, part.bytes });

    for (const auto& file : contents.files)
        m.files.push_back ({ file.part, file.path, file.size, file.exec });

    for (const auto& dir : contents.dirs)
        m.dirs.emplace_back (dir.part, dir.path);

    for (const auto& link : contents.links)
        m.links.push_back ({ link.part, link.path, link.target });

    return result;
}

/** Waits until a started job has finished, for at most the given seconds. */
inline bool waitUntilFinished (const InstallJob& job, double seconds = 60.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (! job.finished)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (2);
    }

    return true;
}

/** Starts a job's thread and waits until it has finished; false on a timeout. */
inline bool runToEnd (InstallJob& job)
{
    job.startThread();
    return waitUntilFinished (job);
}

/** A product staged and packed in a sandbox, with targets made as the job's owners make
    them: the Linux plan's folders (below the sandbox's HOME) and the manifest's items.
*/
struct PackedProduct
{
    explicit PackedProduct (const std::vector<fixtures::Entry>& entries = fixtures::smallProduct())
    {
        EXPECT_EQ (fixtures::writeTree (staging, entries), "");
        auto packed = pack (staging, stream);
        EXPECT_EQ (packed.error, "");
        manifest = packed.manifest;
    }

    std::vector<InstallJob::Target> targets (const juce::StringArray& ids) const
    {
        std::vector<InstallJob::Target> chosen;

        for (const auto& row : plan::parts (plan::Os::Linux))
            for (const auto& part : manifest.parts)
                if (part.id == row.id && ids.contains (row.id))
                    chosen.push_back ({ row.id, part.item, juce::File (row.folder), row.admin });

        return chosen;
    }

    /** A job for the chosen parts, below the given test root (none: the real places). */
    std::unique_ptr<InstallJob> job (const juce::StringArray& ids, juce::File root = {}) const
    {
        return std::make_unique<InstallJob> (manifest, targets (ids), oldData(), root);
    }

    static juce::File oldData() { return juce::File ("~/Brontaq/PluginData/Brontaq/TarselData"); }

    Sandbox sandbox;
    juce::File staging = sandbox.root / "staging";
    juce::File stream = sandbox.root / "payload/payload.zst";
    juce::File destRoot = sandbox.root / "dest";
    payload::Manifest manifest;
};

/** The permission bits of whatever is at the path, links not followed; 0 when nothing is. */
inline unsigned modeOf (const juce::File& path)
{
    struct stat info;
    return ::lstat (path.getFullPathName().toRawUTF8(), &info) == 0 ? (unsigned) (info.st_mode & 07777) : 0u;
}

/** What fills a 3 MiB tmpfs (mounted with MountedTmpfs) up to its last 4 KiB block. */
constexpr size_t allButOneBlockOf3MiB = 3141632;

/** count bytes of a pattern that is not a run of one byte. */
inline std::string patternBytes (size_t count)
{
    std::string bytes (count, 0);

    for (size_t i = 0; i < count; ++i)
        bytes[i] = (char) (i * 131 / 7);

    return bytes;
}

} // namespace jobtest

namespace jobtest
{

/** What an install left at a destination, to compare with the older or the new item: the
    snapshot of a folder item, or a single entry for a file or link (keyed by "."), or an
    empty map when nothing is there.
*/
inline std::map<juce::String, juce::String> itemState (const juce::File& item)
{
    struct stat info;

    if (::lstat (item.getFullPathName().toRawUTF8(), &info) != 0)
        return {};

    if (S_ISDIR (info.st_mode))
    {
        auto entries = snapshot (item);
        entries["."] = juce::String::formatted ("dir %03o", (unsigned) (info.st_mode & 0777));
        return entries;
    }

    auto entries = snapshot (item.getParentDirectory());
    return { { ".", entries[item.getFileName()] } };
}

} // namespace jobtest
