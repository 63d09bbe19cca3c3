#pragma once

#include "tests/support/Process.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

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

/** A silent exit with code 0: what a copy of the installer does while another holds the lock. */
inline bool endedSilently (const ProcessResult& r)
{
    return r.exitCode == 0 && r.out.empty() && r.err.empty();
}

/** Runs a command that starts the installer (as runProcess does) once no copy holds the
    lock. A copy started elsewhere on the machine between that check and the start makes
    ours end at once, so the run is repeated while `runAgain` holds for its result, up to
    `runs` runs in all. A lock that stays taken for two minutes fails the test.
*/
inline ProcessResult runWhenLockIsFree (const std::vector<std::string>& argv,
                                        const std::map<std::string, std::string>& environment,
                                        double timeoutSeconds = 120.0,
                                        const std::string& workingFolder = {},
                                        const std::function<bool (const ProcessResult&)>& runAgain = endedSilently,
                                        int runs = 5)
{
    ProcessResult result;

    for (int run = 0; run < runs; ++run)
    {
        if (! waitForFreeInstanceLock (120.0))
        {
            ADD_FAILURE() << "another installer held the lock for two minutes";
            break;
        }

        result = runProcess (argv, environment, timeoutSeconds, workingFolder);

        if (! runAgain || ! runAgain (result))
            break;

        juce::Thread::sleep (200);
    }

    return result;
}
