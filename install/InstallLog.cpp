#include "install/InstallLog.h"

#include "install/PrintableText.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace installlog
{

juce::File file()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".cache")
        .getChildFile ("Ombrix Installer.log");
}

juce::String dateText (juce::Time time)
{
    return time.toString (true, true, true, false);
}

void append (const juce::File& logFile, const juce::String& text)
{
    logFile.getParentDirectory().createDirectory();

    // One entry is one line of visible characters: a line break or an escape sequence inside
    // it (a path or the version from the installer file may hold one) is written as an
    // escape, so that no text can add a line of its own, a false "done" say, or change what
    // a terminal shows of the log.
    juce::MemoryOutputStream line;
    line.writeText (printable::oneLine (text) + "\n", false, false, "\r\n");

    // A symbolic link at the log's place is not followed: the line is lost rather than
    // appended to whatever file the link names.
    const int fd = ::open (logFile.getFullPathName().toRawUTF8(),
                           O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644);

    if (fd < 0)
        return;

    auto* data = static_cast<const char*> (line.getData());
    auto left = line.getDataSize();

    while (left > 0)
    {
        const auto written = ::write (fd, data, left);

        if (written < 0 && errno == EINTR)
            continue;

        if (written <= 0)
            break;

        data += written;
        left -= (size_t) written;
    }

    ::close (fd);
}

} // namespace installlog
