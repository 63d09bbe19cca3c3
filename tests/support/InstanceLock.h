#pragma once

#include <juce_core/juce_core.h>

#include <fcntl.h>
#include <unistd.h>

/** The file of the installer's single-instance lock, where the framework keeps it. */
inline juce::File instanceLockFile()
{
    juce::File folder ("/var/tmp");

    if (! folder.isDirectory())
        folder = juce::File ("/tmp");

    return folder.getChildFile ("juceAppLock_Ombrix Installer");
}

/** The id of the process that holds the installer's single-instance lock, or 0 when it is
    free. Only looks: nothing is locked. Never call it while this process holds the lock
    itself, since closing any descriptor of the file would release that lock.
*/
inline pid_t instanceLockHolder()
{
    const auto fd = open (instanceLockFile().getFullPathName().toRawUTF8(), O_RDONLY);

    if (fd < 0)
        return 0;

    struct flock query {};
    query.l_type = F_WRLCK;
    query.l_whence = SEEK_SET;

    pid_t holder = 0;

    if (fcntl (fd, F_GETLK, &query) == 0 && query.l_type != F_UNLCK)
        holder = query.l_pid;

    close (fd);
    return holder;
}

/** Waits up to the given time until no installer holds the lock (a copy started by another
    suite may still be ending); returns whether it is free.
*/
inline bool waitForFreeInstanceLock (double seconds = 30.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + seconds * 1000.0;

    while (instanceLockHolder() != 0)
    {
        if (juce::Time::getMillisecondCounterHiRes() > end)
            return false;

        juce::Thread::sleep (50);
    }

    return true;
}
