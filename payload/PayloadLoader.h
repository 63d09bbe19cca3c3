#pragma once

#include "payload/Manifest.h"

namespace payload
{

/** The magic that starts the 40-byte trailer at the end of an installer file. */
constexpr const char* trailerMagic = "OMBRXPAY";
constexpr int trailerSize = 40;
/** The trailer is searched for in this many bytes at the end of the file. */
constexpr juce::int64 trailerWindow = 524288;

/** Reads the container at the end of the given installer file.
    Returns the empty text on success, else the failure text. A trailer that gives a
    manifest longer than longestManifest (ManifestLimits.h) fails its check like any other
    number that does not fit, before anything is read.

    Memory running out in the loaders' own steps refuses the load with "not enough memory
    to read the manifest" (this holds for every loader here): reading the manifest's bytes
    and making their text, the checks before parsing, and the records and path checks after
    it allocate in ways that throw std::bad_alloc, which is caught. The framework's JSON
    parser is not among them: the framework's arrays that it fills do not throw when they
    cannot grow, so when the system has less memory than parsing a manifest within the
    bounds may take (some hundreds of MB at most), parsing may end the program instead (a
    crash or an abort).
*/
juce::String loadEmbedded (const juce::File& installer, Manifest& manifest);

/** Reads a payload folder: "manifest.json" beside the stream file it names. Each must be a
    regular file (or a link to one); anything else there counts as missing. A manifest.json
    longer than longestManifest, by its size or by what it reads (no more than one byte
    past that is read), is no format 1 manifest; one whose size is 0 is not read at all.
*/
juce::String load (const juce::File& folder, Manifest& manifest);

/** The default order of sources: the folder given (alone) when the text is not empty,
    else the running program's own trailer, else a payload folder beside the program.
    When every source fails, the text is the own trailer's refusal if the program carries
    a trailer, else the last attempt's.
*/
juce::String loadDefault (const juce::String& payloadFolder, Manifest& manifest);

} // namespace payload
