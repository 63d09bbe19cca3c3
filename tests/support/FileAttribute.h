#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace jobtest
{

/** Sets the immutable attribute on a file or folder for the object's life, so that it can be
    neither deleted nor renamed (nor a folder's entries changed), even by root; or, given
    FS_APPEND_FL, the append-only attribute, which likewise keeps it and a folder's entries.
    The attribute is cleared through the descriptor opened here, so it is found again
    wherever the entry has been moved in the meantime. `held` is false where the file system
    or this process's rights do not allow it, and `reason` then says which: a test passes its
    row over with that text.
*/
class Immutable
{
public:
    explicit Immutable (const juce::File& path, int attribute = FS_IMMUTABLE_FL)
        : fd (::open (path.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW)),
          flag (attribute)
    {
        if (fd < 0)
            reason = "couldn't open " + path.getFullPathName() + ": " + juce::String (std::strerror (errno));
        else
            held = setFlag (true);
    }

    ~Immutable()
    {
        if (held)
            setFlag (false);

        if (fd >= 0)
            ::close (fd);
    }

    Immutable (const Immutable&) = delete;
    Immutable& operator= (const Immutable&) = delete;

    bool held = false;
    juce::String reason;   /**< why the attribute is not held; empty when it is */

private:
    /** Whether this process has the capability that setting either attribute takes, which
        root lacks in a container that drops it.
    */
    static bool mayChangeTheAttribute()
    {
        __user_cap_header_struct header { _LINUX_CAPABILITY_VERSION_3, 0 };
        __user_cap_data_struct data[2] {};

        if (::syscall (SYS_capget, &header, data) != 0)
            return false;

        return (data[CAP_TO_INDEX (CAP_LINUX_IMMUTABLE)].effective & CAP_TO_MASK (CAP_LINUX_IMMUTABLE)) != 0;
    }

    /** The file system that holds the entry, by name where it is a common one. */
    juce::String fileSystem() const
    {
        struct statfs info;

        if (::fstatfs (fd, &info) != 0)
            return "the file system here";

        switch (info.f_type)
        {
            case TMPFS_MAGIC:           return "the file system here (tmpfs)";
            case OVERLAYFS_SUPER_MAGIC: return "the file system here (overlay)";
            case BTRFS_SUPER_MAGIC:     return "the file system here (btrfs)";
            case XFS_SUPER_MAGIC:       return "the file system here (xfs)";
            case EXT4_SUPER_MAGIC:      return "the file system here (ext4)";
            default:                    return "the file system here (type 0x" + juce::String::toHexString ((juce::int64) info.f_type) + ")";
        }
    }

    bool setFlag (bool on)
    {
        const juce::String name (flag == FS_APPEND_FL ? "append-only" : "immutable");
        int flags = 0;

        if (::ioctl (fd, FS_IOC_GETFLAGS, &flags) != 0)
        {
            reason = fileSystem() + " takes no file attributes (" + juce::String (std::strerror (errno)) + "); ext4 does";
            return false;
        }

        flags = on ? (flags | flag) : (flags & ~flag);

        if (::ioctl (fd, FS_IOC_SETFLAGS, &flags) == 0)
            return true;

        const int error = errno;

        if (error == EPERM && ! mayChangeTheAttribute())
            reason = "setting the " + name + " attribute needs the capability CAP_LINUX_IMMUTABLE, which this process lacks"
                     + (::geteuid() == 0 ? " (root without it)" : " (not root)");
        else
            reason = fileSystem() + " refuses the " + name + " attribute (" + juce::String (std::strerror (error)) + "); ext4 takes it";

        return false;
    }

    int fd;
    int flag;
};

} // namespace jobtest
