#include "install/FolderHold.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace
{
bool sameEntry (const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}
} // namespace

FolderHold::FolderHold (const juce::File& folder)
    : FolderHold (AT_FDCWD, folder.getFullPathName().toRawUTF8())
{
}

FolderHold::FolderHold (int parentFd, const char* name)
{
    fd = ::openat (parentFd, name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);

    if (fd < 0)
    {
        current = (errno == ENOENT || errno == ENOTDIR || errno == ELOOP) ? State::none : State::unopenable;
        return;
    }

    const auto found = take (parentFd, name);

    if (found != State::held)
        release();

    current = found;
}

FolderHold::State FolderHold::take (int parentFd, const char* name) const
{
    int locked;

    do
        locked = ::flock (fd, LOCK_EX | LOCK_NB);
    while (locked != 0 && errno == EINTR);

    if (locked != 0)
        return errno == EWOULDBLOCK ? State::heldElsewhere : State::unsupported;

    // Between the open and the lock, the folder may have been deleted by the process that
    // held it, and another made at its name: the hold counts only for the folder there now.
    struct stat mine, there;

    if (::fstat (fd, &mine) != 0 || ::fstatat (parentFd, name, &there, AT_SYMLINK_NOFOLLOW) != 0)
        return State::none;

    return sameEntry (mine, there) ? State::held : State::heldElsewhere;
}

FolderHold::FolderHold (FolderHold&& other) noexcept
    : fd (std::exchange (other.fd, -1)),
      current (std::exchange (other.current, State::none))
{
}

FolderHold& FolderHold::operator= (FolderHold&& other) noexcept
{
    if (this != &other)
    {
        release();
        fd = std::exchange (other.fd, -1);
        current = std::exchange (other.current, State::none);
    }

    return *this;
}

FolderHold::~FolderHold()
{
    release();
}

void FolderHold::release()
{
    // Closing the only descriptor of the open folder ends the lock.
    if (fd >= 0)
        ::close (fd);

    fd = -1;
    current = State::none;
}
