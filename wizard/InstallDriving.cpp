#include "wizard/InstallerComponent.h"
#include "wizard/WizardFrame.h"

#include <algorithm>

// Install and the 30 Hz tick that follows it: the real install runs on the job's thread and
// is polled here; without a manifest a list of simulated lines is played at a fixed speed and
// nothing is written. Message thread only.

namespace
{
    constexpr int ticksPerSecond = 30;

    /** 70 MiB per second at 30 ticks per second; not scaled by the time that really passed. */
    constexpr double simulatedBytesPerTick = 70.0 * 1024.0 * 1024.0 / 30.0;

    /** A simulated line is complete when its done bytes come this close to its weight. */
    constexpr double lineTolerance = 0.000001;

    constexpr double MiB = 1024.0 * 1024.0;
}

void InstallerComponent::startInstall()
{
    if (manifest != nullptr)
    {
        startRealInstall();
        return;
    }

    jobs.clear();
    jobs.push_back ({ "Checking the installer's files", 20.0 * MiB });

    if (std::any_of (parts.begin(), parts.end(), [] (const plan::Part& p) { return p.selected && p.admin; }))
        jobs.push_back ({ "Waiting for permission to write to system folders", 8.0 * MiB });

    // Looked for at its own place on this machine, whatever the layout or the test root.
    if (juce::File (plan::olderDataFolder).isDirectory())
        jobs.push_back ({ "Removing the older TarselData folder", 15.0 * MiB });

    for (const auto& part : parts)
    {
        if (! part.selected)
            continue;

        const auto paths = plan::mockFiles (part);
        const auto share = (double) part.bytes / (double) paths.size();

        for (const auto& path : paths)
            jobs.push_back ({ "Copying " + path + "  ->  " + part.folder, share });
    }

    jobs.push_back ({ "Clearing the download quarantine flag", 6.0 * MiB });
    jobs.push_back ({ "Registering the uninstaller", 4.0 * MiB });

    totalBytes = 0.0;

    for (const auto& line : jobs)
        totalBytes += line.bytes;

    doneBytes = 0.0;
    jobIndex = 0;
    jobDoneBytes = 0.0;

    go (Step::installing);
    startTimerHz (ticksPerSecond);
}

void InstallerComponent::startRealInstall()
{
    std::vector<InstallJob::Target> targets;

    for (const auto& part : parts)
        if (part.selected)
            targets.push_back ({ part.id, part.item, juce::File (part.folder), part.admin });

    error.clear();

    // The new job is stored before the one held before (normally none) is deleted.
    job = std::make_unique<InstallJob> (*manifest, std::move (targets), juce::File (plan::olderDataFolder), destRoot);

    go (Step::installing);
    job->startThread();
    startTimerHz (ticksPerSecond);
}

void InstallerComponent::timerCallback()
{
    if (job != nullptr)
    {
        pollJob();
        return;
    }

    // A fresh budget every tick: nothing carries over, and what the last line leaves is lost.
    auto budget = simulatedBytesPerTick;

    while (jobIndex < jobs.size())
    {
        const auto weight = jobs[jobIndex].bytes;
        const auto take = juce::jmin (budget, weight - jobDoneBytes);

        jobDoneBytes += take;
        doneBytes += take;
        budget -= take;

        if (jobDoneBytes >= weight - lineTolerance)
        {
            ++jobIndex;
            jobDoneBytes = 0.0;
        }

        if (budget <= 0.0)
            break;
    }

    if (jobIndex < jobs.size())
    {
        repaint (WizardFrame::contentWell (getLocalBounds()));
        return;
    }

    // The last line is done: the step change repaints, not a page with every line done.
    stopTimer();
    go (Step::done);
}

void InstallerComponent::pollJob()
{
    cancelButton.setEnabled (job->cancellable.load());

    if (! job->finished.load())
    {
        repaint (WizardFrame::contentWell (getLocalBounds()));
        return;
    }

    stopTimer();

    // The job stores its error, then succeeded, then finished: both are final by now.
    const bool ok = job->succeeded.load();
    juce::String failure;

    {
        const juce::ScopedLock sl (job->lock);
        failure = job->error;
    }

    // Its thread has set finished as its last step, so this waits only for it to end.
    job.reset();

    if (ok)
    {
        go (Step::done);
        return;
    }

    go (Step::ready);
    error = failure;
    repaint();
}
