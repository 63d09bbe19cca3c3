#pragma once

#include <juce_core/juce_core.h>

/** Waits until no copy of the installer holds its single-instance lock, up to the timeout.

    The lock is machine-wide ("/var/tmp/juceAppLock_Ombrix Installer"), so an installer that
    another build or another person runs makes a new one exit at once with code 0 and no
    output. Process tests call this just before they start the installer; they cannot hold
    the lock themselves, since the child must take it. Returns false when it stayed taken.
*/
inline bool waitForInstallerLock (double timeoutSeconds = 120.0)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + timeoutSeconds * 1000.0;

    for (;;)
    {
        {
            juce::InterProcessLock lock ("juceAppLock_Ombrix Installer");

            if (lock.enter (0))
            {
                lock.exit();
                return true;
            }
        }

        if (juce::Time::getMillisecondCounterHiRes() >= end)
            return false;

        juce::Thread::sleep (100);
    }
}
