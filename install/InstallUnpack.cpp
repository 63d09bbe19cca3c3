#include "install/InstallJob.h"

#include "install/InstallTempFolder.h"
#include "payload/ZstdReader.h"

namespace
{
const juce::String stoppedText ("Stopped. Nothing was installed.");
const juce::String incompleteText ("The installer's files are incomplete.");

/** What the reader left behind after a failed read: its own text for damage or a refused
    write, else the stream simply ran out.
*/
juce::String readFailure (const payload::ZstdReader& reader)
{
    return reader.error.isNotEmpty() ? reader.error : incompleteText;
}

/** Empties a file that was opened at its end, as a path listed twice is written twice.
    A new file is empty already and is left alone: the framework's truncate forces the file
    to the disk, which would cost a second sync for every file unpacked.
*/
bool startEmpty (juce::FileOutputStream& out)
{
    return out.getPosition() == 0
        || (out.setPosition (0) && out.truncate().wasOk());
}
} // namespace

bool InstallJob::install (const juce::File& tempFolder)
{
    setStatus ("Checking the installer's files", {});

    if (manifest.payloadFile.getSize() < manifest.payloadOffset + manifest.payloadBytes)
        return fail ("The installer's files are incomplete. Please download the installer again.");

    progress = 0.08;

    if (threadShouldExit())
        return fail (stoppedText);

    // Folders of killed runs go; those of runs still going are held by them and stay.
    installtemp::removeStale (tempFolder.getParentDirectory());

    if (! installtemp::create (tempFolder, tempFolderHold))
        return fail ("Couldn't create a temporary folder: " + tempFolder.getFullPathName());

    madeTempFolder = true;

    bytesTotal = 0;

    for (const auto& file : manifest.files)
        bytesTotal += file.size;

    payload::ZstdReader reader (manifest.payloadFile, manifest.payloadOffset, manifest.payloadBytes);

    if (reader.input.failedToOpen())
        return fail ("Couldn't open " + manifest.payloadFile.getFullPathName());

    const auto chosen = [this] (const juce::String& partId)
    {
        for (const auto& target : targets)
            if (target.id == partId)
                return true;

        return false;
    };

    // Skipped bytes count as much as written ones, so the bar moves evenly whatever is chosen.
    const std::function<void (long long)> onPiece = [this] (long long count)
    {
        bytesDone += count;
        progress = (double) bytesDone.load() * 0.72 / (double) juce::jmax (bytesTotal, (juce::int64) 1) + 0.08;
    };

    for (const auto& entry : manifest.files)
    {
        if (threadShouldExit())
            return fail (stoppedText);

        if (! chosen (entry.part))
        {
            if (! reader.read (entry.size, nullptr, onPiece))
                return fail (readFailure (reader));

            continue;
        }

        setStatus ("Unpacking", entry.path);

        const auto destination = tempFolder.getChildFile (entry.path);
        const auto parent = destination.getParentDirectory();

        if (parent.createDirectory().failed())
            return fail ("Couldn't create " + parent.getFullPathName());

        {
            juce::FileOutputStream out (destination, 16384);

            if (out.failedToOpen() || ! startEmpty (out))
                return fail ("Couldn't write " + destination.getFullPathName());

            if (! reader.read (entry.size, &out, onPiece))
                return fail (readFailure (reader));

            // Each file reaches the disk before the next one begins.
            out.flush();

            if (out.getStatus().failed())
                return fail ("Couldn't write " + destination.getFullPathName() + " (disk full?)");
        }

        // The framework's stream ignores a short write of its last buffer, so a disk that
        // fills at a file's end shows only in the size of the closed file.
        if (destination.getSize() != entry.size)
            return fail ("Couldn't write " + destination.getFullPathName() + " (disk full?)");

        if (entry.exec)
            destination.setExecutePermission (true);
    }

    // The stream must end exactly with the last listed file.
    if (reader.outPos != reader.outSize || reader.fill() || reader.error.isNotEmpty())
        return fail ("The installer's files don't match their list.");

    for (const auto& link : manifest.links)
    {
        if (! chosen (link.part))
            continue;

        const auto place = tempFolder.getChildFile (link.path);
        place.getParentDirectory().createDirectory();

        // A link listed before is replaced, even one whose target does not resolve here;
        // a file or folder in its place is never removed for it.
        if (place.isSymbolicLink())
            place.deleteFile();

        if (place.exists() || ! juce::File::createSymbolicLink (place, link.target, true))
            return fail ("Couldn't create the link " + link.path);
    }

    for (const auto& [partId, path] : manifest.dirs)
    {
        if (! chosen (partId))
            continue;

        const auto folder = tempFolder.getChildFile (path);

        if (folder.createDirectory().failed())
            return fail ("Couldn't create " + folder.getFullPathName());
    }

    // From here on the job runs to its end: a stop request would leave parts half placed.
    cancellable = false;
    setStatus ("Installing", {});

    return place (tempFolder);
}
