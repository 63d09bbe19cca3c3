#include "wizard/LookAndFeel.h"

#include <BinaryData.h>

namespace look
{

//==============================================================================
// Declared in this order; all opaque ARGB.
const juce::Colour amber    { 0xffdc8931 };
const juce::Colour amberDim { 0xff8a5218 };
const juce::Colour well     { 0xff0e1011 };
const juce::Colour panel    { 0xff181a1a };
const juce::Colour raise    { 0xff232626 };
const juce::Colour raise2   { 0xff2c302f };
const juce::Colour edge     { 0xff343937 };
const juce::Colour edge2    { 0xff414644 };
const juce::Colour text     { 0xffe4e1db };
const juce::Colour text2    { 0xff9a958d };
const juce::Colour text3    { 0xff6b6660 };
const juce::Colour signal   { 0xff3ea06a };
const juce::Colour warn     { 0xffd4503a };

namespace
{
    // The title bar's own gradient, top edge to bottom edge, and its bottom line.
    const juce::Colour titleBarTop    { 0xff202323 };
    const juce::Colour titleBarBottom { 0xff1b1e1e };

    constexpr float buttonTextHeight = 10.5f;
    constexpr float labelKerning = 0.1f;
    constexpr float tickBoxSize = 13.0f;
}

//==============================================================================
juce::ReferenceCountedObjectPtr<juce::Typeface> montserrat (bool bold)
{
    // Both faces are made at the first call, Regular first, whatever the argument: the
    // statics are initialised in the order of their declarations, each exactly once and
    // thread-safely. The resource bytes live as long as the program, as the faces need.
    static const juce::Typeface::Ptr regular =
        juce::Typeface::createSystemTypefaceFor (BinaryData::MontserratRegular_ttf,
                                                 (size_t) BinaryData::MontserratRegular_ttfSize);
    static const juce::Typeface::Ptr med =
        juce::Typeface::createSystemTypefaceFor (BinaryData::MontserratMedium_ttf,
                                                 (size_t) BinaryData::MontserratMedium_ttfSize);
    return bold ? med : regular;
}

juce::Font label (float height)
{
    return juce::Font (montserrat (true)).withHeight (height).withExtraKerningFactor (labelKerning);
}

void caption (juce::Graphics& g, const juce::String& textToDraw, juce::Rectangle<int> area,
              juce::Colour colour, juce::Justification justification, float size)
{
    g.setColour (colour);
    g.setFont (label (size));
    g.drawText (textToDraw.toUpperCase(), area, justification, true);
}

//==============================================================================
LookAndFeel::LookAndFeel()
{
    // Every font that names no face is drawn in Montserrat Regular while this is the
    // default look and feel. This is also the first call of montserrat(), so it makes
    // both faces as soon as the application object exists.
    setDefaultSansSerifTypeface (montserrat (false));

    // These reach the framework's own drawing (window background, text editor, toggle
    // labels, alert windows, dialogs and tooltips); the overrides below use the palette
    // directly.
    setColour (juce::ResizableWindow::backgroundColourId, panel);
    setColour (juce::DocumentWindow::textColourId, text2);
    setColour (juce::TextButton::buttonColourId, raise);
    setColour (juce::TextButton::textColourOffId, text2);
    setColour (juce::TextButton::textColourOnId, amber);
    setColour (juce::TextEditor::backgroundColourId, well);
    setColour (juce::TextEditor::textColourId, text2);
    setColour (juce::TextEditor::outlineColourId, edge);
    setColour (juce::TextEditor::focusedOutlineColourId, edge);
    setColour (juce::TextEditor::highlightColourId, amberDim);
    setColour (juce::ToggleButton::textColourId, text);
    setColour (juce::ScrollBar::thumbColourId, edge2);
    setColour (juce::AlertWindow::backgroundColourId, raise);
    setColour (juce::AlertWindow::textColourId, text);
    setColour (juce::AlertWindow::outlineColourId, edge);

    // The tooltip window (the Change buttons' tips) in the palette, not the framework's own
    // dark blue-grey and white.
    setColour (juce::TooltipWindow::backgroundColourId, raise);
    setColour (juce::TooltipWindow::textColourId, text2);
    setColour (juce::TooltipWindow::outlineColourId, edge);
}

LookAndFeel::~LookAndFeel() = default;

//==============================================================================
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar&, int x, int y, int width, int height,
                                 bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                                 bool isMouseOver, bool isMouseDown)
{
    // The thumb alone: no track, no background. A bar thinner than 8 still gets a thumb
    // 4 across; a thumb of 4 or less along the bar has no length and draws nothing.
    const auto colour = isMouseDown ? text2 : (isMouseOver ? text3 : edge2);
    const auto length = juce::jmax (thumbSize - 4, 0);

    const auto thumb = isScrollbarVertical
        ? juce::Rectangle<int> (x + 2, thumbStartPosition + 2, juce::jmax (width, 8) - 4, length)
        : juce::Rectangle<int> (thumbStartPosition + 2, y + 2, length, juce::jmax (height, 8) - 4);

    g.setColour (colour);
    g.fillRoundedRectangle (thumb.toFloat(), 3.0f);
}

int LookAndFeel::getDefaultScrollbarWidth()
{
    return 10;
}

//==============================================================================
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                        bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // The colour the framework passes (and any colour set on the button) is ignored: every
    // text button looks the same, the toggled-on one being the primary button.
    const auto bounds = button.getLocalBounds().toFloat();
    const juce::Rectangle<float> box (bounds.getX() + 0.5f, bounds.getY() + 0.5f,
                                      juce::jmax (bounds.getWidth() - 1.0f, 0.0f),
                                      juce::jmax (bounds.getHeight() - 1.0f, 0.0f));
    const auto enabled = button.isEnabled();

    const auto fill = ! enabled ? panel
                    : (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown) ? raise2
                    : raise;
    g.setColour (fill);
    g.fillRoundedRectangle (box, 2.0f);

    const auto outline = ! enabled ? edge
                       : button.getToggleState() ? amber
                       : shouldDrawButtonAsHighlighted ? amberDim
                       : edge;
    g.setColour (outline);
    g.drawRoundedRectangle (box, 2.0f, 1.0f);
}

juce::Font LookAndFeel::getTextButtonFont (juce::TextButton&, int)
{
    return label (buttonTextHeight);
}

void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& button,
                                  bool shouldDrawButtonAsHighlighted, bool)
{
    const auto colour = ! button.isEnabled() ? text3
                      : button.getToggleState() ? amber
                      : shouldDrawButtonAsHighlighted ? text
                      : text2;
    g.setColour (colour);
    g.setFont (label (buttonTextHeight));
    // Cut short rather than ellipsised when too wide.
    g.drawText (button.getButtonText().toUpperCase(), button.getLocalBounds(),
                juce::Justification::centred, false);
}

void LookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& component, float x, float y, float w, float h,
                               bool ticked, bool isEnabled, bool shouldDrawButtonAsHighlighted, bool)
{
    // A 13-pixel box centred in the area the framework offers, on half-pixel edges so that
    // its 1-pixel outline lands on whole pixels.
    const juce::Rectangle<float> box (x + (w - 14.0f) / 2.0f + 0.5f, y + (h - 14.0f) / 2.0f + 0.5f,
                                      tickBoxSize, tickBoxSize);

    g.setColour (well);
    g.fillRoundedRectangle (box, 2.0f);

    // The hover outline follows the mouse over the whole toggle (label included), even
    // when the framework does not report the button as highlighted.
    const auto outline = ! isEnabled ? edge
                       : ticked ? amber
                       : (shouldDrawButtonAsHighlighted || component.isMouseOver (false)) ? amberDim
                       : edge2;
    g.setColour (outline);
    g.drawRoundedRectangle (box, 2.0f, 1.0f);

    if (ticked)
    {
        g.setColour (isEnabled ? amber : text3);
        g.fillRoundedRectangle (box.getX() + 3.0f, box.getY() + 3.0f, 7.0f, 7.0f, 1.0f);
    }
}

juce::Font LookAndFeel::getLabelFont (juce::Label&)
{
    return juce::Font (montserrat (false)).withHeight (12.5f);
}

//==============================================================================
void LookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& window, juce::Graphics& g, int w, int h,
                                              int, int, const juce::Image*, bool)
{
    // The name is always centred across the whole bar, the buttons' area included; the
    // icon and the title space are not used.
    g.setGradientFill (juce::ColourGradient (titleBarTop, 0.0f, 0.0f,
                                             titleBarBottom, 0.0f, (float) h, false));
    g.fillRect (0, 0, w, h);

    g.setColour (juce::Colours::black);
    g.fillRect (0, h - 1, w, 1);

    g.setColour (window.isActiveWindow() ? text2 : text3);
    g.setFont (label (buttonTextHeight));
    g.drawText (window.getName().toUpperCase(), 0, 0, w, h, juce::Justification::centred, true);
}

juce::Button* LookAndFeel::createDocumentWindowButton (int buttonType)
{
    return new WindowButton (buttonType);
}

//==============================================================================
LookAndFeel::WindowButton::WindowButton (int buttonType)
    : juce::Button ("window"),
      type (buttonType)
{
}

LookAndFeel::WindowButton::~WindowButton() = default;

void LookAndFeel::WindowButton::paintButton (juce::Graphics& g, bool shouldDrawButtonAsHighlighted,
                                             bool shouldDrawButtonAsDown)
{
    const auto b = getLocalBounds().toFloat();
    const auto s = 0.34f * b.getHeight();
    const auto isClose = type == juce::DocumentWindow::closeButton;

    if (shouldDrawButtonAsHighlighted || shouldDrawButtonAsDown)
    {
        g.setColour (raise2);
        g.fillRoundedRectangle (b.getX() + 3.0f, b.getY() + 4.0f,
                                juce::jmax (b.getWidth() - 6.0f, 0.0f),
                                juce::jmax (b.getHeight() - 8.0f, 0.0f), 2.0f);
    }

    const auto gx = b.getX() + (b.getWidth() - s) / 2.0f;
    const auto gy = b.getY() + (b.getHeight() - s) / 2.0f;

    juce::Path glyph;
    if (isClose)
    {
        glyph.startNewSubPath (gx, gy);
        glyph.lineTo (gx + s, gy + s);
        glyph.startNewSubPath (gx + s, gy);
        glyph.lineTo (gx, gy + s);
    }
    else
    {
        // Minimise, and any other type: a bar at mid-height.
        glyph.startNewSubPath (gx, gy + s / 2.0f);
        glyph.lineTo (gx + s, gy + s / 2.0f);
    }

    g.setColour (shouldDrawButtonAsHighlighted ? (isClose ? warn : amber) : text3);
    g.strokePath (glyph, juce::PathStrokeType (1.3f));
}

} // namespace look
