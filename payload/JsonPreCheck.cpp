#include "payload/JsonPreCheck.h"

#include "payload/ManifestLimits.h"

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_set>

namespace payload
{
namespace
{
/** A format 1 manifest nests three deep; the framework's JSON parser recurses once per
    level and would run out of stack long before it ran out of text.
*/
constexpr int deepestNesting = 16;

/** A format 1 manifest names about twenty keys. The framework's parser pools every key name
    in one sorted list and looks each member up among its object's others one by one, so
    that a text of a few megabytes naming keys by the hundred thousand would hold it for
    minutes.
*/
constexpr size_t mostKeyNames = 256;

/** What loading a manifest may hold in memory for each value of its text, in bytes, as
    measured: the value's place in its parsed array or object with the room that grows by
    and, for an element of one of the manifest's lists, the record read from it and the path
    rule's copies of its paths; for each object or array besides; and for each string that
    the parser copies. Values are counted at the commas and brackets that begin them.
*/
constexpr std::uint64_t bytesPerValue = 160, bytesPerObjectOrArray = 48, bytesPerString = 32;

/** The most memory, by that count, that a text may take to load: 13.125 bytes for each
    byte of the loaders' longest manifest (420 MiB). No entry that the packer writes counts
    more for its length (its densest, an empty folder that is the one-letter item of a
    one-letter part, counts 656 for 50 bytes; one inside an item, 656 for 54), so every
    manifest it writes up to that length loads; the costliest texts within it load in well
    under 1 GiB.
*/
constexpr std::uint64_t mostLoadingBytes = (std::uint64_t) longestManifest / 8 * 105;

/** The exponent of a number may have this many digits (leading zeros aside): the parser
    adds them up in an int, and then adds the count of whole digits past its eighteenth.
*/
constexpr int longestExponent = 8;

/** Reads the rest of a run of digits outside strings, whose first digit c has been read, the
    way the framework's parser adds them up: the whole part of a number in a 64-bit integer,
    an exponent (the run after "e", "e+" or "e-") in an int, a fraction (the run after ".")
    not at all. False when the sum would overflow there, which is undefined behaviour; leading
    zeros add nothing.
*/
bool digitsFit (juce::String::CharPointerType& p, juce::juce_wchar c, juce::juce_wchar before, juce::juce_wchar beforeThat)
{
    const auto isExponentMark = [] (juce::juce_wchar mark) { return mark == 'e' || mark == 'E'; };
    const bool fraction = before == '.';
    const bool exponent = isExponentMark (before) || ((before == '+' || before == '-') && isExponentMark (beforeThat));
    const auto highest = (std::uint64_t) std::numeric_limits<juce::int64>::max();

    std::uint64_t value = 0;
    int significant = 0;

    for (;; c = p.getAndAdvance())
    {
        const auto digit = (std::uint64_t) (c - '0');

        if (! fraction)
        {
            if (exponent ? (value != 0 || digit != 0) && ++significant > longestExponent
                         : value > (highest - digit) / 10)
                return false;

            value = value * 10 + digit;
        }

        if (! (*p >= '0' && *p <= '9'))
            return true;
    }
}
} // namespace

// True when the framework's JSON parser cannot be given the text: its bytes are not UTF-8,
// objects and arrays nest deeper than deepestNesting, it names more than mostKeyNames keys
// (spelt differently as they stand), a number's digits overflow where the parser adds them
// up (digitsFit), a minus sign stands before anything but a digit, or loading its values
// would take more than mostLoadingBytes.
//
// The parser steps over a character by its first byte alone, so a character cut short just
// before the end would take it past the text; valid UTF-8 never does. The rest is read the
// way the parser reads it, up to its first zero: brackets inside strings (in double or
// single quotes, a backslash escaping the next character) do not count. After a minus sign
// (and any blanks) the parser takes the next character as a digit whatever it is, a quote
// or a bracket that then opens or closes nothing, and with nothing there it reads on past
// the end of the text; no JSON holds either.
bool parserCannotTake (const juce::String& text)
{
    const auto* raw = text.toRawUTF8();
    const auto bytes = std::strlen (raw);

    if (bytes > (size_t) std::numeric_limits<int>::max() || ! juce::CharPointer_UTF8::isValidString (raw, (int) bytes))
        return true;

    auto p = text.getCharPointer();
    int depth = 0;
    juce::juce_wchar quote = 0;

    // The two characters outside strings before this one, for the digits that follow them.
    juce::juce_wchar before = 0, beforeThat = 0;

    std::uint64_t loadingBytes = 0;

    // A key is the string in double quotes that the colon outside strings follows. A colon
    // takes the string before it once: taken again by the colons of a run, it would add no
    // name, and hashing it whole at each of them would take time growing with the square of
    // the text's length.
    const char* stringStart = raw;
    const char* lastString = raw;
    size_t lastStringBytes = 0;
    bool lastStringTaken = false;
    std::unordered_set<std::string> keyNames;

    for (;;)
    {
        auto c = p.getAndAdvance();

        if (c == 0)
            return false;

        if (quote != 0)
        {
            if (c == '\\' && p.getAndAdvance() == 0)
                return false;

            if (c == quote)
            {
                if (quote == '"')
                {
                    lastString = stringStart;
                    lastStringBytes = (size_t) (p.getAddress() - 1 - stringStart);
                    lastStringTaken = false;
                }

                quote = 0;
            }
        }
        else if (c == '"' || c == '\'')
        {
            quote = c;
            stringStart = p.getAddress();
            loadingBytes += bytesPerString;
        }
        else if (c == ':' && ! lastStringTaken)
        {
            lastStringTaken = true;

            if (keyNames.emplace (lastString, lastStringBytes).second && keyNames.size() > mostKeyNames)
                return true;
        }
        else if (c == '-')
        {
            p = p.findEndOfWhitespace();

            if (! (*p >= '0' && *p <= '9'))
                return true;
        }
        else if (c >= '0' && c <= '9')
        {
            if (! digitsFit (p, c, before, beforeThat))
                return true;
        }
        else if (c == '{' || c == '[' || c == ',')
        {
            if (c != ',' && ++depth > deepestNesting)
                return true;

            loadingBytes += c == ',' ? bytesPerValue : bytesPerObjectOrArray + bytesPerValue;

            if (loadingBytes > mostLoadingBytes)
                return true;
        }
        else if (c == '}' || c == ']')
        {
            depth = juce::jmax (0, depth - 1);
        }

        beforeThat = before;
        before = c;
    }
}

} // namespace payload
