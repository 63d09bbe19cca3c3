#pragma once

#include "tools/Staging.h"

#include <string>

namespace packer
{

/** The manifest's own texts and numbers, beside the lists that Contents holds. */
struct ManifestFields
{
    int format = 1;
    std::string product = "Ombrix";
    std::string version = "1.0.0";
    std::string platform = "linux";
    std::string created;                    /**< a date and time as text */
    std::string payloadFile = "payload.zst";
    std::string compression = "zstd";
    long long payloadBytes = 0;             /**< the compressed stream's length */
    long long uncompressed = 0;             /**< the decoded stream's length */
};

/** The manifest as JSON text: pretty-printed with two-space indents, LF line ends and a
    final LF, keys in the order format, product, version, platform, created, payload (file,
    compression, bytes, uncompressed), parts (id, item, bytes), files (part, path, size,
    exec), dirs (part, path), links (part, path, target). The lists are written as given,
    so tests can hand in contents that no staging folder would produce.
*/
std::string manifestJson (const Contents& contents, const ManifestFields& fields);

/** A JSON string literal for a UTF-8 text: quotes, backslashes and control characters
    escaped, everything else as it stands.
*/
std::string jsonQuote (const std::string& text);

/** The current time in UTC as "YYYY-MM-DDTHH:MM:SSZ". */
std::string currentTimeText();

} // namespace packer
