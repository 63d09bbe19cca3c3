/*
 * Packs a staging folder's files into a zstd stream plus a manifest, either as two files in a
 * folder or as one installer file. Both ways first scan the folder and check the level, the texts
 * and a lower bound on the manifest's length. They then compress every file into one frame, build
 * the manifest with the real compressed length and check its length again. The installer file
 * holds the executable's bytes, the manifest, the stream, and a trailer locating the manifest and
 * the stream. Results are written to temporary siblings that are removed when they go unless
 * renamed, and every step returns an error message, empty on success.
 */
#include "tools/Packer.h"

#include "payload/ManifestLimits.h"

#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace packer
{
namespace
{
struct FileCloser { void operator() (std::FILE* f) const { std::fclose (f); } };
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

struct CCtxFree { void operator() (ZSTD_CCtx* c) const { ZSTD_freeCCtx (c); } };

// Reads errno, so it must be called right after the failing call, before anything else can change
// it.
std::string systemError() { return std::strerror (errno); }

/** Closes a file that was written, reporting a failed final flush. */
std::string closeWritten (FilePtr& file, const fs::path& path)
{
    // Releasing first keeps FileCloser from closing the file a second time, and checking fclose
    // catches a write error that only the final flush reveals.
    auto* raw = file.release();
    if (std::fclose (raw) != 0)
        return "couldn't write " + path.string() + ": " + systemError();
    return {};
}

std::string writeAll (std::FILE* out, const void* data, size_t size, const fs::path& path)
{
    if (size > 0 && std::fwrite (data, 1, size, out) != size)
        return "couldn't write " + path.string() + ": " + systemError();
    return {};
}

/** Copies a whole file's bytes to out; sets copied to their count. */
std::string appendFile (std::FILE* out, const fs::path& outPath, const fs::path& source, long long& copied)
{
    FilePtr in (std::fopen (source.c_str(), "rb"));
    if (in == nullptr)
        return "can't read " + source.string() + ": " + systemError();
    // A 1 MiB buffer. fread returning 0 ends the loop both at the file end and on an error, and
    // ferror below tells the two apart.
    std::vector<char> buffer (1 << 20);
    copied = 0;
    for (;;)
    {
        auto n = std::fread (buffer.data(), 1, buffer.size(), in.get());
        if (n == 0)
            break;
        if (auto error = writeAll (out, buffer.data(), n, outPath); ! error.empty())
            return error;
        copied += (long long) n;
    }
    if (std::ferror (in.get()))
        return "can't read " + source.string() + ": " + systemError();
    return {};
}

/** Removes a temporary file when it goes, unless it has been renamed into place. */
struct TemporaryFile
{
    explicit TemporaryFile (fs::path p) : path (std::move (p)) {}
    // The error_code overload keeps removal from throwing in a destructor; once moveTo has
    // succeeded the path is gone and the removal fails quietly.
    ~TemporaryFile() { std::error_code ec; fs::remove (path, ec); }

    std::string moveTo (const fs::path& finalPath)
    {
        std::error_code ec;
        fs::rename (path, finalPath, ec);
        if (ec)
            return "couldn't rename " + path.string() + " to " + finalPath.string() + ": " + ec.message();
        return {};
    }

    fs::path path;
};

fs::path siblingTemporary (const fs::path& finalPath, const char* suffix)
{
    // Appending a suffix keeps the temporary in the final file's folder, so the later rename stays
    // on one filesystem.
    return fs::path (finalPath.string() + suffix);
}

std::string checkLevel (int level)
{
    // Level 0 lies within zstd's range but is refused here, so only levels from 1 up or negative
    // fast levels pass.
    if (level < ZSTD_minCLevel() || level > ZSTD_maxCLevel() || level == 0)
        return "the compression level must be between 1 and " + std::to_string (ZSTD_maxCLevel())
               + " (or a negative fast level down to " + std::to_string (ZSTD_minCLevel()) + ")";
    return {};
}

/** The manifest's texts, which the installer reads only as UTF-8. */
std::string checkTexts (const Options& options)
{
    const std::pair<const char*, const std::string*> texts[] = {
        { "product", &options.product }, { "version", &options.version },
        { "platform", &options.platform }, { "creation time", &options.created },
    };
    for (auto& [name, text] : texts)
        if (! isValidUtf8 (*text))
            return std::string ("the ") + name + " text is not UTF-8";
    return {};
}

/** The installer reads no manifest longer than payload::longestManifest. */
std::string checkManifestLength (const std::string& manifest)
{
    if ((long long) manifest.size() > payload::longestManifest)
        return "the manifest would be longer than the " + std::to_string (payload::longestManifest)
               + " bytes that the installer reads (fewer files, folders or links, or shorter paths, would fit)";
    return {};
}

/** The manifest as it will be written, less the digits of the stream's length, which is
    known only once the stream is written: when this is already too long, nothing is written.
*/
std::string checkManifestLengthBeforePacking (const Contents& contents, const Options& options)
{
    // With payloadBytes 0 the byte count has one digit, no more than the real count, so the text
    // is a lower bound: too long here means too long later. compressAndDescribe must still check
    // the finished text.
    return checkManifestLength (manifestJson (contents, fieldsFor (contents, options, 0)));
}

std::string zstdFailure (size_t code)
{
    return std::string ("the compressor failed: ") + ZSTD_getErrorName (code);
}
} // namespace

std::string trailer (long long manifestOffset, long long manifestLength,
                     long long payloadOffset, long long payloadLength)
{
    // Each value follows the eight-character marker as eight bytes, low byte first, so the trailer
    // is always 40 bytes long. The unsigned cast makes the shifts well defined for any value.
    std::string bytes = "OMBRXPAY";
    for (long long value : { manifestOffset, manifestLength, payloadOffset, payloadLength })
        for (int i = 0; i < 8; ++i)
            bytes += (char) (((unsigned long long) value >> (8 * i)) & 0xffu);
    return bytes;
}

std::string compressFiles (const Contents& contents, const fs::path& outFile, int level, long long& compressedBytes)
{
    compressedBytes = 0;
    if (auto error = checkLevel (level); ! error.empty())
        return error;

    std::unique_ptr<ZSTD_CCtx, CCtxFree> cctx (ZSTD_createCCtx());
    if (cctx == nullptr)
        return "couldn't create the compressor";

    // The content checksum is turned on, while the content size and the dictionary ID are left out
    // of the frame header.
    for (auto [parameter, value] : { std::pair { ZSTD_c_compressionLevel, level },
                                     std::pair { ZSTD_c_windowLog, windowLog },
                                     std::pair { ZSTD_c_checksumFlag, 1 },
                                     std::pair { ZSTD_c_contentSizeFlag, 0 },
                                     std::pair { ZSTD_c_dictIDFlag, 0 } })
    {
        auto result = ZSTD_CCtx_setParameter (cctx.get(), parameter, value);
        if (ZSTD_isError (result))
            return zstdFailure (result);
    }

    FilePtr out (std::fopen (outFile.c_str(), "wb"));
    if (out == nullptr)
        return "couldn't create " + outFile.string() + ": " + systemError();

    std::vector<char> inBuffer (ZSTD_CStreamInSize()), outBuffer (ZSTD_CStreamOutSize());

    // Feeds input to the compressor and writes what it gives back. The stream is always
    // begun with ZSTD_e_continue: a first call that ends the frame would tell zstd the
    // total size, and it would then shrink the window below the one the frame must carry.
    auto pump = [&] (const char* data, size_t size, ZSTD_EndDirective mode) -> std::string
    {
        // The output buffer is reset on each turn and emptied to the file before the next call, so
        // any amount of output fits through it.
        ZSTD_inBuffer input { data, size, 0 };
        for (;;)
        {
            ZSTD_outBuffer output { outBuffer.data(), outBuffer.size(), 0 };
            auto left = ZSTD_compressStream2 (cctx.get(), &output, &input, mode);
            if (ZSTD_isError (left))
                return zstdFailure (left);
            if (auto error = writeAll (out.get(), outBuffer.data(), output.pos, outFile); ! error.empty())
                return error;
            compressedBytes += (long long) output.pos;
            // In continue mode a call is done once all its input is taken. In end mode zstd
            // returns 0 only when the frame is completely flushed, so the loop repeats until then.
            bool done = mode == ZSTD_e_continue ? input.pos == input.size : left == 0;
            if (done)
                return {};
        }
    };

    if (auto error = pump (nullptr, 0, ZSTD_e_continue); ! error.empty())
        return error;

    for (auto& file : contents.files)
    {
        FilePtr in (std::fopen (file.source.c_str(), "rb"));
        if (in == nullptr)
            return "can't read " + file.source.string() + ": " + systemError();

        long long total = 0;
        for (;;)
        {
            auto n = std::fread (inBuffer.data(), 1, inBuffer.size(), in.get());
            if (n == 0)
                break;
            total += (long long) n;
            // A file that grew since the scan stops being read once the total passes its listed
            // size, and the chunk that crossed that size is not compressed. For example, a listed
            // 100 bytes read as one 128-byte chunk breaks here with total 128, and the size check
            // below reports it; a shrunk file fails the same check.
            if (total > file.size)
                break;
            if (auto error = pump (inBuffer.data(), n, ZSTD_e_continue); ! error.empty())
                return error;
        }
        if (std::ferror (in.get()))
            return "can't read " + file.source.string() + ": " + systemError();
        // The manifest says how long each file is; a file that changed meanwhile would put
        // the stream and the list out of step.
        if (total != file.size)
            return "the size of " + file.source.string() + " changed while packing";
    }

    // Ending the frame flushes the compressor's remaining data and its checksum, and only then is
    // the file closed.
    if (auto error = pump (nullptr, 0, ZSTD_e_end); ! error.empty())
        return error;
    return closeWritten (out, outFile);
}

std::string writeContainer (const fs::path& executable, const std::string& manifest,
                            const fs::path& stream, const fs::path& outFile)
{
    FilePtr out (std::fopen (outFile.c_str(), "wb"));
    if (out == nullptr)
        return "couldn't create " + outFile.string() + ": " + systemError();

    long long imageBytes = 0, streamBytes = 0;
    if (auto error = appendFile (out.get(), outFile, executable, imageBytes); ! error.empty())
        return error;
    if (auto error = writeAll (out.get(), manifest.data(), manifest.size(), outFile); ! error.empty())
        return error;
    if (auto error = appendFile (out.get(), outFile, stream, streamBytes); ! error.empty())
        return error;

    // The manifest follows the image directly and the stream follows the manifest. With a
    // 1000000-byte image and a 2000-byte manifest, the stream starts at 1002000.
    auto manifestOffset = imageBytes;
    auto manifestLength = (long long) manifest.size();
    auto end = trailer (manifestOffset, manifestLength, manifestOffset + manifestLength, streamBytes);
    if (auto error = writeAll (out.get(), end.data(), end.size(), outFile); ! error.empty())
        return error;
    if (auto error = closeWritten (out, outFile); ! error.empty())
        return error;

    std::error_code ec;
    // Read, write and execute for the owner and read and execute for group and others, that is
    // 0755. They are set on the temporary, so the file is already executable when renamed into
    // place.
    fs::permissions (outFile,
                     fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec
                         | fs::perms::others_read | fs::perms::others_exec,
                     ec);
    if (ec)
        return "couldn't make " + outFile.string() + " executable: " + ec.message();
    return {};
}

ManifestFields fieldsFor (const Contents& contents, const Options& options, long long payloadBytes)
{
    ManifestFields fields;
    fields.product = options.product;
    fields.version = options.version;
    fields.platform = options.platform;
    // An empty creation option takes the current time.
    fields.created = options.created.empty() ? currentTimeText() : options.created;
    fields.payloadBytes = payloadBytes;
    fields.uncompressed = contents.uncompressed();
    return fields;
}

namespace
{
/** Reads the staging folder and checks the options and the manifest's length as far as it
    is known before anything is compressed; nothing is written.
*/
std::string readStaging (const fs::path& staging, const Options& options, Contents& contents)
{
    if (auto error = scanStaging (staging, contents); ! error.empty())
        return error;
    if (auto error = checkLevel (options.level); ! error.empty())
        return error;
    if (auto error = checkTexts (options); ! error.empty())
        return error;
    return checkManifestLengthBeforePacking (contents, options);
}

/** Compresses the files into streamPath and sets text to the manifest that describes the
    stream, once it is known to be no longer than the installer reads.
*/
std::string compressAndDescribe (const Contents& contents, const Options& options, const fs::path& streamPath,
                                 std::string& text)
{
    long long payloadBytes = 0;
    if (auto error = compressFiles (contents, streamPath, options.level, payloadBytes); ! error.empty())
        return error;

    text = manifestJson (contents, fieldsFor (contents, options, payloadBytes));
    return checkManifestLength (text);
}
} // namespace

std::string packFolder (const fs::path& staging, const fs::path& outFolder, const Options& options)
{
    Contents contents;
    if (auto error = readStaging (staging, options, contents); ! error.empty())
        return error;

    std::error_code ec;
    fs::create_directories (outFolder, ec);
    // create_directories reports no error for a folder that already exists, and the is_directory
    // test also rejects a path that exists as something other than a folder.
    if (ec || ! fs::is_directory (outFolder))
        return "couldn't create the folder " + outFolder.string() + (ec ? ": " + ec.message() : std::string());

    const auto streamPath = outFolder / "payload.zst";
    const auto manifestPath = outFolder / "manifest.json";
    // Both temporaries sit beside their final names and are removed on any early return.
    TemporaryFile stream (siblingTemporary (streamPath, ".tmp"));
    TemporaryFile manifest (siblingTemporary (manifestPath, ".tmp"));

    std::string text;
    if (auto error = compressAndDescribe (contents, options, stream.path, text); ! error.empty())
        return error;
    FilePtr out (std::fopen (manifest.path.c_str(), "wb"));
    if (out == nullptr)
        return "couldn't create " + manifest.path.string() + ": " + systemError();
    if (auto error = writeAll (out.get(), text.data(), text.size(), manifest.path); ! error.empty())
        return error;
    if (auto error = closeWritten (out, manifest.path); ! error.empty())
        return error;

    // The stream is moved in first, so manifest.json never appears before the payload.zst it
    // describes.
    if (auto error = stream.moveTo (streamPath); ! error.empty())
        return error;
    return manifest.moveTo (manifestPath);
}

std::string packInstaller (const fs::path& staging, const fs::path& executable,
                           const fs::path& outFile, const Options& options)
{
    std::error_code ec;
    if (! fs::is_regular_file (executable, ec))
        return "the executable doesn't exist: " + executable.string();

    // An output name with no folder part means the current folder.
    auto outFolder = outFile.parent_path().empty() ? fs::path (".") : outFile.parent_path();
    if (! fs::is_directory (outFolder, ec))
        return "the folder of the installer file doesn't exist: " + outFolder.string();

    Contents contents;
    if (auto error = readStaging (staging, options, contents); ! error.empty())
        return error;

    // The stream temporary is never renamed: it only feeds writeContainer and is removed when
    // packInstaller returns.
    TemporaryFile stream (siblingTemporary (outFile, ".stream.tmp"));
    TemporaryFile container (siblingTemporary (outFile, ".tmp"));

    std::string text;
    if (auto error = compressAndDescribe (contents, options, stream.path, text); ! error.empty())
        return error;
    if (auto error = writeContainer (executable, text, stream.path, container.path); ! error.empty())
        return error;
    return container.moveTo (outFile);
}

} // namespace packer
