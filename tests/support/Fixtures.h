#pragma once

#include "tests/support/TempFolder.h"
#include "tools/Packer.h"

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** Builders of real payloads for the tests: staging trees written from small tables, packed
    by the packer into payload folders or installer files, and raw zstd frames for payloads
    that the packer would never make.

    A typical test:

        TempFolder temp;
        ASSERT_EQ (fixtures::writeTree (temp / "staging", fixtures::smallProduct()), "");
        ASSERT_EQ (fixtures::packInstaller (temp / "staging", temp / "installer"), "");
        payload::Manifest manifest;
        ASSERT_EQ (payload::loadEmbedded (temp / "installer", manifest), "");

    Every function that can fail returns the empty text on success, else the failure.
*/
namespace fixtures
{

/** One entry of a staging tree, its path relative to the tree's root with forward slashes
    ("data/OmbrixData/Presets/a.txt"); missing parent folders are created.
*/
struct Entry
{
    enum class Kind { file, folder, link };

    Kind kind = Kind::file;
    std::string path;
    std::string content;   /**< a file's bytes, or a link's target text */
    bool exec = false;     /**< files: mode 0755 instead of 0644 */
};

/** A file with the given bytes, executable or not. */
Entry file (const std::string& path, const std::string& content, bool exec = false);
/** A folder (left empty unless other entries lie inside it). */
Entry folder (const std::string& path);
/** A symbolic link holding the target text as it stands. */
Entry link (const std::string& path, const std::string& target);

/** Writes the entries below root, creating root when missing. */
std::string writeTree (const juce::File& root, const std::vector<Entry>& entries);

/** A small four-part product staging tree: vst3 (a bundle with an executable library and a
    small text file), lv2 (an executable library and two text files), app (one executable
    file) and data (nested folders, names with blanks, an executable script, an empty file
    and an empty folder). Eleven files, about 5 KB.
*/
std::vector<Entry> smallProduct();

/** Options for tests: level 3 and a fixed creation time, so packing is quick and the
    manifest's text depends on the tree alone.
*/
packer::Options quickOptions();

/** Packs a staging folder into a payload folder ("manifest.json" and "payload.zst"). */
std::string packFolder (const juce::File& staging, const juce::File& outFolder,
                        const packer::Options& options = quickOptions());

/** Packs a staging folder into an installer file. The executable part defaults to the
    installer built with the tests (installerPath()); any file will do for loader tests.
*/
std::string packInstaller (const juce::File& staging, const juce::File& outFile,
                           const juce::File& executable = {},
                           const packer::Options& options = quickOptions());

/** A product packed both ways in a fresh temporary folder (deleted with the object):
    temp/staging (the tree), temp/payload (a payload folder) and temp/installer (an
    installer file whose image is the installer built with the tests). `error` is empty when
    all three were made.

        fixtures::PackedProduct product;
        ASSERT_EQ (product.error, "");
        payload::Manifest manifest;
        ASSERT_EQ (payload::load (product.payloadFolder, manifest), "");
*/
struct PackedProduct
{
    explicit PackedProduct (const std::vector<Entry>& tree = smallProduct(),
                            const packer::Options& options = quickOptions());

    TempFolder temp;
    juce::File staging, payloadFolder, installer;
    std::string error;
};

/** One zstd frame of the given bytes, made by libzstd: a content checksum, the content
    size left out (as the packer does), at the given level.
*/
std::string zstdFrame (const std::string& bytes, int level = 3);

/** Decodes every frame of the given compressed bytes; sets ok to false on damage or a
    truncated frame (what was decoded up to there is returned).
*/
std::string zstdDecode (const std::string& compressed, bool& ok);

/** A file's whole contents as bytes (empty when it can't be read). */
std::string readBytes (const juce::File& file);

/** Replaces a file's contents with the given bytes, creating its folder when missing. */
bool writeBytes (const juce::File& file, const std::string& bytes);

/** Writes an installer file from raw pieces: image, manifest text and compressed stream,
    followed by a trailer that points at the two. For manifests and streams that the packer
    would not write; use packer::trailer to build odd trailers by hand.
*/
bool writeContainer (const juce::File& outFile, const std::string& image,
                     const std::string& manifest, const std::string& stream);

} // namespace fixtures
