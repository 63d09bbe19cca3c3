#pragma once

#include "tests/support/ExpectedDrawing.h"
#include "tests/support/WizardTesting.h"

/** The wizard's fonts and standard places, written as the pages' tables name them. */
namespace wizardDrawing
{
using Rect = juce::Rectangle<int>;

/** The content rectangle of the 780 by 520 wizard, which every page painter is given. */
inline const Rect content{242, 28, 506, 400};

inline juce::Font body (float h)
{
    return InstallerComponent::body (h);
}
inline juce::Font bold (float h)
{
    return InstallerComponent::bodyBold (h);
}
inline juce::Font mono (float h)
{
    return drawn::monospaced (h);
}

inline const auto left = juce::Justification::centredLeft;
inline const auto topLeft = juce::Justification::topLeft;
inline const auto right = juce::Justification::centredRight;
inline const auto centred = juce::Justification::centred;
inline const auto bottomLeft = juce::Justification::bottomLeft;

/** A caption: the text in capitals, in the label font, ending in an ellipsis when too long. */
inline Drawn caption (std::string what, const juce::String& text, Rect box, juce::Colour colour,
                      juce::Justification justification, float size)
{
    return drawn::text (std::move (what), text.toUpperCase(), box, look::label (size), colour, justification, true);
}

/** A page title and its subtitle at the top of the content rectangle. */
inline std::vector<Drawn> titleRows (const juce::String& title, const juce::String& subtitle)
{
    return {drawn::text ("title", title, {242, 28, 506, 30}, bold (21.0f), look::text, left, false),
            drawn::fitted ("subtitle", subtitle, {242, 58, 506, 22}, body (13.0f), look::text2, left, 1)};
}

/** What a page painter draws into the content rectangle, clipped to the wizard. */
template <typename Painter>
std::vector<RecordingContext::Mark> marksOf (InstallerComponent& wizard, Painter painter)
{
    return recordDrawing (wizard.getLocalBounds(), [&] (juce::Graphics& g)
                          { (wizard.*painter) (g, content); });
}

/** Everything that the wizard's own paint draws (its child controls not included). */
inline std::vector<RecordingContext::Mark> marksOf (InstallerComponent& wizard)
{
    return recordDrawing (wizard.getLocalBounds(), [&] (juce::Graphics& g)
                          { wizard.paint (g); });
}
} // namespace wizardDrawing
