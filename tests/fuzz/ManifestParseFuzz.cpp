// Feeds arbitrary bytes to the manifest reader as UTF-8 text.
#include "payload/ManifestReader.h"
#include "tests/fuzz/Containment.h"

#include <cstddef>
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // The same conversion the container loader makes: UTF-8 as it stands, with a zero
    // behind the bytes so that a cut multi-byte sequence cannot be read past.
    juce::MemoryBlock bytes (data, size);
    bytes.append ("", 1);
    auto* start = static_cast<const char*> (bytes.getData());
    juce::String text (juce::CharPointer_UTF8 (start), juce::CharPointer_UTF8 (start + size));

    payload::Manifest manifest;
    auto failure = payload::parse (text, manifest);

    // A manifest that was accepted lists at least one part and one file, and nothing it
    // lists leads outside the folder it is joined to or the item it belongs to.
    if (failure.isEmpty() && (manifest.parts.empty() || manifest.files.empty() || ! containment::keepsInside (manifest)))
        __builtin_trap();

    return 0;
}
