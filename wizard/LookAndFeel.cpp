#include "wizard/LookAndFeel.h"

namespace look
{
LookAndFeel::LookAndFeel() = default;
LookAndFeel::~LookAndFeel() = default;
void LookAndFeel::drawScrollbar (juce::Graphics& g, juce::ScrollBar& s, int x, int y, int w, int h, bool v, int ts, int tz, bool o, bool d) { LookAndFeel_V4::drawScrollbar (g, s, x, y, w, h, v, ts, tz, o, d); }
int LookAndFeel::getDefaultScrollbarWidth() { return 10; }
void LookAndFeel::drawButtonBackground (juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool h, bool d) { LookAndFeel_V4::drawButtonBackground (g, b, c, h, d); }
juce::Font LookAndFeel::getTextButtonFont (juce::TextButton& b, int h) { return LookAndFeel_V4::getTextButtonFont (b, h); }
void LookAndFeel::drawButtonText (juce::Graphics& g, juce::TextButton& b, bool h, bool d) { LookAndFeel_V4::drawButtonText (g, b, h, d); }
void LookAndFeel::drawTickBox (juce::Graphics& g, juce::Component& c, float x, float y, float w, float h, bool t, bool e, bool hl, bool d) { LookAndFeel_V4::drawTickBox (g, c, x, y, w, h, t, e, hl, d); }
juce::Font LookAndFeel::getLabelFont (juce::Label& l) { return LookAndFeel_V4::getLabelFont (l); }
void LookAndFeel::drawDocumentWindowTitleBar (juce::DocumentWindow& w, juce::Graphics& g, int a, int b, int c, int d, const juce::Image* i, bool l) { LookAndFeel_V4::drawDocumentWindowTitleBar (w, g, a, b, c, d, i, l); }
juce::Button* LookAndFeel::createDocumentWindowButton (int t) { return LookAndFeel_V4::createDocumentWindowButton (t); }
} // namespace look
