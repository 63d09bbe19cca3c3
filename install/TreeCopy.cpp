#include "install/TreeCopy.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

namespace treecopy
{
namespace
{
/** A file descriptor closed by its owner. */
struct Descriptor
{
    explicit Descriptor (int handle) : fd (handle) {}
    ~Descriptor() { close(); }

    /** Closes now; false when the system reports a failure (a write it could not finish). */
    bool close()
    {
        const bool ok = fd < 0 || ::close (fd) == 0;
        fd = -1;
        return ok;
    }

    Descriptor (const Descriptor&) = delete;
    Descriptor& operator= (const Descriptor&) = delete;

    int fd;
};

bool writeAll (int fd, const char* data, ssize_t count)
{
    while (count > 0)
    {
        const auto written = ::write (fd, data, (size_t) count);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            return false;

        data += written;
        count -= written;
    }

    return true;
}

bool copyFile (const char* source, const char* dest, mode_t mode)
{
    Descriptor in (::open (source, O_RDONLY | O_CLOEXEC));
    struct stat sourceInfo;

    if (in.fd < 0 || ::fstat (in.fd, &sourceInfo) != 0)
        return false;

    // Made without group or other write bits until the copy is complete, then given the
    // source's exact bits, whatever the file-creation mask says.
    Descriptor out (::open (dest, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR));

    if (out.fd < 0)
        return false;

    std::vector<char> buffer (1 << 17);

    for (;;)
    {
        const auto got = ::read (in.fd, buffer.data(), buffer.size());

        if (got < 0 && errno == EINTR)
            continue;

        if (got < 0)
            return false;

        if (got == 0)
            break;

        if (! writeAll (out.fd, buffer.data(), got))
            return false;
    }

    if (::fchmod (out.fd, mode & 07777) != 0 || ::fsync (out.fd) != 0 || ! out.close())
        return false;

    // Whatever the calls above said, a copy counts only when the closed file on the disk is
    // as long as its source: a disk that fills up must never pass a cut-short file.
    struct stat copied;
    return ::lstat (dest, &copied) == 0 && copied.st_size == sourceInfo.st_size;
}

bool copyLink (const char* source, const char* dest)
{
    std::vector<char> target (4096);

    for (;;)
    {
        const auto length = ::readlink (source, target.data(), target.size());

        if (length < 0)
            return false;

        if ((size_t) length < target.size())
        {
            target[(size_t) length] = 0;
            break;
        }

        target.resize (target.size() * 2);
    }

    return ::symlink (target.data(), dest) == 0;
}

/** The names in a folder, "." and ".." left out. */
bool listNames (const juce::String& folderPath, std::vector<juce::String>& names)
{
    auto* folder = ::opendir (folderPath.toRawUTF8());

    if (folder == nullptr)
        return false;

    while (auto* entry = ::readdir (folder))
    {
        const juce::String name (juce::CharPointer_UTF8 (entry->d_name));

        if (name != "." && name != "..")
            names.push_back (name);
    }

    ::closedir (folder);
    return true;
}

bool copyEntry (const juce::String& source, const juce::String& dest);

bool copyFolder (const juce::String& source, const juce::String& dest, mode_t mode)
{
    // The folder stays writable for us while it is filled; its own bits come last.
    if (::mkdir (dest.toRawUTF8(), S_IRWXU) != 0)
        return false;

    std::vector<juce::String> names;

    if (! listNames (source, names))
        return false;

    for (const auto& name : names)
        if (! copyEntry (source + "/" + name, dest + "/" + name))
            return false;

    return ::chmod (dest.toRawUTF8(), mode & 07777) == 0;
}

bool copyEntry (const juce::String& source, const juce::String& dest)
{
    struct stat info;

    if (::lstat (source.toRawUTF8(), &info) != 0)
        return false;

    if (S_ISLNK (info.st_mode))
        return copyLink (source.toRawUTF8(), dest.toRawUTF8());

    if (S_ISDIR (info.st_mode))
        return copyFolder (source, dest, info.st_mode);

    if (S_ISREG (info.st_mode))
        return copyFile (source.toRawUTF8(), dest.toRawUTF8(), info.st_mode);

    return false;
}

/** Removes what the copy made at path, without following links. Folders are opened up
    for us before they are emptied, since the copy may have given them read-only bits.
*/
void removeEntry (const juce::String& path)
{
    struct stat info;

    if (::lstat (path.toRawUTF8(), &info) != 0)
        return;

    if (! S_ISDIR (info.st_mode))
    {
        ::unlink (path.toRawUTF8());
        return;
    }

    ::chmod (path.toRawUTF8(), S_IRWXU);
    std::vector<juce::String> names;
    listNames (path, names);

    for (const auto& name : names)
        removeEntry (path + "/" + name);

    ::rmdir (path.toRawUTF8());
}
} // namespace

bool copy (const juce::File& source, const juce::File& dest)
{
    struct stat existing;

    // Something already at dest is not the copy's to replace, nor to remove on failure.
    if (::lstat (dest.getFullPathName().toRawUTF8(), &existing) == 0)
        return false;

    if (copyEntry (source.getFullPathName(), dest.getFullPathName()))
        return true;

    removeEntry (dest.getFullPathName());
    return false;
}

} // namespace treecopy
