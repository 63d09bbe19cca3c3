#include "app/InstallerApp.h"

#include "install/InstallJob.h"
#include "install/PrintableText.h"

#include <cstdio>

bool InstallerApp::autoInstall()
{
    if (! manifestLoaded || destRoot == juce::File())
    {
        // Why the payload could not be used. The reason may quote the installer file (a path
        // it lists), so it is printed as one line of visible characters.
        if (! manifestLoaded && loadFailure.isNotEmpty())
            std::printf ("%s\n", printable::oneLine (loadFailure).toRawUTF8());

        std::fputs ("--auto needs a payload and --dest-root\n", stdout);
        std::fflush (stdout);
        return false;
    }

    // Every row of the plan that the manifest provides, in plan order, to its default
    // folder; manifest parts the plan lacks are left out (the job decodes and drops them).
    std::vector<InstallJob::Target> targets;

    for (const auto& row : plan::parts (os))
    {
        for (const auto& part : manifest.parts)
        {
            if (part.id == row.id)
            {
                targets.push_back ({ row.id, part.item, juce::File (row.folder), row.admin });
                break;
            }
        }
    }

    InstallJob job (manifest, targets, juce::File (plan::olderDataFolder), destRoot);

    // The message thread only polls: no message loop runs yet, so nothing else is served.
    const auto start = juce::Time::getMillisecondCounterHiRes();
    job.startThread();

    while (! job.finished)
        juce::Thread::sleep (20);

    // The job stores succeeded before finished, and its error before succeeded.
    const bool ok = job.succeeded;
    const auto seconds = (juce::Time::getMillisecondCounterHiRes() - start) / 1000.0;

    juce::String suffix;

    if (! ok)
    {
        const juce::ScopedLock copying (job.lock);
        suffix = ": " + printable::oneLine (job.error);
    }

    std::printf ("%s in %.1f s%s\n", ok ? "installed" : "FAILED", seconds, suffix.toRawUTF8());
    std::fflush (stdout);
    return ok;
}
