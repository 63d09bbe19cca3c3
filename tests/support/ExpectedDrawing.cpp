/*
 * Builds Drawn rows whose closures each replay one Graphics call with their arguments captured by
 * copy. It also checks a page's recorded marks against a table of such rows. expectDrawing records
 * each row's own drawing and looks for it in the page's marks. A cursor moves forward as rows
 * match, so rows must appear in table order with nothing between them.
 */
#include "tests/support/ExpectedDrawing.h"

#include <gtest/gtest.h>

namespace drawn
{
Drawn text (std::string what, const juce::String& text, Rect box, const juce::Font& font, juce::Colour colour,
            juce::Justification justification, bool ellipsis)
{
    // Capturing by copy lets the row outlive the font, text and box passed in, because a table is
    // built first and drawn later.
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.setFont (font);
                g.drawText (text, box, justification, ellipsis);
            }};
}

Drawn fitted (std::string what, const juce::String& text, Rect box, const juce::Font& font, juce::Colour colour,
              juce::Justification justification, int maximumLines)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.setFont (font);
                // 0.7f is the least horizontal scale to which drawFittedText may squeeze the text.
                g.drawFittedText (text, box, justification, maximumLines, 0.7f);
            }};
}

Drawn rectangle (std::string what, Rect r, juce::Colour colour)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.fillRect (r);
            }};
}

Drawn disc (std::string what, RectF r, juce::Colour colour)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.fillEllipse (r);
            }};
}

Drawn ring (std::string what, RectF r, juce::Colour colour, float thickness)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.drawEllipse (r, thickness);
            }};
}

Drawn roundedFill (std::string what, RectF r, juce::Colour colour, float corner)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.fillRoundedRectangle (r, corner);
            }};
}

Drawn roundedOutline (std::string what, RectF r, juce::Colour colour, float corner, float thickness)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.drawRoundedRectangle (r, corner, thickness);
            }};
}

Drawn stroke (std::string what, const juce::Path& path, juce::Colour colour, juce::PathStrokeType type)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                g.setColour (colour);
                g.strokePath (path, type);
            }};
}

Drawn image (std::string what, const juce::Image& picture, Rect box, juce::RectanglePlacement placement)
{
    return {std::move (what), [=] (juce::Graphics& g)
            {
                // The final false leaves the picture's transparent parts unfilled instead of
                // filling them with the current colour.
                g.drawImageWithin (picture, box.getX(), box.getY(), box.getWidth(), box.getHeight(), placement, false);
            }};
}

Drawn sameAs (std::string what, std::function<void (juce::Graphics&)> drawing)
{
    return {std::move (what), std::move (drawing)};
}

juce::Font monospaced (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}
} // namespace drawn

//==============================================================================
namespace
{
using Marks = std::vector<RecordingContext::Mark>;

// True when the marks from index at onward begin with expected. An empty expected matches at any
// position up to marks.size().
bool showsAt (const Marks& marks, size_t at, const Marks& expected)
{
    if (at + expected.size() > marks.size())
        return false;

    return std::equal (expected.begin(), expected.end(), marks.begin() + (std::ptrdiff_t) at);
}
} // namespace

void expectDrawing (const Marks& marks, const std::vector<Drawn>& table)
{
    // The references are drawn with a clip far larger than any page, so that the clip
    // never hides what they draw.
    const juce::Rectangle<int> everywhere (-10000, -10000, 20000, 20000);
    size_t at = 0;

    for (const auto& row : table)
    {
        // These are the marks left by the row's own draw call, recorded under the wide clip above.
        const auto expected = recordDrawing (everywhere, row.draw);

        if (showsAt (marks, at, expected))
        {
            at += expected.size();
            continue;
        }

        // There is no match at the cursor, so later positions are searched. This tells stray marks
        // before a row apart from a row drawn wrongly.
        auto later = at + 1;

        while (later < marks.size() && !showsAt (marks, later, expected))
            ++later;

        if (later < marks.size() && !expected.empty())
        {
            ADD_FAILURE() << "drawn before " << row.what << ", where the table has nothing:"
                          << describeMarks (marks, at, later - at);
            // Example: with marks A B C and a row expecting C while at is 0, later stops at 2. A
            // and B are reported as unexplained, and at becomes 3.
            at = later + expected.size();
            continue;
        }

        // The row appears nowhere after the cursor, so at stays put and the next row is tried at
        // the same place. At least one drawn mark is shown beside the expectation.
        ADD_FAILURE() << row.what << " is not drawn as it should be.\n  expected:"
                      << describeMarks (expected, 0, expected.size())
                      << "\n  drawn in its place:" << describeMarks (marks, at, std::max<size_t> (expected.size(), 1));
    }

    // Marks left past the cursor once every row has been placed belong to no row.
    if (at < marks.size())
        ADD_FAILURE() << "drawn after the last row of the table:" << describeMarks (marks, at, marks.size() - at);
}
