/*
 * Cuts the wizard's bounds into fixed regions and paints the frame around the pages: the rail, the
 * content well, the two separator lines and the notice line. The rail holds the logo, product
 * name, version, step list and mode badges. paint fills the background, draws the rail, then the
 * well and separators, then hands the content rectangle to the current step's painter, and last
 * draws the notice over the button bar. resized places the buttons, the licence viewer, and one
 * toggle and Change button per part. It uses the same componentRows rectangles that
 * paintComponents draws beside.
 */
#include "wizard/WizardFrame.h"

#include "wizard/InstallerComponent.h"
#include "wizard/LookAndFeel.h"

//==============================================================================
juce::Rectangle<int> WizardFrame::rail (juce::Rectangle<int> bounds)
{
    // Keeps the x and y of bounds and sets the width to railWidth, whatever the wizard's width.
    return bounds.withWidth (railWidth);
}

juce::Rectangle<int> WizardFrame::buttonBar (juce::Rectangle<int> bounds)
{
    // For an 800 × 560 wizard at 0, 0, the bar is x 210, y 496, width 590, height 64.
    return bounds.withTrimmedLeft (railWidth).removeFromBottom (barHeight);
}

juce::Rectangle<int> WizardFrame::contentWell (juce::Rectangle<int> bounds)
{
    // For the same 800 × 560 wizard, the well is x 210, y 0, width 590, height 496.
    return bounds.withTrimmedLeft (railWidth).withTrimmedBottom (barHeight);
}

juce::Rectangle<int> WizardFrame::content (juce::Rectangle<int> bounds)
{
    // For the same wizard, the content is x 242, y 28, width 526, height 440.
    return contentWell (bounds).reduced (contentInsetX, contentInsetY);
}

juce::Rectangle<int> WizardFrame::railSeparator (juce::Rectangle<int> bounds)
{
    // Built from bounds directly rather than from rail, so it lies one column past the rail and on
    // the well's first column.
    return {bounds.getX() + railWidth, bounds.getY(), 1, bounds.getHeight()};
}

juce::Rectangle<int> WizardFrame::barSeparator (juce::Rectangle<int> bounds)
{
    return buttonBar (bounds).withHeight (1);
}

juce::Rectangle<int> WizardFrame::noticeLine (juce::Rectangle<int> bounds)
{
    // The 330 px right trim clears the buttons: the 20 px margin plus Cancel, Back and Next at 90
    // + 8 + 90 + 8 + 110 = 306 px makes 326. That leaves 4 px before Cancel.
    return buttonBar (bounds).withTrimmedLeft (20).withTrimmedRight (330);
}

juce::Rectangle<int> WizardFrame::buttonRow (juce::Rectangle<int> bounds)
{
    // The 14 px vertical inset leaves the buttons 64 − 28 = 36 px tall.
    return buttonBar (bounds).reduced (20, 14);
}

juce::Rectangle<int> WizardFrame::railArea (juce::Rectangle<int> bounds)
{
    return rail (bounds).reduced (22, 24);
}

juce::Rectangle<int> WizardFrame::badgeBox (juce::Rectangle<int> bounds)
{
    // The mode badge is the bottom 30 px of the rail, inset 22 px across and 20 px down.
    return rail (bounds).reduced (22, 20).removeFromBottom (30);
}

juce::Rectangle<int> WizardFrame::layoutBadgeBox (juce::Rectangle<int> bounds)
{
    // The layout badge is the same box moved 16 px up.
    return badgeBox (bounds).translated (0, -16);
}

//==============================================================================
namespace
{
juce::Font monospaced (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

/** The rail's step list: the installing step keeps the label of the ready step. */
const char* const stepLabels[] = {"Welcome", "Licence", "Components", "Install", "Done"};
constexpr int stepRowHeight = 34;

int railIndex (InstallerComponent::Step step)
{
    // done always maps to the fifth label. Every other step maps to its enum value capped at 3, so
    // steps between the cap and done share the "Install" label.
    return step == InstallerComponent::Step::done ? 4 : juce::jmin (static_cast<int> (step), 3);
}
} // namespace

void InstallerComponent::paint (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();

    g.fillAll (look::panel);
    paintRail (g);

    g.setColour (look::well);
    // The rail separator lies on the well's first column, so the separators are filled after the
    // well, which would otherwise cover them.
    g.fillRect (WizardFrame::contentWell (bounds));

    g.setColour (juce::Colours::black);
    g.fillRect (WizardFrame::railSeparator (bounds));

    g.setColour (look::edge);
    g.fillRect (WizardFrame::barSeparator (bounds));

    const auto page = WizardFrame::content (bounds);

    switch (step)
    {
    case Step::welcome:
        paintWelcome (g, page);
        break;
    case Step::components:
        paintComponents (g, page);
        break;
    case Step::ready:
        paintReady (g, page);
        break;
    case Step::installing:
        paintInstalling (g, page);
        break;
    case Step::done:
        paintDone (g, page);
        break;

    case Step::licence:
    {
        // The rest of the page is the licence viewer and the accept toggle.
        auto area = page;
        // area is a throwaway copy: paintTitle takes 68 px from it and nothing reads it
        // afterwards.
        paintTitle (g, area, "Licence agreement", "Please read it before installing.");
        break;
    }
    }

    // The notice is drawn last, on every step, over the button bar left of the buttons.
    if (notice.isNotEmpty())
    {
        g.setColour (look::text3);
        g.setFont (body (11.5f));
        g.drawText (notice, WizardFrame::noticeLine (bounds), juce::Justification::centredLeft, true);
    }
}

void InstallerComponent::paintRail (juce::Graphics& g)
{
    const auto bounds = getLocalBounds();
    auto area = WizardFrame::railArea (bounds);

    // The logo fits into 90 × 34 at the rail's top-left, centred vertically. The 48 px skip below
    // is made whether or not a logo is present.
    if (logo.isValid())
        g.drawImageWithin (logo, area.getX(), area.getY(), 90, 34,
                           juce::RectanglePlacement::xLeft | juce::RectanglePlacement::yMid, false);

    area.removeFromTop (48);

    g.setColour (look::text);
    g.setFont (bodyBold (17.0f));
    g.drawText (plan::productName, area.removeFromTop (24), juce::Justification::centredLeft, false);

    g.setColour (look::amber);
    g.setFont (monospaced (12.0f));
    g.drawText ("v" + version + " installer", area.removeFromTop (18), juce::Justification::centredLeft, false);

    area.removeFromTop (30);

    const auto current = railIndex (step);

    for (int i = 0; i < (int) std::size (stepLabels); ++i)
    {
        auto row = area.removeFromTop (stepRowHeight);
        const auto box = row.removeFromLeft (22).withSizeKeepingCentre (18, 18);
        row.removeFromLeft (10);

        // Steps before the current one show a filled dim circle with a check in the panel colour.
        // Each branch only sets the colour and font that the label's drawText after the if uses.
        if (i < current)
        {
            g.setColour (look::amberDim);
            g.fillEllipse (box.toFloat());

            const auto bx = (float) box.getX();
            const auto by = (float) box.getY();
            juce::Path check;
            check.startNewSubPath (bx + 5.0f, by + 9.0f);
            check.lineTo (bx + 8.0f, by + 12.0f);
            check.lineTo (bx + 13.5f, by + 5.5f);

            g.setColour (look::panel);
            g.strokePath (check, juce::PathStrokeType (1.6f));

            g.setColour (look::text2);
            g.setFont (body (13.0f));
        }
        else
        {
            // The current step and later ones show their one-based number in an outlined circle,
            // amber and thicker for the current step.
            const auto isCurrent = i == current;
            const auto colour = isCurrent ? look::amber : look::edge2;

            g.setColour (colour);
            g.drawEllipse (box.toFloat().reduced (0.5f), isCurrent ? 1.6f : 1.0f);
            g.setFont (monospaced (10.0f));
            g.drawText (juce::String (i + 1), box, juce::Justification::centred, false);

            g.setColour (isCurrent ? look::text : look::text3);
            g.setFont (isCurrent ? bodyBold (13.0f) : body (13.0f));
        }

        g.drawText (stepLabels[i], row, juce::Justification::centredLeft, false);
    }

    const auto badge = WizardFrame::badgeBox (bounds);

    // A null manifest (mock) takes precedence over a test root. A real install with no test root
    // shows no mode badge.
    if (manifest == nullptr)
        look::caption (g, "Mock: nothing is installed", badge, look::warn, juce::Justification::bottomLeft, 9.0f);
    else if (destRoot != juce::File())
        look::caption (g, "Test install (no system folders)", badge, look::warn, juce::Justification::bottomLeft, 9.0f);

    // The layout badge shows only for the MacOS and Windows layouts.
    if (os == plan::Os::MacOS || os == plan::Os::Windows)
        look::caption (g, juce::String (os == plan::Os::MacOS ? "macOS" : "Windows") + " layout",
                       WizardFrame::layoutBadgeBox (bounds), look::text3, juce::Justification::bottomLeft, 9.0f);
}

void InstallerComponent::paintTitle (juce::Graphics& g, juce::Rectangle<int>& area,
                                     const juce::String& title, const juce::String& subtitle)
{
    g.setColour (look::text);
    g.setFont (bodyBold (21.0f));
    // paintTitle takes 30 px for the title, 22 for the subtitle and a 16 px gap, 68 px in all,
    // from the top of the caller's area. The caller then continues from below that.
    g.drawText (title, area.removeFromTop (30), juce::Justification::centredLeft, false);

    // A subtitle too wide is squeezed to 70 % and then ends in an ellipsis; it never wraps.
    g.setColour (look::text2);
    g.setFont (body (13.0f));
    g.drawFittedText (subtitle, area.removeFromTop (22), juce::Justification::centredLeft, 1, 0.0f);

    area.removeFromTop (16);
}

//==============================================================================
void InstallerComponent::resized()
{
    const auto bounds = getLocalBounds();

    auto buttons = WizardFrame::buttonRow (bounds);
    // The buttons are cut right to left: Next 110, an 8 px gap, Back 90, another 8, then Cancel
    // 90.
    const auto next = buttons.removeFromRight (110);
    buttons.removeFromRight (8);
    const auto back = buttons.removeFromRight (90);
    buttons.removeFromRight (8);
    const auto cancelArea = buttons.removeFromRight (90);

    nextButton.setBounds (next);
    backButton.setBounds (back);
    cancelButton.setBounds (cancelArea);
    // Open takes the place of Back and Cancel, which the done step hides.
    openButton.setBounds (next.getX() - 188, next.getY(), 180, next.getHeight());

    // The licence viewer starts 64 px below the content top and fills down to a 10 px gap above
    // the 24 px accept toggle at the bottom.
    auto licencePage = WizardFrame::content (bounds);
    licencePage.removeFromTop (64);
    acceptToggle.setBounds (licencePage.removeFromBottom (24));
    licencePage.removeFromBottom (10);
    licenceText.setBounds (licencePage);

    const auto rows = componentRows();

    // rows holds one rectangle per part, so the toggle and Change button lists must not be longer
    // than parts. Index i places part i's controls.
    for (int i = 0; i < partToggles.size(); ++i)
    {
        // The toggle's label is the part's title; the Change button sits at the row's right end.
        auto toggleArea = rows[(size_t) i].translated (0, 6);
        auto changeArea = toggleArea;
        // The toggle takes the row's left 230 px and the button its right 84 px, both in the top
        // 24 px after a 6 px shift down. paintComponents reserves the same 230 px on the left and
        // 94 px on the right.
        partToggles[i]->setBounds (toggleArea.removeFromLeft (230).removeFromTop (24));
        changeButtons[i]->setBounds (changeArea.removeFromRight (84).removeFromTop (24));
    }
}

std::vector<juce::Rectangle<int>> InstallerComponent::componentRows() const
{
    // Part i's row starts rowsTop + i × rowHeight below the content top, so the third part is at
    // 70 + 2 × 52 = 174 px. Rows past the bottom come out with zero height.
    auto area = WizardFrame::content (getLocalBounds());
    area.removeFromTop (WizardFrame::rowsTop);

    std::vector<juce::Rectangle<int>> rows;

    for (size_t i = 0; i < parts.size(); ++i)
        rows.push_back (area.removeFromTop (WizardFrame::rowHeight));

    return rows;
}
