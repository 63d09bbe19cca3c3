#include "install/InstallTempFolder.h"

#include "install/TreeDelete.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>
#include <vector>

namespace installtemp
{
namespace
{
const juce::String prefix ("OmbrixInstall-");

juce::File systemFolder()
{
    // An empty or relative TMPDIR counts as unset, so that the folder is never made at the
    // file system's root or below wherever the installer happened to be started.
    const auto* variable = std::getenv ("TMPDIR");

    if (variable == nullptr || variable[0] != '/')
        return juce::File ("/tmp");

    return juce::File (juce::String (juce::CharPointer_UTF8 (variable)));
}
} // namespace

juce::File newFolder()
{
    const auto number = (juce::uint64) juce::Random::getSystemRandom().nextInt64();
    return systemFolder().getChildFile (prefix + juce::String::toHexString (number));
}

bool isFolderName (const juce::String& name)
{
    if (! name.startsWith (prefix))
        return false;

    const auto digits = name.substring (prefix.length());

    return digits.length() >= 1 && digits.length() <= 16
        && digits.containsOnly ("0123456789abcdef")
        && (digits == "0" || ! digits.startsWithChar ('0'));
}

bool create (const juce::File& folder, FolderHold& hold)
{
    if (folder.getParentDirectory().createDirectory().failed())
        return false;

    const auto* path = folder.getFullPathName().toRawUTF8();

    // Another run's cleanup may take the new folder for a killed run's in the moment between
    // its making and the hold, and delete it: then it is made again under its name.
    for (int attempt = 0; attempt < 100; ++attempt)
    {
        if (::mkdir (path, S_IRWXU) != 0)
        {
            // Anything at the name at first is not this run's; later it is the folder that
            // such a cleanup is still deleting.
            if (attempt == 0 || errno != EEXIST)
                return false;

            juce::Thread::sleep (1);
            continue;
        }

        hold = FolderHold (folder);

        // Where the file system takes no lock, no cleanup can take the folder either.
        if (hold.held() || hold.state() == FolderHold::State::unsupported)
            return true;
    }

    return false;
}

int removeStale (const juce::File& parent)
{
    auto* folder = ::opendir (parent.getFullPathName().toRawUTF8());

    if (folder == nullptr)
        return 0;

    // Every step below goes through the descriptor of the folder read here, so a link put
    // in place of parent meanwhile is not followed anywhere else.
    const int parentFd = ::dirfd (folder);
    std::vector<std::string> stale;

    while (auto* entry = ::readdir (folder))
    {
        struct stat info;

        if (isFolderName (juce::String (juce::CharPointer_UTF8 (entry->d_name)))
            && ::fstatat (parentFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0
            && S_ISDIR (info.st_mode)
            && info.st_uid == ::geteuid())
            stale.emplace_back (entry->d_name);
    }

    int removed = 0;

    for (const auto& name : stale)
    {
        // A live run holds its folder until it is deleted: only one held here is a leftover.
        const FolderHold hold (parentFd, name.c_str());

        if (hold.held() && treedelete::removeAt (parentFd, name.c_str()) == treedelete::Outcome::gone)
            ++removed;
    }

    ::closedir (folder);
    return removed;
}

} // namespace installtemp
