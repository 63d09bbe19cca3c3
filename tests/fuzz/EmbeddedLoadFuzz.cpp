// Writes arbitrary bytes to a file and loads it as an installer file with a trailer.
#include "payload/PayloadLoader.h"
#include "tests/fuzz/Containment.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
/** The file that every input is written to, deleted when the fuzzer ends. */
struct InstallerFile
{
    juce::File file = juce::File::getSpecialLocation (juce::File::tempDirectory)
                          .getNonexistentChildFile ("ombrix-fuzz-installer-" + juce::String (getpid()), {}, false);
    ~InstallerFile() { file.deleteFile(); }
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    static InstallerFile installer;
    auto& file = installer.file;
    auto fd = open (file.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0)
        abort();
    for (size_t written = 0; written < size;)
    {
        auto n = write (fd, data + written, size - written);
        if (n <= 0)
            abort();
        written += (size_t) n;
    }
    close (fd);

    payload::Manifest manifest;
    auto failure = payload::loadEmbedded (file, manifest);

    // An accepted container points at a stream that lies inside the file, and its manifest
    // keeps everything it lists inside its folder and items.
    if (failure.isEmpty()
        && (manifest.payloadFile != file || manifest.payloadOffset < 0 || manifest.payloadBytes < 1
            || manifest.payloadOffset + manifest.payloadBytes > (juce::int64) size
            || ! containment::keepsInside (manifest)))
        __builtin_trap();

    return 0;
}
