#pragma once

#include "tests/support/BackgroundProcess.h"
#include "tests/support/TempFolder.h"

#include <juce_core/juce_core.h>

#include <memory>

#include <signal.h>

/** Another process holding a folder as a live install does: the system's flock tool takes an
    exclusive flock on the folder and keeps it, in the one process, while it waits. kill ends it with SIGKILL,
    as a killed install ends, which lets the hold go. `held` is false when the tool did not
    take the hold within ten seconds (no flock tool, or the folder is held already).
*/
class HeldElsewhere
{
public:
    explicit HeldElsewhere (const juce::File& folder)
    {
        const auto ready = mark / "held";
        holder = std::make_unique<BackgroundProcess> (std::vector<std::string> {
            "/usr/bin/flock", "--nonblock", "--no-fork", folder.getFullPathName().toStdString(),
            "/bin/sh", "-c", "touch \"$0\" && exec sleep 600", ready.getFullPathName().toStdString() });

        for (int i = 0; i < 1000 && ! held; ++i)
        {
            held = ready.existsAsFile();

            if (! held && ! holder->running())
                break;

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
    TempFolder mark { "ombrix-held" };
    std::unique_ptr<BackgroundProcess> holder;

    JUCE_DECLARE_NON_COPYABLE (HeldElsewhere)
};
