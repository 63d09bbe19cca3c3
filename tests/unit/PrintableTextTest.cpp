// Texts from an installer file as the terminal and the log receive them: one line of visible
// characters, whatever control characters the text holds.

#include "install/PrintableText.h"

#include <gtest/gtest.h>

namespace
{
struct PrintableCase
{
    const char* name;
    juce::String text;
    juce::String shown;
};

void PrintTo (const PrintableCase& c, std::ostream* os) { *os << c.name; }

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const std::vector<PrintableCase> printableCases = {
    { "plainTextStays",        utf8 ("OmbrixData/Presets/Br\xc3\xbc" "cke \xe2\x82\xac 1.preset"),
                               utf8 ("OmbrixData/Presets/Br\xc3\xbc" "cke \xe2\x82\xac 1.preset") },
    { "tabStays",              "a\tb", "a\tb" },
    { "lineBreaks",            "a\ndone\r\nb\r", "a\\x0Adone\\x0D\\x0Ab\\x0D" },
    // What would clear the line and put the cursor at its start, then claim success.
    { "escapeSequence",        "x\x1b[2K\x1b[Ginstalled in 0.3 s", "x\\x1B[2K\\x1B[Ginstalled in 0.3 s" },
    { "titleSequenceAndBell",  "\x1b]0;owned\x07", "\\x1B]0;owned\\x07" },
    { "firstAndLastOfC0",      juce::String::charToString (1) + juce::String::charToString (0x1f), "\\x01\\x1F" },
    { "delete",                juce::String::charToString (0x7f), "\\x7F" },
    // The 8-bit forms: CSI, NEL (a line break to some terminals) and the end of the range.
    { "c1Controls",            utf8 ("a\xc2\x9b" "2Kb\xc2\x85" "c\xc2\x80\xc2\x9f"), "a\\u009B2Kb\\u0085c\\u0080\\u009F" },
    { "justPastC1Stays",       utf8 ("\xc2\xa0x"), utf8 ("\xc2\xa0x") },
    { "escapeTextItselfStays", "\\x1B", "\\x1B" },
};

class PrintableText : public ::testing::TestWithParam<PrintableCase> {};

TEST_P (PrintableText, ShowsEveryControlCharacterAsAnEscape)
{
    EXPECT_EQ (printable::oneLine (GetParam().text), GetParam().shown);
}

INSTANTIATE_TEST_SUITE_P (Table, PrintableText, ::testing::ValuesIn (printableCases),
                          [] (const auto& row) { return std::string (row.param.name); });

TEST (PrintableTextCost, GrowsInProportionToTheText)
{
    // A text of nothing but control characters: each becomes four characters, in one pass.
    const juce::String text = juce::String::repeatedString ("\x1b", 1 << 20);
    const auto shown = printable::oneLine (text);
    EXPECT_EQ (shown.length(), 4 << 20);
    EXPECT_TRUE (shown.startsWith ("\\x1B\\x1B"));
}
} // namespace
