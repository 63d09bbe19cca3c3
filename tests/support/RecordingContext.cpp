/*
 * A graphics context that records drawing calls as Marks instead of drawing pixels, so tests can
 * compare what was drawn. The current State holds the transform, a clip kept as one float
 * rectangle in device space, the fill, the opacity and the font; saveState pushes a copy of it and
 * restoreState pops it. Each drawing call appends a Mark that carries the current fill and
 * opacity, with its geometry already mapped through the transform; the clip is not applied to
 * marks. describeMarks turns a range of marks into readable text for failure messages, joining
 * runs of glyphs into lines of text.
 */
#include "tests/support/RecordingContext.h"

#include <cmath>
#include <map>
#include <sstream>

namespace
{
juce::Path transformed (juce::Path path, const juce::AffineTransform& t)
{
    path.applyTransform (t);
    return path;
}
} // namespace

//==============================================================================
bool RecordingContext::Mark::operator== (const Mark& other) const
{
    // Marks of different kinds are never equal, and the opacity must match exactly for every kind.
    if (kind != other.kind || opacity != other.opacity)
        return false;

    // An image is drawn with its own pixels, whatever the fill in force.
    if (kind != Kind::image && fill != other.fill)
        return false;

    // Glyph marks have no area, so they compare the glyph, its transform and its font instead.
    switch (kind)
    {
    case Kind::rectangle:
    case Kind::line:
        return area == other.area;
    case Kind::path:
        return path == other.path;
    case Kind::glyph:
        return glyph == other.glyph && transform == other.transform && font == other.font;
    case Kind::image:
        return image == other.image && transform == other.transform;
    }

    return false;
}

RecordingContext::RecordingContext (juce::Rectangle<int> clip)
{
    state.clip = clip.toFloat();
}

void RecordingContext::setOrigin (juce::Point<int> origin)
{
    // The offset is applied before the existing transform. For example, with translation (10, 0)
    // already set, setOrigin (5, 5) maps the point (0, 0) to (15, 5).
    state.transform = juce::AffineTransform::translation (origin.toFloat()).followedBy (state.transform);
}

void RecordingContext::addTransform (const juce::AffineTransform& t)
{
    state.transform = t.followedBy (state.transform);
}

float RecordingContext::getPhysicalPixelScaleFactor()
{
    // A uniform scale of 2 has determinant 4, which gives 2; the absolute value makes a mirrored
    // transform give the same result.
    return std::sqrt (std::abs (state.transform.getDeterminant()));
}

bool RecordingContext::clipToRectangle (const juce::Rectangle<int>& r)
{
    // The rectangle is mapped to device space and intersected with the clip; the result tells
    // whether anything is left.
    state.clip = state.clip.getIntersection (r.toFloat().transformedBy (state.transform));
    return !state.clip.isEmpty();
}

bool RecordingContext::clipToRectangleList (const juce::RectangleList<int>& list)
{
    // Only the list's bounding box is used, so the clip can cover gaps between the list's
    // rectangles.
    return clipToRectangle (list.getBounds());
}

void RecordingContext::clipToPath (const juce::Path& path, const juce::AffineTransform& t)
{
    // A path clip shrinks the clip only to the path's transformed bounding box, not to its exact
    // shape.
    state.clip = state.clip.getIntersection (path.getBoundsTransformed (t.followedBy (state.transform)));
}

void RecordingContext::clipToImageAlpha (const juce::Image& image, const juce::AffineTransform& t)
{
    state.clip = state.clip.getIntersection (image.getBounds().toFloat().transformedBy (t.followedBy (state.transform)));
}

bool RecordingContext::clipRegionIntersects (const juce::Rectangle<int>& r)
{
    return state.clip.intersects (r.toFloat().transformedBy (state.transform));
}

juce::Rectangle<int> RecordingContext::getClipBounds() const
{
    // Maps the device-space clip back through the inverse transform. For example, a clip of (10,
    // 10, 20, 20) under translation (5, 5) gives (5, 5, 20, 20).
    return state.clip.transformedBy (state.transform.inverted()).getSmallestIntegerContainer();
}

bool RecordingContext::isClipEmpty() const
{
    return state.clip.isEmpty();
}

void RecordingContext::saveState()
{
    saved.push_back (state);
}

void RecordingContext::restoreState()
{
    // A restore without a matching save leaves the state as it is.
    if (saved.empty())
        return;

    state = saved.back();
    saved.pop_back();
}

void RecordingContext::beginTransparencyLayer (float opacity)
{
    saveState();
    // Opacities multiply: a layer at 0.5 over opacity 0.8 records marks at 0.4 until
    // endTransparencyLayer restores 0.8.
    state.opacity *= opacity;
}

void RecordingContext::endTransparencyLayer()
{
    restoreState();
}

void RecordingContext::setFill (const juce::FillType& fill)
{
    state.fill = fill;
}

void RecordingContext::setOpacity (float opacity)
{
    state.opacity = opacity;
}

RecordingContext::Mark& RecordingContext::add (Mark::Kind kind)
{
    // The returned reference is valid only until the next add, since emplace_back may move the
    // vector's storage.
    auto& mark = marks.emplace_back();
    mark.kind = kind;
    mark.fill = state.fill;
    mark.opacity = state.opacity;
    return mark;
}

void RecordingContext::fillRect (const juce::Rectangle<int>& r, bool)
{
    fillRect (r.toFloat());
}

void RecordingContext::fillRect (const juce::Rectangle<float>& r)
{
    // Under rotation the stored area is the bounding box of the transformed corners.
    add (Mark::Kind::rectangle).area = r.transformedBy (state.transform);
}

void RecordingContext::fillRectList (const juce::RectangleList<float>& list)
{
    for (const auto& r : list)
        fillRect (r);
}

void RecordingContext::fillPath (const juce::Path& path, const juce::AffineTransform& t)
{
    auto& mark = add (Mark::Kind::path);
    // The path is stored already in device space, with its bounds kept as the area for
    // describeMarks.
    mark.path = transformed (path, t.followedBy (state.transform));
    mark.area = mark.path.getBounds();
}

void RecordingContext::drawImage (const juce::Image& image, const juce::AffineTransform& t)
{
    auto& mark = add (Mark::Kind::image);
    mark.image = image;
    mark.transform = t.followedBy (state.transform);
    mark.area = image.getBounds().toFloat().transformedBy (mark.transform);
}

void RecordingContext::drawLine (const juce::Line<float>& line)
{
    const auto start = line.getStart().transformedBy (state.transform);
    const auto end = line.getEnd().transformedBy (state.transform);
    // The area is the box spanned by the two end points, so a horizontal line has zero height.
    add (Mark::Kind::line).area = juce::Rectangle<float> (start, end);
}

void RecordingContext::setFont (const juce::Font& font)
{
    state.font = font;
}

const juce::Font& RecordingContext::getFont()
{
    return state.font;
}

void RecordingContext::drawGlyph (int glyphNumber, const juce::AffineTransform& t)
{
    auto& mark = add (Mark::Kind::glyph);
    mark.glyph = glyphNumber;
    mark.font = state.font;
    // The glyph's position is kept only as the translation of this transform; no area is recorded.
    mark.transform = t.followedBy (state.transform);
}

//==============================================================================
namespace
{
/** The character that a glyph of a font shows, found among the printable ASCII ones. */
juce::juce_wchar characterOf (const juce::Font& font, int glyph)
{
    // The cache is shared by all calls. On a miss, every printable ASCII character from 33 to 126
    // is tried, and each one that maps to a single glyph is recorded. Space (32) is outside that
    // range, so it and any unmatched glyph show as '?'.
    static std::map<std::pair<juce::Typeface*, int>, juce::juce_wchar> known;
    auto typeface = font.getTypefacePtr();
    const auto key = std::make_pair (typeface.get(), glyph);

    if (known.count (key) == 0 && typeface != nullptr)
    {
        for (juce::juce_wchar c = 33; c < 127; ++c)
        {
            juce::Array<int> glyphs;
            juce::Array<float> offsets;
            typeface->getGlyphPositions (juce::String::charToString (c), glyphs, offsets);

            if (glyphs.size() == 1)
                known.emplace (std::make_pair (typeface.get(), glyphs[0]), c);
        }
    }

    const auto found = known.find (key);
    return found != known.end() ? found->second : (juce::juce_wchar) '?';
}

std::string fillText (const RecordingContext::Mark& mark)
{
    // A colour is shown with its alpha; gradient and image fills are named only.
    if (mark.fill.isColour())
        return mark.fill.colour.toDisplayString (true).toStdString();

    return mark.fill.isGradient() ? "gradient" : "image fill";
}

std::string fontText (const juce::Font& font)
{
    std::ostringstream out;
    out << font.getTypefaceName() << " " << font.getTypefaceStyle() << " " << font.getHeight();

    // Kerning and horizontal scale are written only when they differ from their defaults.
    if (font.getExtraKerningFactor() != 0.0f)
        out << " kerning " << font.getExtraKerningFactor();

    if (font.getHorizontalScale() != 1.0f)
        out << " scale " << font.getHorizontalScale();

    return out.str();
}

std::string areaText (juce::Rectangle<float> r)
{
    std::ostringstream out;
    out << "(" << r.getX() << ", " << r.getY() << ", " << r.getWidth() << ", " << r.getHeight() << ")";
    return out.str();
}
} // namespace

std::string describeMarks (const std::vector<RecordingContext::Mark>& marks, size_t start, size_t count)
{
    using Kind = RecordingContext::Mark::Kind;
    std::ostringstream out;
    // A count past the end of marks is cut short at marks.size().
    const auto end = std::min (marks.size(), start + count);

    for (auto i = start; i < end; ++i)
    {
        const auto& mark = marks[i];
        out << "\n    ";

        switch (mark.kind)
        {
        case Kind::glyph:
        {
            juce::String text;
            auto j = i;

            // A run continues while the glyphs share the font, fill and baseline Y. Glyphs for "O"
            // and "k" at y = 12 become one line, text "Ok", placed at the first glyph's position.
            // Opacity is not compared, so the first glyph's opacity is shown for the whole run.
            while (j < end && marks[j].kind == Kind::glyph && marks[j].font == mark.font && marks[j].fill == mark.fill && marks[j].transform.getTranslationY() == mark.transform.getTranslationY())
            {
                text << juce::String::charToString (characterOf (marks[j].font, marks[j].glyph));
                ++j;
            }

            out << "text \"" << text << "\" from (" << mark.transform.getTranslationX() << ", "
                << mark.transform.getTranslationY() << ") in " << fontText (mark.font) << ", " << fillText (mark);
            // Set to the last glyph of the run, so the loop's ++i moves on to the first mark after
            // it.
            i = j - 1;
            break;
        }
        case Kind::rectangle:
            out << "rectangle " << areaText (mark.area) << ", " << fillText (mark);
            break;
        case Kind::path:
            out << "path in " << areaText (mark.area) << ", " << fillText (mark);
            break;
        case Kind::image:
            out << "image " << mark.image.getWidth() << " by " << mark.image.getHeight() << " in " << areaText (mark.area);
            break;
        case Kind::line:
            out << "line " << areaText (mark.area) << ", " << fillText (mark);
            break;
        }

        // The default opacity of 1 is left out of the text.
        if (mark.opacity != 1.0f)
            out << " at opacity " << mark.opacity;
    }

    return out.str();
}
