#pragma once

#include "tools/ManifestWriter.h"
#include "tools/Staging.h"

#include <filesystem>
#include <string>

/** The packer: turns a staging folder (one subfolder per part id, each holding that part's
    item) into a payload folder or an installer file.

    Every function returns the empty text on success, else a description of the failure;
    none throws. Output is written beside its final place first and renamed into place, so
    a failed run never leaves a half-written file under the final name. A manifest longer
    than the installer reads (payload::longestManifest) is refused, and no output file is
    written.
*/
namespace packer
{

/** The manifest's texts and the compressor's level. */
struct Options
{
    std::string product = "Ombrix";
    std::string version = "1.0.0";
    std::string platform = "linux";
    std::string created;   /**< empty: the current time in UTC */
    int level = 9;         /**< zstd compression level */
};

/** Bytes of the trailer that ends an installer file. */
constexpr int trailerSize = 40;
/** The window log of the stream's frame: a 128 MiB window. */
constexpr int windowLog = 27;

/** The 40-byte trailer: "OMBRXPAY", then four little-endian signed 64-bit numbers. */
std::string trailer (long long manifestOffset, long long manifestLength,
                     long long payloadOffset, long long payloadLength);

/** Compresses every listed file's bytes, in list order, into one zstd frame written to
    outFile: window log 27, a content checksum, no content size, no dictionary id. The files
    are streamed through the compressor, never held whole. Sets compressedBytes to the
    frame's length.
*/
std::string compressFiles (const Contents& contents, const std::filesystem::path& outFile,
                           int level, long long& compressedBytes);

/** Writes an installer file: the executable's bytes, the manifest text, the stream file's
    bytes and the trailer that points at the two, with the execute permission set.
*/
std::string writeContainer (const std::filesystem::path& executable, const std::string& manifest,
                            const std::filesystem::path& stream, const std::filesystem::path& outFile);

/** The manifest fields for the given contents, options and stream length. */
ManifestFields fieldsFor (const Contents& contents, const Options& options, long long payloadBytes);

/** Makes a payload folder: "manifest.json" beside "payload.zst" (the folder is created
    when missing; other files in it are left alone).
*/
std::string packFolder (const std::filesystem::path& staging, const std::filesystem::path& outFolder,
                        const Options& options);

/** Makes an installer file: the executable with the manifest, the stream and the trailer
    appended.
*/
std::string packInstaller (const std::filesystem::path& staging, const std::filesystem::path& executable,
                           const std::filesystem::path& outFile, const Options& options);

} // namespace packer
