/*
 * Writes small file trees to disk and packs them into a payload folder and an installer through
 * packer. It also offers zstd and raw byte helpers for building or taking apart packed output by
 * hand. PackedProduct chains writeTree, packFolder and packInstaller under one temporary folder
 * and keeps the first error. Most steps report failure as error text that is empty on success.
 */
#include "tests/support/Fixtures.h"

#include "tests/support/Process.h"

#include <zstd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <system_error>

namespace fs = std::filesystem;

namespace fixtures
{
namespace
{
fs::path pathOf (const juce::File& file)
{
    return fs::path (file.getFullPathName().toStdString());
}
} // namespace

Entry file (const std::string& path, const std::string& content, bool exec)
{
    return { Entry::Kind::file, path, content, exec };
}

Entry folder (const std::string& path)
{
    return { Entry::Kind::folder, path, {}, false };
}

Entry link (const std::string& path, const std::string& target)
{
    return { Entry::Kind::link, path, target, false };
}

// Creates root, then each entry in the given order, and stops at the first failure, returning its
// message.
std::string writeTree (const juce::File& root, const std::vector<Entry>& entries)
{
    auto base = pathOf (root);
    std::error_code ec;
    fs::create_directories (base, ec);
    if (ec)
        return "couldn't create " + base.string() + ": " + ec.message();

    for (auto& entry : entries)
    {
        // By std::filesystem rules, an absolute entry.path replaces base instead of being joined
        // under it.
        auto place = base / entry.path;
        if (entry.kind == Entry::Kind::folder)
        {
            fs::create_directories (place, ec);
            if (ec)
                return "couldn't create " + place.string() + ": " + ec.message();
            continue;
        }

        // Files and links get their parent folders made here, so a table needs no separate folder
        // rows for them.
        fs::create_directories (place.parent_path(), ec);
        if (ec)
            return "couldn't create " + place.parent_path().string() + ": " + ec.message();

        if (entry.kind == Entry::Kind::link)
        {
            // The link stores content as its target text without resolving it, so it may point
            // outside the tree or at nothing.
            fs::create_symlink (entry.content, place, ec);
            if (ec)
                return "couldn't link " + place.string() + ": " + ec.message();
            continue;
        }

        {
            // The inner scope closes the stream before the permissions are set. An empty content
            // writes a zero-length file and still passes the good() check.
            std::ofstream out (place, std::ios::binary | std::ios::trunc);
            out.write (entry.content.data(), (std::streamsize) entry.content.size());
            if (! out.good())
                return "couldn't write " + place.string();
        }
        auto mode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read;
        if (entry.exec)
            mode |= fs::perms::owner_exec | fs::perms::group_exec | fs::perms::others_exec;
        fs::permissions (place, mode, ec);
        if (ec)
            return "couldn't set the permissions of " + place.string() + ": " + ec.message();
    }
    return {};
}

std::vector<Entry> smallProduct()
{
    std::string library = "\x7f" "ELF not really a library, but executable";
    std::string ttl = "@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n";
    std::string preset;
    // This builds two hundred lines such as "gain 3 = 0.750000", because std::to_string prints a
    // double with six decimals.
    for (int i = 0; i < 200; ++i)
        preset += "gain " + std::to_string (i) + " = " + std::to_string (i * 0.25) + "\n";

    return {
        file ("vst3/Ombrix.vst3/Contents/x86_64-linux/Ombrix.so", library + " (vst3)", true),
        file ("vst3/Ombrix.vst3/Contents/Resources/moduleinfo.json", "{ \"Name\": \"Ombrix\" }\n"),
        file ("lv2/Ombrix.lv2/Ombrix.so", library + " (lv2)", true),
        file ("lv2/Ombrix.lv2/manifest.ttl", ttl + "<urn:ombrix> a lv2:Plugin .\n"),
        file ("lv2/Ombrix.lv2/Ombrix.ttl", ttl + "<urn:ombrix> lv2:port [] .\n"),
        file ("app/Ombrix", "#!/bin/sh\necho Ombrix\n", true),
        file ("data/OmbrixData/Presets/Factory/Clean Amp.preset", preset),
        file ("data/OmbrixData/Presets/Factory/Crunch.preset", preset + "drive 7\n"),
        file ("data/OmbrixData/Cabinet Files/Room A.ir", std::string (1000, '\x01') + "end"),
        file ("data/OmbrixData/tools/convert.sh", "#!/bin/sh\nexit 0\n", true),
        file ("data/OmbrixData/empty.txt", ""),
        folder ("data/OmbrixData/Presets/User"),
    };
}

packer::Options quickOptions()
{
    packer::Options options;
    // Compression level 3 and a fixed created value are used, rather than a value taken from the
    // clock.
    options.level = 3;
    options.created = "2025-12-09T19:05:03Z";
    return options;
}

std::string packFolder (const juce::File& staging, const juce::File& outFolder, const packer::Options& options)
{
    return packer::packFolder (pathOf (staging), pathOf (outFolder), options);
}

std::string packInstaller (const juce::File& staging, const juce::File& outFile,
                           const juce::File& executable, const packer::Options& options)
{
    // A default-constructed File means the installer image from installerPath() is used.
    auto image = executable == juce::File() ? fs::path (installerPath()) : pathOf (executable);
    return packer::packInstaller (pathOf (staging), image, pathOf (outFile), options);
}

PackedProduct::PackedProduct (const std::vector<Entry>& tree, const packer::Options& options)
    : temp ("ombrix-product"),
      staging (temp / "staging"),
      payloadFolder (temp / "payload"),
      installer (temp / "installer")
{
    // Each step runs only while error is still empty, so error holds the first failure's text.
    error = writeTree (staging, tree);
    if (error.empty())
        error = packFolder (staging, payloadFolder, options);
    if (error.empty())
        error = packInstaller (staging, installer, {}, options);
}

std::string zstdFrame (const std::string& bytes, int level)
{
    std::unique_ptr<ZSTD_CCtx, size_t (*) (ZSTD_CCtx*)> cctx (ZSTD_createCCtx(), ZSTD_freeCCtx);
    // A checksum is added, and the content size is left out of the frame header.
    ZSTD_CCtx_setParameter (cctx.get(), ZSTD_c_compressionLevel, level);
    ZSTD_CCtx_setParameter (cctx.get(), ZSTD_c_checksumFlag, 1);
    ZSTD_CCtx_setParameter (cctx.get(), ZSTD_c_contentSizeFlag, 0);
    // compressBound sizes the buffer so that one ZSTD_compress2 call fits the whole frame. An
    // error gives back an empty string.
    std::string out (ZSTD_compressBound (bytes.size()), '\0');
    auto size = ZSTD_compress2 (cctx.get(), out.data(), out.size(), bytes.data(), bytes.size());
    if (ZSTD_isError (size))
        return {};
    out.resize (size);
    return out;
}

std::string zstdDecode (const std::string& compressed, bool& ok)
{
    std::unique_ptr<ZSTD_DCtx, size_t (*) (ZSTD_DCtx*)> dctx (ZSTD_createDCtx(), ZSTD_freeDCtx);
    // A window log of up to 31 is accepted, so frames made with long windows still decode.
    ZSTD_DCtx_setParameter (dctx.get(), ZSTD_d_windowLogMax, 31);
    std::string result;
    std::string buffer (ZSTD_DStreamOutSize(), '\0');
    ZSTD_inBuffer input { compressed.data(), compressed.size(), 0 };
    size_t lastResult = 0;
    ok = true;
    while (input.pos < input.size)
    {
        ZSTD_outBuffer output { buffer.data(), buffer.size(), 0 };
        // A return of 0 means a frame has been fully decoded and flushed. Any other value means
        // the decoder expects more.
        lastResult = ZSTD_decompressStream (dctx.get(), &output, &input);
        if (ZSTD_isError (lastResult))
        {
            ok = false;
            return result;
        }
        result.append (buffer.data(), output.pos);
    }
    // Flush what the decoder still holds once all input is in.
    while (lastResult != 0)
    {
        ZSTD_outBuffer output { buffer.data(), buffer.size(), 0 };
        lastResult = ZSTD_decompressStream (dctx.get(), &output, &input);
        // Stopping when no output comes also ends this loop for truncated input, which can yield
        // nothing more.
        if (ZSTD_isError (lastResult) || output.pos == 0)
            break;
        result.append (buffer.data(), output.pos);
    }
    // ok holds only when the last frame ended. Empty input leaves lastResult at 0, so it gives an
    // empty result with ok true.
    ok = lastResult == 0;
    return result;
}

std::string readBytes (const juce::File& file)
{
    juce::MemoryBlock block;
    // An unreadable file and an empty one both give an empty string.
    if (! file.loadFileAsData (block))
        return {};
    if (block.getSize() == 0)
        return {};
    return std::string ((const char*) block.getData(), block.getSize());
}

bool writeBytes (const juce::File& file, const std::string& bytes)
{
    // The result of createDirectory is not checked; a failure there shows up as replaceWithData
    // returning false.
    file.getParentDirectory().createDirectory();
    return file.replaceWithData (bytes.data(), bytes.size());
}

bool writeContainer (const juce::File& outFile, const std::string& image,
                     const std::string& manifest, const std::string& stream)
{
    // The layout is image, then manifest, stream and trailer. With a 100-byte image and a 20-byte
    // manifest, manifestOffset is 100 and payloadOffset is 120.
    auto manifestOffset = (long long) image.size();
    auto payloadOffset = manifestOffset + (long long) manifest.size();
    return writeBytes (outFile, image + manifest + stream
                                    + packer::trailer (manifestOffset, (long long) manifest.size(),
                                                       payloadOffset, (long long) stream.size()));
}

} // namespace fixtures
