#pragma once

#include "tests/support/TempFolder.h"

#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

/** A small tmpfs mounted on a fresh folder for the object's life: a file system that a test
    can fill to the last block. Mounting needs root; where it cannot be done, `mounted` is
    false and `reason` says why, for the test's skip message.

        MountedTmpfs small ("3m");
        if (! small.mounted)
            GTEST_SKIP() << small.reason;
*/
class MountedTmpfs
{
public:
    /** size: as the mount option takes it ("3m", "64k"). */
    explicit MountedTmpfs (const juce::String& size)
    {
        if (::geteuid() != 0)
        {
            reason = "mounting a small tmpfs needs root";
            return;
        }

        const auto options = "size=" + size + ",mode=0755";

        if (::mount ("tmpfs", point.get().getFullPathName().toRawUTF8(), "tmpfs", MS_NOSUID | MS_NODEV,
                     options.toRawUTF8()) != 0)
        {
            reason = "couldn't mount a tmpfs: " + juce::String (std::strerror (errno));
            return;
        }

        mounted = true;
    }

    /** Unmounted at once even while something below is still open, so that the mount
        point can go with its TempFolder.
    */
    ~MountedTmpfs()
    {
        if (mounted)
            ::umount2 (point.get().getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    const juce::File& get() const { return point.get(); }
    juce::File operator/ (const juce::String& relative) const { return point / relative; }

    /** Bytes still free on the mounted file system. */
    juce::int64 freeBytes() const { return point.get().getBytesFreeOnVolume(); }

    bool mounted = false;
    juce::String reason;

private:
    TempFolder point { "ombrix-tmpfs" };

    JUCE_DECLARE_NON_COPYABLE (MountedTmpfs)
};
