#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <string>

/** Folders nested deeper than any whole path the system takes (PATH_MAX), made one level at
    a time through folder descriptors, since no path reaches their lower levels.
*/
namespace deeptree
{

/** Makes `levels` nested folders named `segment` inside folder (made when missing), with
    a file "bottom.txt" in the lowest one and a file "level-N.txt" in every hundredth. The
    whole path of the bottom file is about levels * (segment's length + 1) characters longer
    than folder's. False when something could not be made.
*/
inline bool make (const juce::File& folder, int levels, const std::string& segment)
{
    if (! folder.createDirectory().wasOk())
        return false;

    int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    bool ok = fd >= 0;

    const auto writeFile = [] (int at, const std::string& name)
    {
        const int file = ::openat (at, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        const bool written = file >= 0 && ::write (file, name.data(), name.size()) == (ssize_t) name.size();

        if (file >= 0)
            ::close (file);

        return written;
    };

    for (int level = 1; ok && level <= levels; ++level)
    {
        const int below = ::mkdirat (fd, segment.c_str(), 0755) == 0
                            ? ::openat (fd, segment.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC)
                            : -1;
        ::close (fd);
        fd = below;
        ok = fd >= 0 && (level % 100 != 0 || writeFile (fd, "level-" + std::to_string (level) + ".txt"));
    }

    ok = ok && writeFile (fd, "bottom.txt");

    if (fd >= 0)
        ::close (fd);

    return ok;
}

/** Enough levels of `segment` to take a path below folder past PATH_MAX. */
inline int levelsPastPathMax (const juce::File& folder, const std::string& segment)
{
    return (PATH_MAX - folder.getFullPathName().length()) / (int) (segment.size() + 1) + 2;
}

} // namespace deeptree
