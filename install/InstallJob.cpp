#include "install/InstallJob.h"

#include "install/InstallLog.h"
#include "install/InstallTempFolder.h"
#include "install/TreeDelete.h"

InstallJob::InstallJob (const payload::Manifest& manifestToInstall, std::vector<Target> chosen,
                        juce::File oldData, juce::File testRoot)
    : juce::Thread ("Install"),
      manifest (manifestToInstall),
      targets (std::move (chosen)),
      oldDataFolder (std::move (oldData)),
      destRoot (std::move (testRoot))
{
    if (destRoot == juce::File())
        return;

    for (auto& target : targets)
        target.folder = under (target.folder);

    if (oldDataFolder != juce::File())
        oldDataFolder = under (oldDataFolder);
}

InstallJob::~InstallJob()
{
    // No time limit: the job stops at its next stop point or, once placing has begun,
    // runs to its end. Ending it by force could leave a part half moved into place.
    stopThread (-1);
}

juce::File InstallJob::under (const juce::File& folder) const
{
    return destRoot.getChildFile (folder.getFullPathName().trimCharactersAtStart ("/\\"));
}

void InstallJob::log (const juce::String& text)
{
    installlog::append (installlog::file(), text);
}

void InstallJob::setStatus (const juce::String& newStatus, const juce::String& newDetail)
{
    const juce::ScopedLock sl (lock);
    status = newStatus;
    detail = newDetail;
}

bool InstallJob::fail (const juce::String& text)
{
    const juce::ScopedLock sl (lock);
    error = text;
    return false;
}

void InstallJob::run()
{
    log ("Ombrix installer " + manifest.version + " - " + installlog::dateText (juce::Time::getCurrentTime()));

    const auto tempFolder = installtemp::newFolder();

    const bool ok = install (tempFolder);

    // Whatever already stood at the folder's name (the name was taken) is not the job's.
    if (madeTempFolder)
        treedelete::remove (tempFolder);

    // Held until now, so that another run's cleanup never took it for a killed run's.
    tempFolderHold.release();

    if (ok)
    {
        log ("done");
    }
    else
    {
        juce::String failure;
        {
            const juce::ScopedLock sl (lock);
            failure = error;
        }
        log ("FAILED: " + failure);
    }

    // The owner reads succeeded only after it has seen finished.
    succeeded = ok;
    finished = true;
}
