#pragma once

#include "tests/support/TempFolder.h"

#include <sys/mount.h>

#include <string>

/** A small tmpfs of a given size in MiB, mounted on a fresh temporary folder for the
    object's lifetime. Needs root; mounted() says whether it worked.
*/
class ScopedTmpfs
{
public:
    explicit ScopedTmpfs (int mebibytes)
    {
        const auto options = "size=" + std::to_string (mebibytes) + "m,mode=0755";
        isMounted = ::mount ("tmpfs", folder.get().getFullPathName().toRawUTF8(), "tmpfs", 0, options.c_str()) == 0;
    }

    ~ScopedTmpfs()
    {
        if (isMounted)
            ::umount2 (folder.get().getFullPathName().toRawUTF8(), MNT_DETACH);
    }

    bool mounted() const { return isMounted; }
    juce::File get() const { return folder.get(); }

    ScopedTmpfs (const ScopedTmpfs&) = delete;
    ScopedTmpfs& operator= (const ScopedTmpfs&) = delete;

private:
    TempFolder folder;
    bool isMounted = false;
};
