/*
 * Walks the text one character at a time. It copies each character's UTF-8 bytes unchanged unless
 * it is a control character, which it replaces with a printed hexadecimal escape.
 */
#include "install/PrintableText.h"

#include <cstdio>
#include <string>

namespace printable
{
namespace
{
bool isControl (juce::juce_wchar c)
{
    return (c < 0x20 && c != '\t') || (c >= 0x7f && c <= 0x9f);
}
} // namespace

juce::String oneLine (const juce::String& text)
{
    std::string line;
    line.reserve (text.getNumBytesAsUTF8());

    for (auto p = text.getCharPointer(); ! p.isEmpty();)
    {
        const auto start = p.getAddress();
        const auto c = p.getAndAdvance();

        if (! isControl (c))
        {
            // Copies exactly the bytes the pointer advanced over, so a multi-byte character is
            // kept in its original encoding.
            line.append (start, (size_t) (p.getAddress() - start));
            continue;
        }

        char escape[8];
        std::snprintf (escape, sizeof (escape), c < 0x80 ? "\\x%02X" : "\\u%04X", (unsigned) c);
        line += escape;
    }

    return juce::String::fromUTF8 (line.data(), (int) line.size());
}

} // namespace printable
