#pragma once

#include "install/FolderHold.h"
#include "payload/Manifest.h"

#include <atomic>
#include <vector>

/** The real install: a background thread that unpacks the chosen parts into a temporary
    folder, moves each into its destination, removes the older edition's data folder and
    appends what it did to the install log.

    The owner (the wizard, or the unattended install) starts the thread once, reads the
    published state below and deletes the job. The job never touches a component.
*/
class InstallJob : public juce::Thread
{
public:
    /** One chosen part. */
    struct Target
    {
        juce::String id;
        juce::String item;
        juce::File folder;   /**< absolute; moved below the test root by the constructor */
        bool admin = false;  /**< carried along, never acted upon */
    };

    /** Copies the manifest, takes the targets and moves every destination and the older
        data folder below destRoot when it is not the empty juce::File. Starts nothing.
    */
    InstallJob (const payload::Manifest& manifest, std::vector<Target> targets,
                juce::File oldDataFolder, juce::File destRoot);

    /** Asks the thread to stop and waits until it has ended. The job stops at its next
        stop point or runs to its end, which is bounded; it is never ended by force, since
        a forced end while placing would leave parts half moved.
    */
    ~InstallJob() override;

    void run() override;

    /** The folder's place below the test root. */
    juce::File under (const juce::File& folder) const;

    /** Appends one line, ended by CR LF, to "~/.cache/Ombrix Installer.log". */
    void log (const juce::String& text);

    /** Unpacks into the temporary folder, then places the parts. Job thread only. */
    bool install (const juce::File& tempFolder);

    /** Moves each part into place, data last. Job thread only. */
    bool place (const juce::File& tempFolder);

    //==============================================================================
    // Published state. The atomics are read without the lock; status, detail and error
    // are assigned and copied under `lock`. error is stored before succeeded, and
    // succeeded before finished, so an owner that has seen finished reads the result.
    std::atomic<double> progress { 0.0 };
    std::atomic<bool> finished { false };
    std::atomic<bool> succeeded { false };
    std::atomic<bool> cancellable { true };

    payload::Manifest manifest;
    std::vector<Target> targets;
    juce::File oldDataFolder;
    juce::File destRoot;

    juce::CriticalSection lock;
    juce::String status;
    juce::String detail;
    juce::String error;

    std::atomic<juce::int64> bytesDone { 0 };
    juce::int64 bytesTotal = 1;

private:
    /** Assigns status and detail together under `lock`. */
    void setStatus (const juce::String& newStatus, const juce::String& newDetail);
    /** Stores the failure's text under `lock`; always false, for `return fail (...)`. */
    bool fail (const juce::String& text);
    /** Moves one target's item from the temporary folder into its destination. */
    bool placeTarget (const Target& target, const juce::File& tempFolder);

    /** Set once install has made the temporary folder: only then is it the job's to delete. */
    bool madeTempFolder = false;
    /** The job's hold on its temporary folder, from its making until it is deleted. */
    FolderHold tempFolderHold;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallJob)
};
