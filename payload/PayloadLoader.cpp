#include "payload/PayloadLoader.h"

#include "payload/ManifestLimits.h"
#include "payload/ManifestReader.h"

#include <cstring>
#include <limits>
#include <new>
#include <utility>

#include <sys/stat.h>

namespace payload
{
namespace
{
const char* const incompleteText = "The installer's files are incomplete. Please download the installer again.";
const char* const noMemoryText = "not enough memory to read the manifest";

/** The four numbers that follow the magic, in the trailer's order. */
struct Trailer
{
    juce::int64 manifestOffset, manifestLength, payloadOffset, payloadLength;

    /** The trailer's pieces lie in order inside a file of the given length, and the
        manifest is no longer than the loaders read. Written so that no sum can overflow,
        whatever numbers a damaged trailer holds.
    */
    bool fits (juce::int64 fileLength) const
    {
        return manifestOffset >= 0
            && manifestLength >= 1
            && manifestLength <= longestManifest
            && manifestOffset <= std::numeric_limits<juce::int64>::max() - manifestLength
            && payloadOffset >= manifestOffset + manifestLength
            && payloadLength >= 1
            && payloadLength <= fileLength - payloadOffset;
    }
};

/** Searches the window backwards; the magic nearest the end whose 40 bytes all lie in it wins. */
const char* findTrailer (const char* window, int size)
{
    for (int i = size - trailerSize; i >= 0; --i)
        if (std::memcmp (window + i, trailerMagic, 8) == 0)
            return window + i;

    return nullptr;
}

juce::String readManifestText (juce::FileInputStream& in, const Trailer& trailer)
{
    // Taken as UTF-8 as it stands. The zero behind the bytes keeps the decoder inside the
    // block when the last byte starts a multi-byte sequence.
    juce::MemoryBlock bytes ((size_t) trailer.manifestLength + 1, true);
    in.setPosition (trailer.manifestOffset);
    auto size = juce::jmax (0, in.read (bytes.getData(), (int) trailer.manifestLength));
    auto* start = static_cast<const char*> (bytes.getData());
    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + size));
}

/** Reads a payload folder's manifest.json as the framework reads a text file (honouring a
    UTF-8 or UTF-16 byte-order mark), but never more than one byte past the longest
    manifest: a file may read on long past the size it gives (a link to a file of the
    system's that makes up its contents as it is read). False when the file is longer than
    that; a file that cannot be opened, or whose size is 0, reads as the empty text without
    being read: such a file of the system's may also wait for ever to give its next byte.
*/
bool readManifestFile (const juce::File& file, juce::String& text)
{
    const auto size = file.getSize();

    if (size > longestManifest)
        return false;

    if (size == 0)
        return true;

    juce::FileInputStream in (file);

    if (! in.openedOk())
        return true;

    juce::MemoryBlock bytes;
    in.readIntoMemoryBlock (bytes, (ssize_t) longestManifest + 1);

    if ((juce::int64) bytes.getSize() > longestManifest)
        return false;

    text = juce::String::createStringFromData (bytes.getData(), (int) bytes.getSize());
    return true;
}

/** A regular file, or a link to one. A folder's manifest or stream file that is a pipe
    would never open, or one that is a device never end, when read: it counts as missing.
*/
bool isRegularFile (const juce::File& file)
{
    struct stat info;
    return ::stat (file.getFullPathName().toRawUTF8(), &info) == 0 && S_ISREG (info.st_mode);
}

/** loadEmbedded, also telling whether a trailer was found at all (whatever came of it). */
juce::String loadEmbedded (const juce::File& installer, Manifest& manifest, bool& trailerFound)
{
    trailerFound = false;
    juce::FileInputStream in (installer);

    if (! in.openedOk())
        return "can't read " + installer.getFullPathName();

    auto fileLength = in.getTotalLength();
    auto windowSize = juce::jmin (fileLength, trailerWindow);
    juce::HeapBlock<char, true> window ((size_t) windowSize + 1);
    in.setPosition (fileLength - windowSize);
    auto got = in.read (window, (int) windowSize);

    auto* found = got >= trailerSize ? findTrailer (window, got) : nullptr;

    if (found == nullptr)
        return "no payload in " + installer.getFileName();

    trailerFound = true;

    Trailer trailer { (juce::int64) juce::ByteOrder::littleEndianInt64 (found + 8),
                      (juce::int64) juce::ByteOrder::littleEndianInt64 (found + 16),
                      (juce::int64) juce::ByteOrder::littleEndianInt64 (found + 24),
                      (juce::int64) juce::ByteOrder::littleEndianInt64 (found + 32) };

    if (! trailer.fits (fileLength))
        return incompleteText;

    auto failure = parse (readManifestText (in, trailer), manifest);

    if (failure.isNotEmpty())
        return failure;

    if (trailer.payloadLength != manifest.payloadBytes)
        return incompleteText;

    manifest.payloadFile = installer;
    manifest.payloadOffset = trailer.payloadOffset;
    return {};
}

/** load, where an allocation may fail. */
juce::String loadFolder (const juce::File& folder, Manifest& manifest)
{
    auto manifestFile = folder.getChildFile ("manifest.json");

    if (! isRegularFile (manifestFile))
        return "no manifest.json in " + folder.getFullPathName();

    juce::String text;

    if (! readManifestFile (manifestFile, text))
        return notFormatOneText;

    juce::String payloadName;
    auto failure = parse (text, manifest, payloadName);

    if (failure.isNotEmpty())
        return failure;

    manifest.payloadFile = folder.getChildFile (payloadName);
    manifest.payloadOffset = 0;

    if (! isRegularFile (manifest.payloadFile))
        return "the payload is missing: " + manifest.payloadFile.getFullPathName();

    if (manifest.payloadFile.getSize() != manifest.payloadBytes)
        return incompleteText;

    return {};
}

/** The result of a load, or a refusal when memory ran out on the way: however much memory
    a manifest takes is bounded, but the system may still have less to give.
*/
template <typename Load>
juce::String refusingWhenOutOfMemory (Load&& load)
{
    try
    {
        return load();
    }
    catch (const std::bad_alloc&)
    {
        return noMemoryText;
    }
}
} // namespace

juce::String loadEmbedded (const juce::File& installer, Manifest& manifest)
{
    bool trailerFound = false;
    return refusingWhenOutOfMemory ([&] { return loadEmbedded (installer, manifest, trailerFound); });
}

juce::String load (const juce::File& folder, Manifest& manifest)
{
    return refusingWhenOutOfMemory ([&] { return loadFolder (folder, manifest); });
}

juce::String loadDefault (const juce::String& payloadFolder, Manifest& manifest)
{
    if (payloadFolder.isNotEmpty())
        return load (juce::File::getCurrentWorkingDirectory().getChildFile (payloadFolder), manifest);

    // The embedded attempt fills a manifest of its own, so that a failure halfway leaves the
    // caller's one untouched for the folder beside the program.
    Manifest embedded;
    bool trailerFound = false;
    auto embeddedFailure = refusingWhenOutOfMemory ([&]
    {
        return loadEmbedded (juce::File::getSpecialLocation (juce::File::currentExecutableFile), embedded, trailerFound);
    });

    if (embeddedFailure.isEmpty())
    {
        manifest = std::move (embedded);
        return {};
    }

    auto folderFailure = load (juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory(), manifest);

    // A program that carries a payload of its own was meant to install it: when that payload
    // was refused, the refusal says more than the folder tried after it.
    return folderFailure.isNotEmpty() && trailerFound ? embeddedFailure : folderFailure;
}

} // namespace payload
