#pragma once

#include "tests/support/RecordingContext.h"

#include <functional>
#include <string>
#include <vector>

/** One thing that a page is expected to draw: its name, for the failure message, and the
    plain Graphics call that draws it as it should be. Tables of these describe a page.
*/
struct Drawn
{
    std::string what;
    std::function<void (juce::Graphics&)> draw;
};

namespace drawn
{
using Rect = juce::Rectangle<int>;
using RectF = juce::Rectangle<float>;

/** One line of text in a box (Graphics::drawText). */
Drawn text (std::string what, const juce::String& text, Rect box, const juce::Font&, juce::Colour,
            juce::Justification, bool ellipsis);

/** Text fitted into a box on at most some lines, squeezed to no less than 70 %. */
Drawn fitted (std::string what, const juce::String& text, Rect box, const juce::Font&, juce::Colour,
              juce::Justification, int maximumLines);

Drawn rectangle (std::string what, Rect, juce::Colour);
Drawn disc (std::string what, RectF, juce::Colour);
Drawn ring (std::string what, RectF, juce::Colour, float thickness);
Drawn roundedFill (std::string what, RectF, juce::Colour, float corner);
Drawn roundedOutline (std::string what, RectF, juce::Colour, float corner, float thickness);
Drawn stroke (std::string what, const juce::Path&, juce::Colour, juce::PathStrokeType);

/** An image scaled into a box by Graphics::drawImageWithin, its alpha not filled. */
Drawn image (std::string what, const juce::Image&, Rect box, juce::RectanglePlacement);

/** Marks that some other, separately tested drawing leaves, such as a whole page. */
Drawn sameAs (std::string what, std::function<void (juce::Graphics&)> drawing);

/** The monospaced font of the pages: the framework's default monospaced face, plain. */
juce::Font monospaced (float height);
} // namespace drawn

/** Fails, naming the row, for every row of the table that the marks do not show exactly
    where its turn comes, and for marks that no row explains. An empty text draws nothing,
    so its row asks for nothing.
*/
void expectDrawing (const std::vector<RecordingContext::Mark>& marks, const std::vector<Drawn>& table);

/** Appends rows to a table. */
inline void append (std::vector<Drawn>& table, const std::vector<Drawn>& rows)
{
    table.insert (table.end(), rows.begin(), rows.end());
}
