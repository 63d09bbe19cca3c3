#pragma once

#include <juce_graphics/juce_graphics.h>

#include <string>
#include <vector>

/** A graphics context that draws nothing and keeps a record of what it was asked to draw.

    Every glyph, filled rectangle, filled path (strokes and ellipses arrive as paths) and
    image becomes one Mark, with the fill and font in force and its place in the
    coordinates of the Graphics that the context was made for. A text drawn with
    Graphics::drawText or drawFittedText arrives as its glyphs, each placed by the box,
    justification and ellipsis flag of that call, so two texts drawn alike leave equal
    marks and a text that differs in any of those leaves different ones.
*/
class RecordingContext : public juce::LowLevelGraphicsContext
{
public:
    struct Mark
    {
        enum class Kind
        {
            rectangle,
            path,
            glyph,
            image,
            line
        };

        Kind kind = Kind::rectangle;
        juce::FillType fill;
        float opacity = 1.0f;
        juce::Rectangle<float> area; /**< rectangle and line; the bounds of a path or image */
        juce::Path path;             /**< in the recording's coordinates */
        int glyph = 0;
        juce::AffineTransform transform; /**< where a glyph or an image is placed */
        juce::Font font;                 /**< a glyph's font */
        juce::Image image;

        bool operator== (const Mark&) const;
        bool operator!= (const Mark& other) const { return !operator== (other); }
    };

    /** Nothing outside the clip is recorded by the Graphics calls that test it. */
    explicit RecordingContext (juce::Rectangle<int> clip);

    std::vector<Mark> marks;

    //==============================================================================
    bool isVectorDevice() const override { return false; }
    void setOrigin (juce::Point<int>) override;
    void addTransform (const juce::AffineTransform&) override;
    float getPhysicalPixelScaleFactor() override;

    bool clipToRectangle (const juce::Rectangle<int>&) override;
    bool clipToRectangleList (const juce::RectangleList<int>&) override;
    void excludeClipRectangle (const juce::Rectangle<int>&) override {}
    void clipToPath (const juce::Path&, const juce::AffineTransform&) override;
    void clipToImageAlpha (const juce::Image&, const juce::AffineTransform&) override;
    bool clipRegionIntersects (const juce::Rectangle<int>&) override;
    juce::Rectangle<int> getClipBounds() const override;
    bool isClipEmpty() const override;

    void saveState() override;
    void restoreState() override;
    void beginTransparencyLayer (float opacity) override;
    void endTransparencyLayer() override;

    void setFill (const juce::FillType&) override;
    void setOpacity (float) override;
    void setInterpolationQuality (juce::Graphics::ResamplingQuality) override {}

    void fillRect (const juce::Rectangle<int>&, bool replaceExistingContents) override;
    void fillRect (const juce::Rectangle<float>&) override;
    void fillRectList (const juce::RectangleList<float>&) override;
    void fillPath (const juce::Path&, const juce::AffineTransform&) override;
    void drawImage (const juce::Image&, const juce::AffineTransform&) override;
    void drawLine (const juce::Line<float>&) override;

    void setFont (const juce::Font&) override;
    const juce::Font& getFont() override;
    void drawGlyph (int glyphNumber, const juce::AffineTransform&) override;

private:
    struct State
    {
        juce::AffineTransform transform;
        juce::Rectangle<float> clip; /**< in the recording's coordinates */
        juce::FillType fill;
        float opacity = 1.0f;
        juce::Font font;
    };

    Mark& add (Mark::Kind);

    State state;
    std::vector<State> saved;
};

//==============================================================================
/** What a painting function draws into a clip of the given bounds. */
template <typename Paint>
std::vector<RecordingContext::Mark> recordDrawing (juce::Rectangle<int> clip, Paint&& paint)
{
    RecordingContext context (clip);
    {
        juce::Graphics g (context);
        paint (g);
    }
    return std::move (context.marks);
}

/** Marks told as a person would read them: glyphs of one font, fill and baseline run
    together into one text (blanks are not drawn, so they do not show).
*/
std::string describeMarks (const std::vector<RecordingContext::Mark>&, size_t start, size_t count);
