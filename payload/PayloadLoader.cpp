#include "payload/PayloadLoader.h"

#include "payload/ManifestReader.h"

#include <cstring>
#include <limits>

#include <sys/stat.h>

namespace payload
{
namespace
{
const char* const incompleteText = "The installer's files are incomplete. Please download the installer again.";

/** The four numbers that follow the magic, in the trailer's order. */
struct Trailer
{
    juce::int64 manifestOffset, manifestLength, payloadOffset, payloadLength;

    /** The trailer's pieces lie in order inside a file of the given length. Written so that
        no sum can overflow, whatever numbers a damaged trailer holds.
    */
    bool fits (juce::int64 fileLength) const
    {
        return manifestOffset >= 0
            && manifestLength >= 1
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
    juce::MemoryBlock bytes;
    in.setPosition (trailer.manifestOffset);
    in.readIntoMemoryBlock (bytes, trailer.manifestLength);

    // Taken as UTF-8 as it stands. The terminating zero keeps the decoder inside the block
    // when the last byte starts a multi-byte sequence.
    auto size = bytes.getSize();
    bytes.append ("", 1);
    auto* start = static_cast<const char*> (bytes.getData());
    return juce::String (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + size));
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
    juce::HeapBlock<char> window ((size_t) windowSize + 1);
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
} // namespace

juce::String loadEmbedded (const juce::File& installer, Manifest& manifest)
{
    bool trailerFound = false;
    return loadEmbedded (installer, manifest, trailerFound);
}

juce::String load (const juce::File& folder, Manifest& manifest)
{
    auto manifestFile = folder.getChildFile ("manifest.json");

    if (! isRegularFile (manifestFile))
        return "no manifest.json in " + folder.getFullPathName();

    auto text = manifestFile.loadFileAsString();
    auto failure = parse (text, manifest);

    if (failure.isNotEmpty())
        return failure;

    // The text already read is parsed again, so the payload's name comes from the same
    // manifest that was just accepted.
    auto payloadName = juce::JSON::parse (text).getProperty ("payload", {}).getProperty ("file", {}).toString();
    manifest.payloadFile = folder.getChildFile (payloadName);
    manifest.payloadOffset = 0;

    if (! isRegularFile (manifest.payloadFile))
        return "the payload is missing: " + manifest.payloadFile.getFullPathName();

    if (manifest.payloadFile.getSize() != manifest.payloadBytes)
        return incompleteText;

    return {};
}

juce::String loadDefault (const juce::String& payloadFolder, Manifest& manifest)
{
    if (payloadFolder.isNotEmpty())
        return load (juce::File::getCurrentWorkingDirectory().getChildFile (payloadFolder), manifest);

    // The embedded attempt fills a manifest of its own, so that a failure halfway leaves the
    // caller's one untouched for the folder beside the program.
    Manifest embedded;
    bool trailerFound = false;
    auto embeddedFailure = loadEmbedded (juce::File::getSpecialLocation (juce::File::currentExecutableFile),
                                         embedded, trailerFound);

    if (embeddedFailure.isEmpty())
    {
        manifest = embedded;
        return {};
    }

    auto folderFailure = load (juce::File::getSpecialLocation (juce::File::currentApplicationFile).getParentDirectory(), manifest);

    // A program that carries a payload of its own was meant to install it: when that payload
    // was refused, the refusal says more than the folder tried after it.
    return folderFailure.isNotEmpty() && trailerFound ? embeddedFailure : folderFailure;
}

} // namespace payload
