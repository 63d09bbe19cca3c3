#pragma once

#include "tests/support/BackgroundProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <unistd.h>

/** Another process holding a folder as a live install does: the system's flock tool takes an
    exclusive flock on the folder and keeps it, in the one process, while it waits. kill ends
    it with SIGKILL, as a killed install ends, which lets the hold go. `held` is false when
    the hold was not seen taken within ten seconds (no flock tool, or the folder is held
    already).
*/
class HeldElsewhere
{
public:
    explicit HeldElsewhere (const juce::File& folder)
        : holder (std::make_unique<BackgroundProcess> (std::vector<std::string> {
              "/usr/bin/flock", "--no-fork", folder.getFullPathName().toStdString(), "/bin/sleep", "600" }))
    {
        for (int i = 0; i < 1000 && ! held && holder->running(); ++i)
        {
            held = heldByAnother (folder);

            if (! held)
                juce::Thread::sleep (10);
        }
    }

    /** Ends the holder at once, as SIGKILL ends an install, and waits until it has gone. */
    void kill()
    {
        if (holder == nullptr)
            return;

        ::kill (-holder->pid(), SIGKILL);

        while (holder->running())
            juce::Thread::sleep (1);

        holder.reset();
    }

    bool held = false;

private:
    /** Whether another open of the folder holds an exclusive flock on it. A look that finds it
        free takes the lock for a moment; the flock tool, waiting for it, then takes it next.
    */
    static bool heldByAnother (const juce::File& folder)
    {
        const int fd = ::open (folder.getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);

        if (fd < 0)
            return false;

        const bool taken = ::flock (fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
        ::close (fd);
        return taken;
    }

    std::unique_ptr<BackgroundProcess> holder;

    JUCE_DECLARE_NON_COPYABLE (HeldElsewhere)
};
