#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace look
{

//==============================================================================
// The palette. Every colour the wizard draws with is one of these, apart from the
// title bar's gradient and black.
extern const juce::Colour amber;
extern const juce::Colour amberDim;
extern const juce::Colour well;
extern const juce::Colour panel;
extern const juce::Colour raise;
extern const juce::Colour raise2;
extern const juce::Colour edge;
extern const juce::Colour edge2;
extern const juce::Colour text;
extern const juce::Colour text2;
extern const juce::Colour text3;
extern const juce::Colour signal;
extern const juce::Colour warn;

//==============================================================================
/** The Medium face when bold is true, else the Regular face. The first call makes both. */
juce::ReferenceCountedObjectPtr<juce::Typeface> montserrat (bool bold);

/** The Medium face at the height, with one tenth of the height added between characters. */
juce::Font label (float height);

/** Draws text in spaced capitals, one line, ending in an ellipsis when it does not fit. */
void caption (juce::Graphics& g, const juce::String& text, juce::Rectangle<int> area,
              juce::Colour colour, juce::Justification justification, float size);

//==============================================================================
/** The application's one look and feel. */
class LookAndFeel : public juce::LookAndFeel_V4
{
public:
    LookAndFeel();
    ~LookAndFeel() override;

    void drawScrollbar (juce::Graphics&, juce::ScrollBar&, int x, int y, int width, int height,
                        bool isScrollbarVertical, int thumbStartPosition, int thumbSize,
                        bool isMouseOver, bool isMouseDown) override;
    int getDefaultScrollbarWidth() override;

    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    juce::Font getTextButtonFont (juce::TextButton&, int buttonHeight) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&,
                         bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled,
                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

    juce::Font getLabelFont (juce::Label&) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW, const juce::Image* icon,
                                     bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

    /** The title-bar button: a bar for minimise (and any other type), a cross for close. */
    class WindowButton : public juce::Button
    {
    public:
        explicit WindowButton (int buttonType);
        ~WindowButton() override;
        void paintButton (juce::Graphics&, bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;

        int type;  /**< 1 minimise, 2 maximise, 4 close */

    private:
        JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (WindowButton)
    };

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LookAndFeel)
};

} // namespace look
