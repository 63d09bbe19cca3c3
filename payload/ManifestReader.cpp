#include "payload/ManifestReader.h"

#include "payload/JsonPreCheck.h"
#include "payload/KeyedHash.h"
#include "payload/PathSafety.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace payload
{
namespace
{
const char* const noFilesText = "the manifest lists no files";
const char* const unsafePathText = "the manifest lists an unsafe path: ";

//==============================================================================
// Every value is converted by juce::var's own rules whatever its JSON type, so that a
// number given as text, or a flag given as 1 or "yes", reads as the manifest's writer
// meant. Whole numbers are read here rather than by the var's casts, which convert a
// number out of range without a word (a double's conversion is undefined behaviour): a
// value that does not fit is refused instead.

/** The leading decimal integer of a text, as the framework's text reads one: it hands the
    reading to the C library (atoi, atoll), which skips the blanks of its default locale
    (space, and tab to carriage return), takes one sign, "+" or "-", and then decimal
    digits; 0 when there are none. False when the integer does not fit between lowest and
    highest, where the framework's reading would clamp or cut it.
*/
bool leadingInteger (const juce::String& text, juce::int64 lowest, juce::int64 highest, juce::int64& result)
{
    auto p = text.getCharPointer();

    while (*p == ' ' || (*p >= 9 && *p <= 13))
        ++p;

    const bool negative = *p == '-';

    if (*p == '-' || *p == '+')
        ++p;

    // Read within the 64-bit range first, so that no step can overflow, then held to the
    // range asked for.
    std::uint64_t magnitude = 0;
    const auto limit = (std::uint64_t) std::numeric_limits<juce::int64>::max() + (negative ? 1 : 0);

    for (; *p >= '0' && *p <= '9'; ++p)
    {
        auto digit = (std::uint64_t) (*p - '0');

        if (magnitude > (limit - digit) / 10)
            return false;

        magnitude = magnitude * 10 + digit;
    }

    result = negative ? (magnitude == 0 ? 0 : -(juce::int64) (magnitude - 1) - 1) : (juce::int64) magnitude;
    return result >= lowest && result <= highest;
}

/** Reads a value as a whole number between lowest and highest, a fraction cut toward zero.
    False for a value out of that range (or not a number at all, such as infinity).
*/
bool wholeNumber (const juce::var& value, juce::int64 lowest, juce::int64 highest, juce::int64& result)
{
    if (value.isDouble())
    {
        auto cut = std::trunc ((double) value);

        if (! (cut >= (double) lowest && cut < (double) highest + 1.0))
            return false;

        result = (juce::int64) cut;
        return true;
    }

    if (value.isString())
        return leadingInteger (value.toString(), lowest, highest, result);

    // Integers, truth values, null and anything else convert exactly.
    result = (juce::int64) value;
    return result >= lowest && result <= highest;
}

/** Reads whole numbers from objects, remembering whether any did not fit. */
struct NumberReader
{
    juce::int64 operator() (const juce::var& object, const char* key,
                            juce::int64 lowest = std::numeric_limits<juce::int64>::min())
    {
        juce::int64 result = 0;

        if (! wholeNumber (object.getProperty (key, {}), lowest, std::numeric_limits<juce::int64>::max(), result))
            outOfRange = true;

        return result;
    }

    /** Adds a count read with a lowest of 0 to a sum of such counts, unless it was refused
        (it must not reach the sum) or the sum would no longer fit.
    */
    void addUp (juce::int64 count, juce::int64& sum)
    {
        if (count < 0 || count > std::numeric_limits<juce::int64>::max() - sum)
            outOfRange = true;
        else
            sum += count;
    }

    bool outOfRange = false;
};

juce::String text (const juce::var& object, const char* key) { return object.getProperty (key, {}).toString(); }

bool flag (const juce::var& object, const char* key)
{
    auto value = object.getProperty (key, {});

    if (! value.isString())
        return (bool) value;

    // As the var reads a text: its leading integer is not zero, or it says true or yes once
    // trimmed. The var reads that integer in 32 bits, where one that does not fit is
    // undefined to the C library (glibc keeps its low 32 bits: 4294967296 reads as zero);
    // here any integer that is not zero sets the flag, however long.
    auto words = value.toString();
    juce::int64 leading = 0;
    const bool fits = leadingInteger (words, std::numeric_limits<juce::int64>::min(),
                                      std::numeric_limits<juce::int64>::max(), leading);
    return ! fits || leading != 0 || words.trim().equalsIgnoreCase ("true") || words.trim().equalsIgnoreCase ("yes");
}

/** Calls add for each element when the value is an array; anything else adds nothing.
    Room for every element is made in rows first, so that a long list is never held twice
    while it grows.
*/
template <typename Row, typename Add>
void forEachElement (const juce::var& list, std::vector<Row>& rows, Add&& add)
{
    if (auto* elements = list.getArray())
    {
        rows.reserve (rows.size() + (size_t) elements->size());

        for (auto& element : *elements)
            add (element);
    }
}

//==============================================================================
/** Finds a file, folder or link of a listed part under the item of another part: it would be
    unpacked into that part's folder, mixed with its files. An entry of a part that is not
    listed is never unpacked (a file's bytes are decoded and dropped), so it is kept wherever
    its path points; findUnsafePath holds it to the rest of the rule. The listed parts are
    those of this reading, from firstPart on (see listingOf): their items and their ids.
    Sets path to the entry's path and returns true. Linear in the listing: one lookup of
    each entry's top-level name, and one of its part for an entry under another's item.
*/
bool findEntryInAnotherPartsItem (const Manifest& manifest, size_t firstPart, juce::String& path)
{
    std::vector<std::string> items, ids;

    for (auto part = manifest.parts.begin() + (std::ptrdiff_t) firstPart; part != manifest.parts.end(); ++part)
    {
        items.push_back (part->item.toStdString());
        ids.push_back (part->id.toStdString());
    }

    std::unordered_map<std::string_view, std::string_view, detail::KeyedHash> partOfItem;
    std::unordered_set<std::string_view, detail::KeyedHash> listed;
    partOfItem.reserve (items.size());
    listed.reserve (ids.size());

    for (size_t i = 0; i < items.size(); ++i)
    {
        partOfItem.emplace (items[i], ids[i]);
        listed.insert (ids[i]);
    }

    const auto elsewhere = [&] (const juce::String& part, const juce::String& entryPath)
    {
        const auto whole = entryPath.toStdString();
        const auto found = partOfItem.find (std::string_view (whole).substr (0, whole.find_first_of ("/\\")));

        if (found == partOfItem.end())
            return false;

        const auto ownPart = part.toStdString();

        if (found->second == ownPart || listed.count (ownPart) == 0)
            return false;

        path = entryPath;
        return true;
    };

    return std::any_of (manifest.files.begin(), manifest.files.end(), [&] (auto& f) { return elsewhere (f.part, f.path); })
        || std::any_of (manifest.dirs.begin(), manifest.dirs.end(), [&] (auto& d) { return elsewhere (d.first, d.second); })
        || std::any_of (manifest.links.begin(), manifest.links.end(), [&] (auto& l) { return elsewhere (l.part, l.path); });
}

/** The places the manifest names, for the path rule that the packer applies too. Its items
    are those of the parts from firstPart on, the ones that this reading added: a manifest
    read into twice lists each part twice, and each reading's parts were judged by it.
*/
PathListing listingOf (const Manifest& manifest, size_t firstPart)
{
    PathListing listing;
    listing.items.reserve (manifest.parts.size() - firstPart);
    listing.files.reserve (manifest.files.size());
    listing.dirs.reserve (manifest.dirs.size());
    listing.links.reserve (manifest.links.size());

    for (auto part = manifest.parts.begin() + (std::ptrdiff_t) firstPart; part != manifest.parts.end(); ++part)
        listing.items.push_back (part->item.toStdString());

    for (auto& file : manifest.files)
        listing.files.push_back (file.path.toStdString());

    for (auto& dir : manifest.dirs)
        listing.dirs.push_back (dir.second.toStdString());

    for (auto& link : manifest.links)
        listing.links.push_back ({ link.part.toStdString(), link.path.toStdString(), link.target.toStdString() });

    return listing;
}
} // namespace

juce::String parse (const juce::String& manifestText, Manifest& manifest)
{
    juce::String payloadFile;
    return parse (manifestText, manifest, payloadFile);
}

juce::String parse (const juce::String& manifestText, Manifest& manifest, juce::String& payloadFile)
{
    if (parserCannotTake (manifestText))
        return notFormatOneText;

    auto root = juce::JSON::parse (manifestText);
    juce::int64 format = 0;

    if (! root.isObject()
        || ! wholeNumber (root.getProperty ("format", {}), std::numeric_limits<int>::min(), std::numeric_limits<int>::max(), format)
        || format != 1)
        return notFormatOneText;

    // Read into a copy, so that a number out of range leaves the caller's manifest as it was.
    Manifest read (manifest);
    NumberReader number;

    read.product = text (root, "product");
    read.version = text (root, "version");
    read.platform = text (root, "platform");

    auto payloadInfo = root.getProperty ("payload", {});
    payloadFile = text (payloadInfo, "file");
    read.payloadBytes = number (payloadInfo, "bytes");
    read.uncompressedBytes = number (payloadInfo, "uncompressed");

    // Part sizes and file sizes are counts of bytes: below zero they fit nothing, and each
    // kind's sum must fit a 64-bit count too, so that no total made of them can overflow
    // (the parts' sizes that the wizard adds up, the decoded stream's length).
    juce::int64 partsTotal = 0, streamLength = 0;

    forEachElement (root.getProperty ("parts", {}), read.parts, [&] (const juce::var& element)
    {
        read.parts.push_back ({ text (element, "id"), text (element, "item"), number (element, "bytes", 0) });
        number.addUp (read.parts.back().bytes, partsTotal);
    });

    forEachElement (root.getProperty ("files", {}), read.files, [&] (const juce::var& element)
    {
        read.files.push_back ({ text (element, "part"), text (element, "path"), number (element, "size", 0), flag (element, "exec") });
        number.addUp (read.files.back().size, streamLength);
    });

    forEachElement (root.getProperty ("links", {}), read.links, [&] (const juce::var& element)
    {
        read.links.push_back ({ text (element, "part"), text (element, "path"), text (element, "target") });
    });

    forEachElement (root.getProperty ("dirs", {}), read.dirs, [&] (const juce::var& element)
    {
        read.dirs.emplace_back (text (element, "part"), text (element, "path"));
    });

    // The parsed tree is let go before the path rule's own copy of the paths is made.
    root = juce::var();
    payloadInfo = juce::var();

    if (number.outOfRange)
        return notFormatOneText;

    const auto partsBefore = manifest.parts.size();
    manifest = std::move (read);
    std::string unsafe;

    if (findUnsafePath (listingOf (manifest, partsBefore), unsafe))
        return unsafePathText + juce::String::fromUTF8 (unsafe.data(), (int) unsafe.size());

    if (juce::String elsewhere; findEntryInAnotherPartsItem (manifest, partsBefore, elsewhere))
        return unsafePathText + elsewhere;

    if (manifest.parts.empty() || manifest.files.empty())
        return noFilesText;

    return {};
}

} // namespace payload
