/*
 * Checks look::LookAndFeel by drawing into small, fully transparent images and comparing pixels
 * with the palette constants. Each test builds a LookAndFeel and, where needed, a bare component
 * (button, toggle, scroll bar, window) that is never shown, then calls a drawing method directly
 * through render. Pixel helpers turn the pixels into pass or fail results that print the colour
 * found. Exact image equality shows that lower-case and capital text draw the same. The check that
 * both fonts are made on the first call runs in a child process, so the shared faces start unmade.
 */
#include "wizard/LookAndFeel.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

namespace
{
// The image is cleared to transparent (the true argument), so any pixel with alpha above zero was
// put there by draw; isClear, isEmpty, strongestInk and rightEnd all rely on this.
juce::Image render (int width, int height, const std::function<void (juce::Graphics&)>& draw)
{
    juce::Image image (juce::Image::ARGB, width, height, true);
    juce::Graphics g (image);
    draw (g);
    return image;
}

// Includes alpha in the text, so a failure shows how much a pixel was covered as well as its
// colour; tests also compare colours as these strings.
juce::String hex (juce::Colour c) { return c.toDisplayString (true); }

// Fully covered (edge pixels of a stroke may round to 254) and within tolerance of the
// expected colour in every channel.
::testing::AssertionResult pixelIs (const juce::Image& image, int x, int y, juce::Colour expected, int tolerance = 2)
{
    // Alpha must reach 250, not 255, and each channel may be off by tolerance: with the default 2,
    // amber 0xdc8931 accepts 0xde8b33 but not 0xdf8931.
    const auto p = image.getPixelAt (x, y);
    const bool close = p.getAlpha() >= 250
        && std::abs ((int) p.getRed() - (int) expected.getRed()) <= tolerance
        && std::abs ((int) p.getGreen() - (int) expected.getGreen()) <= tolerance
        && std::abs ((int) p.getBlue() - (int) expected.getBlue()) <= tolerance;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (p)
                                         << ", expected " << hex (expected);
}

::testing::AssertionResult isClear (const juce::Image& image, int x, int y)
{
    // Only alpha is checked, so even a faint anti-aliased edge counts as drawn.
    if (image.getPixelAt (x, y).getAlpha() == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << hex (image.getPixelAt (x, y));
}

// Scans every pixel and stops at the first with any alpha; a thumb too small to draw must leave
// the whole image untouched.
bool isEmpty (const juce::Image& image)
{
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (image.getPixelAt (x, y).getAlpha() != 0)
                return false;
    return true;
}

// Exact equality with no tolerance: used to show that a text and its capitals give the very same
// pixels. Images of different sizes are never equal.
bool sameImage (const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return false;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt (x, y) != b.getPixelAt (x, y))
                return false;
    return true;
}

// Text drawn alone on a clear image keeps its colour in every covered pixel; the most
// covered one tells the colour with the least rounding.
juce::Colour strongestInk (const juce::Image& image, juce::Rectangle<int>* inkBounds = nullptr)
{
    // A default Colour has alpha 0, so the first drawn pixel replaces it; with nothing drawn the
    // result keeps alpha 0 and the bounds stay empty.
    juce::Colour best;
    juce::Rectangle<int> bounds;
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
        {
            const auto p = image.getPixelAt (x, y);
            if (p.getAlpha() == 0)
                continue;
            // The first inked pixel seeds the bounds; later ones grow them by union, giving the
            // box around all ink.
            bounds = bounds.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : bounds.getUnion ({ x, y, 1, 1 });
            // Strict greater-than keeps the first of equally covered pixels in scan order, top row
            // first, left to right.
            if (p.getAlpha() > best.getAlpha())
                best = p;
        }
    if (inkBounds != nullptr)
        *inkBounds = bounds;
    return best;
}

::testing::AssertionResult inkIs (const juce::Image& image, juce::Colour expected, int leastAlpha = 200)
{
    // A fixed channel tolerance of 3 and a lower alpha floor than pixelIs, because glyph pixels
    // are seldom fully covered; the idle window-button bar, at about 166 alpha, passes 150
    // instead.
    const auto ink = strongestInk (image);
    const bool close = ink.getAlpha() >= leastAlpha
        && std::abs ((int) ink.getRed() - (int) expected.getRed()) <= 3
        && std::abs ((int) ink.getGreen() - (int) expected.getGreen()) <= 3
        && std::abs ((int) ink.getBlue() - (int) expected.getBlue()) <= 3;
    if (close)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "ink is " << hex (ink) << ", expected " << hex (expected);
}

// The ink of the last four columns that hold any: where a line of text ends.
juce::Rectangle<int> rightEnd (const juce::Image& image, const std::function<bool (juce::Colour)>& isInk)
{
    // last becomes the rightmost column holding ink, or stays -1 when none does. Both scans stop
    // one row short of the bottom, so a line along the bottom row never counts.
    int last = -1;
    for (int x = 0; x < image.getWidth(); ++x)
        for (int y = 0; y < image.getHeight() - 1; ++y)
            if (isInk (image.getPixelAt (x, y)))
                last = x;
    juce::Rectangle<int> end;
    // Covers columns last-3 to last, clamped at 0: last 57 gives columns 54 to 57. With last at -1
    // the loop never runs and an empty rectangle comes back.
    for (int x = juce::jmax (0, last - 3); x <= last; ++x)
        for (int y = 0; y < image.getHeight() - 1; ++y)
            if (isInk (image.getPixelAt (x, y)))
                end = end.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : end.getUnion ({ x, y, 1, 1 });
    return end;
}

// Set on buttons and passed as their background colour; any pixel that took it would fail the
// palette checks.
const juce::Colour red (0xffff0000);
} // namespace

//==============================================================================
TEST (LookAndFeel, PaletteAndTheColoursItGivesTheFramework)
{
    // Each palette constant against its exact ARGB value, with the name printed on a mismatch.
    struct Row { const char* name; juce::Colour colour; juce::uint32 argb; };
    const Row palette[] = {
        { "amber", look::amber, 0xffdc8931 },   { "amberDim", look::amberDim, 0xff8a5218 },
        { "well", look::well, 0xff0e1011 },     { "panel", look::panel, 0xff181a1a },
        { "raise", look::raise, 0xff232626 },   { "raise2", look::raise2, 0xff2c302f },
        { "edge", look::edge, 0xff343937 },     { "edge2", look::edge2, 0xff414644 },
        { "text", look::text, 0xffe4e1db },     { "text2", look::text2, 0xff9a958d },
        { "text3", look::text3, 0xff6b6660 },   { "signal", look::signal, 0xff3ea06a },
        { "warn", look::warn, 0xffd4503a },
    };
    for (const auto& row : palette)
        EXPECT_EQ (row.colour.getARGB(), row.argb) << row.name;

    // The colours that the framework's own drawing takes from the look and feel.
    struct Id { const char* name; int id; juce::Colour colour; };
    // Framework colour ids and the palette colour the look and feel must give for each.
    const Id ids[] = {
        { "window background", juce::ResizableWindow::backgroundColourId, look::panel },
        { "window title", juce::DocumentWindow::textColourId, look::text2 },
        { "button", juce::TextButton::buttonColourId, look::raise },
        { "button text", juce::TextButton::textColourOffId, look::text2 },
        { "button text, on", juce::TextButton::textColourOnId, look::amber },
        { "editor background", juce::TextEditor::backgroundColourId, look::well },
        { "editor text", juce::TextEditor::textColourId, look::text2 },
        { "editor outline", juce::TextEditor::outlineColourId, look::edge },
        { "editor outline, focused", juce::TextEditor::focusedOutlineColourId, look::edge },
        { "editor selection", juce::TextEditor::highlightColourId, look::amberDim },
        { "toggle label", juce::ToggleButton::textColourId, look::text },
        { "scroll-bar thumb", juce::ScrollBar::thumbColourId, look::edge2 },
        { "alert background", juce::AlertWindow::backgroundColourId, look::raise },
        { "alert text", juce::AlertWindow::textColourId, look::text },
        { "alert outline", juce::AlertWindow::outlineColourId, look::edge },
        { "tooltip background", juce::TooltipWindow::backgroundColourId, look::raise },
        { "tooltip text", juce::TooltipWindow::textColourId, look::text2 },
        { "tooltip outline", juce::TooltipWindow::outlineColourId, look::edge },
    };
    look::LookAndFeel lnf;
    juce::LookAndFeel_V4 stock;
    for (const auto& row : ids)
    {
        SCOPED_TRACE (row.name);
        EXPECT_EQ (hex (lnf.findColour (row.id)), hex (row.colour));
        // Shows that each id was really set, not merely left at a default that happens to match.
        EXPECT_NE (hex (stock.findColour (row.id)), hex (row.colour));  // not the framework's own
    }
    // Ids it does not set keep the framework's dark scheme.
    EXPECT_EQ (lnf.findColour (juce::Slider::thumbColourId), stock.findColour (juce::Slider::thumbColourId));
    // The default scroll-bar width; the ScrollBarThumb test draws bars 10 pixels thick to match.
    EXPECT_EQ (lnf.getDefaultScrollbarWidth(), 10);
}

//==============================================================================
TEST (LookAndFeel, FacesAreMadeOnceAndShared)
{
    // false asks for the Regular face and true for Medium.
    const auto regular = look::montserrat (false);
    const auto medium = look::montserrat (true);
    ASSERT_NE (regular, nullptr);
    ASSERT_NE (medium, nullptr);
    EXPECT_EQ (regular->getName(), "Montserrat");
    EXPECT_EQ (regular->getStyle(), "Regular");
    EXPECT_EQ (medium->getName(), "Montserrat");
    EXPECT_EQ (medium->getStyle(), "Medium");

    // Later calls give back the very same face objects.
    EXPECT_EQ (look::montserrat (false).get(), regular.get());
    EXPECT_EQ (look::montserrat (true).get(), medium.get());

    // Each call hands out one more reference to the same face.
    const auto before = regular->getReferenceCount();
    {
        const auto again = look::montserrat (false);
        EXPECT_EQ (regular->getReferenceCount(), before + 1);
    }
    EXPECT_EQ (regular->getReferenceCount(), before);

    // The look and feel draws every unnamed font in the Regular face.
    look::LookAndFeel lnf;
    // A font with no typeface name resolves to the shared Regular face, not to a copy of it.
    EXPECT_EQ (lnf.getTypefaceForFont (juce::Font (14.0f)).get(), regular.get());
}

// The threadsafe style runs the block in a freshly started child process, so no earlier test can
// have made the faces yet.
TEST (LookAndFeel, FirstCallMakesBothFacesWhateverItsArgument)
{
    // A fresh process, so that this call is the first: asking for Medium first still makes
    // Regular too, and the two stay distinct and stable.
    GTEST_FLAG_SET (death_test_style, "threadsafe");
    // The child leaves through std::_Exit, which skips static destructors and exit handlers, and
    // the exit code alone carries the result; any check failing gives 1.
    EXPECT_EXIT (
        {
            const auto medium = look::montserrat (true);
            const auto regular = look::montserrat (false);
            const bool made = medium != nullptr && regular != nullptr && medium != regular
                              && medium->getStyle() == "Medium" && regular->getStyle() == "Regular";
            const bool same = look::montserrat (true) == medium && look::montserrat (false) == regular;
            // The statics plus the two held here.
            const bool counted = medium->getReferenceCount() == 2 && regular->getReferenceCount() == 2;
            std::_Exit (made && same && counted ? 0 : 1);
        },
        ::testing::ExitedWithCode (0), "");
}

TEST (LookAndFeel, LabelFontsAndKerning)
{
    look::LookAndFeel lnf;
    const auto medium = look::montserrat (true);
    const auto regular = look::montserrat (false);

    // Heights well apart, so a kerning fixed in pixels would not match all three.
    struct Row { float height; };
    for (const auto row : { Row { 9.0f }, Row { 10.5f }, Row { 24.0f } })
    {
        SCOPED_TRACE (row.height);
        const auto font = look::label (row.height);
        EXPECT_EQ (font.getTypefacePtr().get(), medium.get());
        EXPECT_FLOAT_EQ (font.getHeight(), row.height);
        EXPECT_FLOAT_EQ (font.getExtraKerningFactor(), 0.1f);

        // One tenth of the height is added after each character.
        const auto plain = juce::Font (medium).withHeight (row.height);
        // Extra kerning is a fraction of the height added per character; at 24 the six letters of
        // OMBRIX gain 6 × 0.1 × 24 = 14.4 pixels over the same face without kerning.
        EXPECT_NEAR (font.getStringWidthFloat ("OMBRIX"),
                     plain.getStringWidthFloat ("OMBRIX") + 6 * 0.1f * row.height, 0.01f);
    }

    juce::TextButton button ("b");
    // The button font ignores the button's height, even 0, and is always the 10.5 label.
    for (int height : { 0, 20, 36 })
        EXPECT_EQ (lnf.getTextButtonFont (button, height), look::label (10.5f));

    // Labels get the Regular face at 12.5 with no extra kerning, unlike look::label.
    juce::Label label;
    const auto labelFont = lnf.getLabelFont (label);
    EXPECT_EQ (labelFont.getTypefacePtr().get(), regular.get());
    EXPECT_FLOAT_EQ (labelFont.getHeight(), 12.5f);
    EXPECT_FLOAT_EQ (labelFont.getExtraKerningFactor(), 0.0f);
}

TEST (LookAndFeel, CaptionDrawsCapitalsInItsColour)
{
    // Draws one line of text 9 high in warn, left-aligned and centred vertically in a 200 by 20
    // strip.
    auto draw = [] (const juce::String& s)
    {
        return render (200, 20, [&] (juce::Graphics& g)
        {
            look::caption (g, s, { 0, 0, 200, 20 }, look::warn, juce::Justification::centredLeft, 9.0f);
        });
    };
    const auto lower = draw ("Mock: nothing is installed");
    // Identical pixels show the text is turned into capitals before it is drawn.
    EXPECT_TRUE (sameImage (lower, draw ("MOCK: NOTHING IS INSTALLED")));
    EXPECT_TRUE (inkIs (lower, look::warn));
}

TEST (LookAndFeel, TooltipsAreDrawnInThePalette)
{
    // The Change buttons' tip, as the tooltip window draws it: a raise plate with an edge
    // outline and the text in text2.
    look::LookAndFeel lnf;
    // The tooltip is drawn to the full 240 by 26 area, so the outline lies on the image's outer
    // pixels.
    const auto tip = render (240, 26, [&] (juce::Graphics& g)
    {
        lnf.drawTooltip (g, "Install VST3 into another folder", 240, 26);
    });

    // Midpoints of the four sides are outline; (3, 13) and (120, 2) lie inside it and must be
    // plate.
    EXPECT_TRUE (pixelIs (tip, 0, 13, look::edge));
    EXPECT_TRUE (pixelIs (tip, 239, 13, look::edge));
    EXPECT_TRUE (pixelIs (tip, 120, 0, look::edge));
    EXPECT_TRUE (pixelIs (tip, 120, 25, look::edge));
    EXPECT_TRUE (pixelIs (tip, 3, 13, look::raise));
    EXPECT_TRUE (pixelIs (tip, 120, 2, look::raise));

    // The text's most covered pixel, away from the outline, is text2 itself.
    juce::Point<int> brightest { 2, 2 };
    // The search stays two pixels in from every side to keep away from the outline; it starts on a
    // plate pixel, so any brighter pixel found is text.
    for (int y = 2; y < 24; ++y)
        for (int x = 2; x < 238; ++x)
            if (tip.getPixelAt (x, y).getBrightness() > tip.getPixelAt (brightest.x, brightest.y).getBrightness())
                brightest = { x, y };
    // Tolerance 3 instead of 2, since even the most covered glyph pixel may carry some rounding.
    EXPECT_TRUE (pixelIs (tip, brightest.x, brightest.y, look::text2, 3));
}

//==============================================================================
TEST (LookAndFeel, TextButtonsFollowTheirStateAlone)
{
    struct Row
    {
        const char* name;
        bool enabled, toggled, highlighted, down;
        juce::Colour fill, outline, ink;
    };
    // By the table: when enabled, hover or press lifts the fill to raise2; hover alone gives an
    // amberDim outline and text ink; toggled (primary) gives amber outline and ink; disabled
    // always gives panel, edge and text3.
    const Row rows[] = {
        { "idle",                      true,  false, false, false, look::raise,  look::edge,     look::text2 },
        { "under the mouse",           true,  false, true,  false, look::raise2, look::amberDim, look::text },
        { "down, mouse gone",          true,  false, false, true,  look::raise2, look::edge,     look::text2 },
        { "down under the mouse",      true,  false, true,  true,  look::raise2, look::amberDim, look::text },
        { "primary",                   true,  true,  false, false, look::raise,  look::amber,    look::amber },
        { "primary under the mouse",   true,  true,  true,  false, look::raise2, look::amber,    look::amber },
        { "primary down",              true,  true,  true,  true,  look::raise2, look::amber,    look::amber },
        { "disabled",                  false, false, false, false, look::panel,  look::edge,     look::text3 },
        { "disabled primary, hovered", false, true,  true,  true,  look::panel,  look::edge,     look::text3 },
    };

    look::LookAndFeel lnf;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::TextButton button ("Next");
        button.setBounds (0, 0, 120, 36);
        button.setEnabled (row.enabled);
        button.setToggleState (row.toggled, juce::dontSendNotification);
        // Neither colours set on the button nor the colour passed in change anything.
        button.setColour (juce::TextButton::buttonColourId, red);
        button.setColour (juce::TextButton::buttonOnColourId, red);
        button.setColour (juce::TextButton::textColourOffId, red);
        button.setColour (juce::TextButton::textColourOnId, red);

        const auto background = render (120, 36, [&] (juce::Graphics& g)
        {
            // The red passed as the background colour must be ignored as well.
            lnf.drawButtonBackground (g, button, red, row.highlighted, row.down);
        });
        // (6, 18) and (60, 8) lie inside the outline, so they must be plate fill.
        EXPECT_TRUE (pixelIs (background, 6, 18, row.fill));
        EXPECT_TRUE (pixelIs (background, 60, 8, row.fill));
        // Midpoints of the four sides of 120 by 36 lie on the outline.
        for (auto [x, y] : { std::pair { 0, 18 }, { 119, 18 }, { 60, 0 }, { 60, 35 } })
            EXPECT_TRUE (pixelIs (background, x, y, row.outline));

        const auto label = render (120, 36, [&] (juce::Graphics& g)
        {
            lnf.drawButtonText (g, button, row.highlighted, row.down);
        });
        // Text colour is judged by the strongest glyph pixel, since edges blend into the clear
        // background.
        EXPECT_TRUE (inkIs (label, row.ink));
    }
}

TEST (LookAndFeel, ButtonTextIsCapitalsCentredAndCutWithoutEllipsis)
{
    look::LookAndFeel lnf;
    auto draw = [&] (const juce::String& caption, int width)
    {
        juce::TextButton button (caption);
        button.setBounds (0, 0, width, 36);
        return render (width, 36, [&] (juce::Graphics& g) { lnf.drawButtonText (g, button, false, false); });
    };

    const auto lower = draw ("Install", 120);
    // The same image shows that button text is drawn in capitals.
    EXPECT_TRUE (sameImage (lower, draw ("INSTALL", 120)));

    juce::Rectangle<int> ink;
    strongestInk (lower, &ink);
    // The ink box centres on (60, 18), the centre of the 120 by 36 button, within 2 pixels.
    EXPECT_NEAR (ink.getCentreX(), 60, 2);
    EXPECT_NEAR (ink.getCentreY(), 18, 2);

    // Too wide: whole letters are dropped from the end and the rest stays centred; no
    // ellipsis, so the last ink is a full capital, not a low dot.
    const auto cut = draw ("Abcdefghijklmnopqrstuvwxyz", 60);
    // Pixels over alpha 80 count as ink, so faint edges do not move the end.
    const auto end = rightEnd (cut, [] (juce::Colour p) { return p.getAlpha() > 80; });
    // The text stops inside the 60-pixel button. Ink at least 6 high in the last four columns is a
    // full capital; an ellipsis's dots would be lower (the title bar test expects at most 3).
    EXPECT_LT (end.getRight(), 60);
    EXPECT_GE (end.getHeight(), 6);
}

//==============================================================================
TEST (LookAndFeel, TickBoxStates)
{
    struct Row
    {
        const char* name;
        bool ticked, enabled, highlighted;
        juce::Colour outline, centre;
    };
    // Unticked boxes keep a well centre, and hovering turns the outline amberDim; ticked ones are
    // amber all over; disabled ones use an edge outline, with a text3 centre when ticked.
    const Row rows[] = {
        { "unticked",                    false, true,  false, look::edge2,    look::well },
        { "unticked, highlighted",       false, true,  true,  look::amberDim, look::well },
        { "ticked",                      true,  true,  false, look::amber,    look::amber },
        { "ticked, highlighted",         true,  true,  true,  look::amber,    look::amber },
        { "disabled",                    false, false, true,  look::edge,     look::well },
        { "disabled, ticked (required)", true,  false, false, look::edge,     look::text3 },
    };

    look::LookAndFeel lnf;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::ToggleButton toggle;
        // The area the framework offers: 20 square at (0, 0), so the 13-pixel box spans 3.5 to 16.5.
        const auto image = render (20, 20, [&] (juce::Graphics& g)
        {
            // The focus argument is true here and false in the offset case below.
            lnf.drawTickBox (g, toggle, 0.0f, 0.0f, 20.0f, 20.0f, row.ticked, row.enabled, row.highlighted, true);
        });
        // Columns 3 and 16 and row 3 hold the outline; columns 5 and 14 must stay well, a ring
        // between outline and centre; (7, 7) to (12, 12) must be the centre colour; columns 2 and
        // 17 lie outside the box.
        EXPECT_TRUE (pixelIs (image, 3, 10, row.outline));
        EXPECT_TRUE (pixelIs (image, 16, 10, row.outline));
        EXPECT_TRUE (pixelIs (image, 10, 3, row.outline));
        EXPECT_TRUE (pixelIs (image, 5, 10, look::well));
        EXPECT_TRUE (pixelIs (image, 10, 10, row.centre));
        EXPECT_TRUE (pixelIs (image, 7, 7, row.centre));
        EXPECT_TRUE (pixelIs (image, 12, 12, row.centre));
        EXPECT_TRUE (pixelIs (image, 14, 10, look::well));
        EXPECT_TRUE (isClear (image, 2, 10));
        EXPECT_TRUE (isClear (image, 17, 10));
    }

    // An area of another size keeps the box 13 across, centred in it.
    juce::ToggleButton toggle;
    const auto offset = render (40, 40, [&] (juce::Graphics& g)
    {
        lnf.drawTickBox (g, toggle, 10.0f, 10.0f, 24.0f, 24.0f, true, true, false, false);
    });
    // Box from 10 + (24 - 14) / 2 + 0.5 = 15.5 to 28.5 both ways.
    EXPECT_TRUE (pixelIs (offset, 15, 22, look::amber));
    // Each outline is matched by a clear pixel just past it, so the box is exactly 13 across
    // whatever the area.
    EXPECT_TRUE (isClear (offset, 14, 22));
    EXPECT_TRUE (pixelIs (offset, 28, 22, look::amber));
    EXPECT_TRUE (isClear (offset, 29, 22));
    EXPECT_TRUE (pixelIs (offset, 22, 15, look::amber));
    EXPECT_TRUE (isClear (offset, 22, 14));
    EXPECT_TRUE (pixelIs (offset, 22, 22, look::amber));  // inner square 18.5 to 25.5
    EXPECT_TRUE (pixelIs (offset, 17, 22, look::well));
}

//==============================================================================
TEST (LookAndFeel, ScrollBarThumb)
{
    struct Row
    {
        const char* name;
        bool vertical;
        int thickness, start, size;
        bool over, down;
        juce::Colour colour;
        juce::Rectangle<int> thumb;  // in pixels; empty when nothing is drawn
    };
    // By the table, the thumb is inset 2 pixels at each end along the bar (start 20, size 40 gives
    // 22 to 58) and is thickness minus 4 across, but never under 4 (thickness 10 gives 6;
    // thickness 4 or 3 gives 4). Sizes 4 and 1 leave no length after the inset, so nothing is
    // drawn.
    const Row rows[] = {
        { "idle",                 true,  10, 20, 40, false, false, look::edge2, { 2, 22, 6, 36 } },
        { "under the mouse",      true,  10, 20, 40, true,  false, look::text3, { 2, 22, 6, 36 } },
        { "pressed",              true,  10, 20, 40, true,  true,  look::text2, { 2, 22, 6, 36 } },
        { "pressed, mouse gone",  true,  10, 20, 40, false, true,  look::text2, { 2, 22, 6, 36 } },
        { "narrow bar",           true,  4,  30, 30, false, false, look::edge2, { 2, 32, 4, 26 } },
        { "horizontal",           false, 10, 20, 40, false, false, look::edge2, { 22, 2, 36, 6 } },
        { "horizontal, narrow",   false, 3,  20, 40, true,  false, look::text3, { 22, 2, 36, 4 } },
        { "thumb of four",        true,  10, 20, 4,  false, false, look::edge2, {} },
        { "thumb of one",         false, 10, 20, 1,  false, false, look::edge2, {} },
    };

    look::LookAndFeel lnf;
    for (const auto& row : rows)
    {
        SCOPED_TRACE (row.name);
        juce::ScrollBar bar (row.vertical);
        const auto image = render (80, 80, [&] (juce::Graphics& g)
        {
            // The bar's area is its thickness across and the full 80 pixels along.
            const int w = row.vertical ? row.thickness : 80, h = row.vertical ? 80 : row.thickness;
            lnf.drawScrollbar (g, bar, 0, 0, w, h, row.vertical, row.start, row.size, row.over, row.down);
        });

        if (row.thumb.isEmpty())
        {
            // Even the track must be absent: the whole image stays transparent.
            EXPECT_TRUE (isEmpty (image));
            continue;
        }
        // Away from the rounded ends the thumb fills its rectangle exactly; no track.
        const auto centre = row.thumb.getCentre();
        // The centre, the first and last pixels across, and clear pixels just beyond each side
        // prove the thumb fills its rectangle exactly with nothing around it. The ends are tested
        // only on the centre line, where rounding cannot reach.
        EXPECT_TRUE (pixelIs (image, centre.x, centre.y, row.colour));
        if (row.vertical)
        {
            EXPECT_TRUE (pixelIs (image, row.thumb.getX(), centre.y, row.colour));
            EXPECT_TRUE (pixelIs (image, row.thumb.getRight() - 1, centre.y, row.colour));
            EXPECT_TRUE (isClear (image, row.thumb.getX() - 1, centre.y));
            EXPECT_TRUE (isClear (image, row.thumb.getRight(), centre.y));
            EXPECT_TRUE (isClear (image, centre.x, row.thumb.getY() - 1));
            EXPECT_TRUE (isClear (image, centre.x, row.thumb.getBottom()));
        }
        else
        {
            EXPECT_TRUE (pixelIs (image, centre.x, row.thumb.getY(), row.colour));
            EXPECT_TRUE (pixelIs (image, centre.x, row.thumb.getBottom() - 1, row.colour));
            EXPECT_TRUE (isClear (image, centre.x, row.thumb.getY() - 1));
            EXPECT_TRUE (isClear (image, centre.x, row.thumb.getBottom()));
            EXPECT_TRUE (isClear (image, row.thumb.getX() - 1, centre.y));
            EXPECT_TRUE (isClear (image, row.thumb.getRight(), centre.y));
        }
    }
}

//==============================================================================
TEST (LookAndFeel, TitleBarGradientLineAndCentredCapitals)
{
    look::LookAndFeel lnf;
    auto draw = [&] (const juce::String& name, int width, bool onLeft)
    {
        // Zero buttons and never put on the desktop, so the window is not active and the title is
        // drawn in text3.
        juce::DocumentWindow window (name, look::panel, 0, false);  // not on the desktop: inactive
        return render (width, 30, [&] (juce::Graphics& g)
        {
            // 40 and 100 are the title space offered by the framework; the title ignores it and
            // centres across the full 400.
            lnf.drawDocumentWindowTitleBar (window, g, width, 30, 40, 100, nullptr, onLeft);
        });
    };

    const auto bar = draw ("Ombrix Installer", 400, true);
    // Three rows down the gradient, each a little darker, within 1 per channel.
    EXPECT_TRUE (pixelIs (bar, 3, 0, juce::Colour (0xff202323), 1));
    EXPECT_TRUE (pixelIs (bar, 3, 14, juce::Colour (0xff1e2121), 1));
    EXPECT_TRUE (pixelIs (bar, 3, 28, juce::Colour (0xff1b1e1e), 1));
    // Row 29 is a black line across the full width.
    for (int x : { 0, 200, 399 })
        EXPECT_TRUE (pixelIs (bar, x, 29, juce::Colours::black));

    // The title: capitals in text3 (the window is not active), centred across the whole bar
    // whatever title space and side the framework asks for.
    EXPECT_TRUE (sameImage (bar, draw ("OMBRIX INSTALLER", 400, false)));
    juce::Rectangle<int> ink;
    juce::Colour brightest;
    for (int y = 0; y < 29; ++y)
        for (int x = 20; x < 400; ++x)
        {
            const auto p = bar.getPixelAt (x, y);
            // The gradient's greens are 0x23, 0x21 and 0x1e, all under 0x30, so only title glyphs
            // pass.
            if (p.getGreen() > 0x30)
                ink = ink.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : ink.getUnion ({ x, y, 1, 1 });
            if (p.getGreen() > brightest.getGreen())
                brightest = p;
        }
    // The ink centres on x 200, the bar's middle, not on the 40 to 140 title space.
    EXPECT_NEAR (ink.getCentreX(), 200, 2);
    EXPECT_NEAR (ink.getCentreY(), 15, 2);
    // text3's green is 0x66 and text2's is 0x95: the brightest pixel must be within 8 of 0x66 and
    // below 0x95 - 20 = 0x81, so an inactive title cannot pass in text2.
    EXPECT_NEAR ((int) brightest.getGreen(), (int) look::text3.getGreen(), 8);
    EXPECT_LT ((int) brightest.getGreen(), (int) look::text2.getGreen() - 20);

    // Too long for the bar: it ends in an ellipsis, low dots rather than a capital.
    const auto narrow = draw ("Ombrix Installer for every host", 90, false);
    const auto end = rightEnd (narrow, [] (juce::Colour p) { return p.getGreen() > 0x40; });
    EXPECT_FALSE (end.isEmpty());
    // At most 3 pixels high at the right end means dots, not a cut capital as in the button test.
    EXPECT_LE (end.getHeight(), 3);
    EXPECT_TRUE (sameImage (narrow, draw ("OMBRIX INSTALLER FOR EVERY HOST", 90, true)));
}

//==============================================================================
TEST (LookAndFeel, WindowButtons)
{
    look::LookAndFeel lnf;
    auto make = [&] (int type)
    {
        // The raw pointer goes at once into unique_ptr, so it is deleted if the cast fails.
        std::unique_ptr<juce::Button> made (lnf.createDocumentWindowButton (type));
        auto* button = dynamic_cast<look::LookAndFeel::WindowButton*> (made.get());
        EXPECT_NE (button, nullptr);
        if (button != nullptr)
        {
            // Only after the cast succeeds is ownership moved to a pointer of the derived type;
            // releasing first keeps the button from being deleted twice.
            made.release();
            // type keeps the framework's button kind; name and text are both "window" for every
            // kind.
            EXPECT_EQ (button->type, type);
            EXPECT_EQ (button->getName(), "window");
            EXPECT_EQ (button->getButtonText(), "window");
        }
        return std::unique_ptr<look::LookAndFeel::WindowButton> (button);
    };
    auto paint = [] (look::LookAndFeel::WindowButton& button, int w, int h, bool highlighted, bool down)
    {
        button.setBounds (0, 0, w, h);
        // paintButton is called directly with the given hover and press flags, without any mouse
        // events.
        return render (w, h, [&] (juce::Graphics& g) { button.paintButton (g, highlighted, down); });
    };

    // Close, 36 by 30 as the framework places it: plate (3, 4, 30, 22), glyph 10.2 square
    // centred on (18, 15).
    auto close = make (juce::DocumentWindow::closeButton);
    const auto hot = paint (*close, 36, 30, true, false);
    // (4, 5) and (31, 24) lie just inside the plate (3, 4, 30, 22); (2, 15) and (18, 3) lie just
    // outside it.
    EXPECT_TRUE (pixelIs (hot, 4, 5, look::raise2));
    EXPECT_TRUE (pixelIs (hot, 31, 24, look::raise2));
    EXPECT_TRUE (isClear (hot, 2, 15));
    EXPECT_TRUE (isClear (hot, 18, 3));
    // Wider tolerances, since the thin diagonal arms rarely cover a whole pixel.
    EXPECT_TRUE (pixelIs (hot, 18, 15, look::warn, 24));  // the crossing
    EXPECT_TRUE (pixelIs (hot, 14, 11, look::warn, 40));  // near each arm's end
    EXPECT_TRUE (pixelIs (hot, 21, 11, look::warn, 40));
    EXPECT_TRUE (pixelIs (hot, 18, 11, look::raise2));    // between the arms
    EXPECT_TRUE (pixelIs (hot, 18, 19, look::raise2));

    const auto idle = paint (*close, 36, 30, false, false);
    // Idle: no plate, the cross in text3, and nothing between the arms.
    EXPECT_TRUE (isClear (idle, 4, 5));
    EXPECT_TRUE (inkIs (idle, look::text3));
    EXPECT_TRUE (isClear (idle, 18, 11));

    // Pressed with the mouse gone: the plate, and the glyph back in text3.
    const auto pressed = paint (*close, 36, 30, false, true);
    // Pressing alone shows the plate but not the hover colour.
    EXPECT_TRUE (pixelIs (pressed, 4, 5, look::raise2));
    EXPECT_TRUE (pixelIs (pressed, 18, 15, look::text3, 24));

    // Minimise: one bar across the middle, amber when hovered; maximise draws the same.
    auto minimise = make (juce::DocumentWindow::minimiseButton);
    auto maximise = make (juce::DocumentWindow::maximiseButton);
    const auto bar = paint (*minimise, 36, 30, true, false);
    EXPECT_TRUE (sameImage (bar, paint (*maximise, 36, 30, true, false)));
    // The 1.3-wide line is centred on y 15, the boundary between rows 14 and 15, from
    // x 12.9 to 23.1: each of the two rows is 0.65 covered.
    const auto halfAmber = look::raise2.interpolatedWith (look::amber, 0.65f);
    for (int x : { 14, 18, 22 })
    {
        EXPECT_TRUE (pixelIs (bar, x, 14, halfAmber, 6));
        EXPECT_TRUE (pixelIs (bar, x, 15, halfAmber, 6));
        EXPECT_TRUE (pixelIs (bar, x, 13, look::raise2));
        EXPECT_TRUE (pixelIs (bar, x, 16, look::raise2));
    }
    // Columns 11 and 24 lie just outside the line's 12.9 to 23.1 span.
    EXPECT_TRUE (pixelIs (bar, 11, 15, look::raise2));
    EXPECT_TRUE (pixelIs (bar, 24, 15, look::raise2));
    const auto idleBar = paint (*minimise, 36, 30, false, false);
    // With no plate, the bar's 0.65 coverage is its alpha: 0.65 × 255 ≈ 166, below inkIs's default
    // floor of 200, so 150 is used.
    EXPECT_TRUE (inkIs (idleBar, look::text3, 150));
    EXPECT_NEAR ((int) idleBar.getPixelAt (18, 14).getAlpha(), 166, 6);
    EXPECT_NEAR ((int) idleBar.getPixelAt (18, 15).getAlpha(), 166, 6);

    // Lower than 8 pixels: a plate of no height, so only the glyph is drawn.
    const auto flat = paint (*minimise, 20, 7, true, false);
    // Any pixel over alpha 100 must be amber in green, about 0x89; a raise2 plate (green 0x30)
    // under the bar would pull it down.
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 20; ++x)
        {
            const auto p = flat.getPixelAt (x, y);
            if (p.getAlpha() > 100)
            {
                EXPECT_NEAR ((int) p.getGreen(), (int) look::amber.getGreen(), 6) << x << ", " << y;
            }
        }
}
