/*
 * Draws the three pages shown before installing: welcome, component choice and the ready summary.
 * Each cuts its rows from the top of the content rectangle. The welcome page lists every part. The
 * components page paints sizes, descriptions and paths around the part toggles and Change buttons,
 * at the rectangles componentRows gives, then the size totals. The ready page lists only selected
 * parts with their warnings. Totals are summed from the parts on each paint, and the free space
 * and the older data folder are read from the disk on each paint.
 */
#include "wizard/InstallerComponent.h"

#include "wizard/LookAndFeel.h"
#include "wizard/WizardFrame.h"

namespace
{
// A plain monospaced font at the given height, used for sizes and paths.
juce::Font monospaced (float height)
{
    return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
}

// A part counts as custom when its folder differs from its default folder. Custom paths are drawn
// in amber, and a custom part can trigger the DAW scan warning.
bool isCustom (const plan::Part& part)
{
    return part.folder != part.defaultFolder;
}
} // namespace

//==============================================================================
void InstallerComponent::paintWelcome (juce::Graphics& g, juce::Rectangle<int> area)
{
    auto header = area.removeFromTop (120);

    // The icon is fitted, centred, into a 110 px square at the header's top-left. With no valid
    // image the square stays empty, and the text still starts 132 px in.
    if (icon.isValid())
        g.drawImageWithin (icon, header.getX(), header.getY(), 110, 110, juce::RectanglePlacement::centred, false);

    header.removeFromLeft (132);
    header.removeFromTop (18);

    g.setColour (look::text);
    g.setFont (bodyBold (24.0f));
    g.drawText ("Welcome to " + plan::productName, header.removeFromTop (34), juce::Justification::centredLeft, false);

    g.setColour (look::text2);
    g.setFont (body (13.5f));
    // The sentence may wrap to two lines. A minimum scale of 0 leaves the squeeze to the library's
    // default factor.
    g.drawFittedText ("This installs " + plan::productName + " " + version + " and the files it needs on this computer.",
                      header.removeFromTop (40), juce::Justification::topLeft, 2, 0.0f);

    area.removeFromTop (22);
    look::caption (g, "What's included", area.removeFromTop (18), look::text3, juce::Justification::centredLeft, 10.0f);
    area.removeFromTop (6);

    // Every part, selected or not: bullet, title and description columns.
    const auto bulletWidth = juce::jmin (area.getWidth(), 14);
    const auto titleWidth = juce::jmin (area.getWidth() - bulletWidth, 170);
    g.setFont (body (13.0f));

    for (const auto& part : parts)
    {
        // Every part gets a 24 px row whether or not it is selected. Rows past the bottom of the
        // area get no height.
        auto row = area.removeFromTop (24);
        const auto bullet = row.removeFromLeft (bulletWidth);
        const auto title = row.removeFromLeft (titleWidth);

        g.setColour (look::amber);
        // The 5 px bullet is centred in its cell: (14 − 5) / 2 = 4 px in, both across and down the
        // row.
        g.fillEllipse ((float) (bullet.getX() + (bullet.getWidth() - 5) / 2),
                       (float) (bullet.getY() + (bullet.getHeight() - 5) / 2), 5.0f, 5.0f);

        g.setColour (look::text);
        g.drawText (part.title, title, juce::Justification::centredLeft, false);

        g.setColour (look::text3);
        g.drawText (part.description, row, juce::Justification::centredLeft, true);
    }

    area.removeFromTop (16);
    g.setColour (look::text2);
    g.setFont (body (12.5f));
    g.drawFittedText ("Close your DAW before you continue, so the plugins can be replaced.",
                      area.removeFromTop (20), juce::Justification::centredLeft, 1, 0.0f);
}

//==============================================================================
void InstallerComponent::paintComponents (juce::Graphics& g, juce::Rectangle<int> area)
{
    // The rows start 2 px below the title, at the places the part controls were given.
    auto title = area;
    // The title is drawn into a copy, so area keeps its top for the fallback below, which measures
    // rowsTop from it.
    paintTitle (g, title, "Choose what to install", "The data folder is always installed: the plugins need it.");

    const auto anyChangeable = std::any_of (parts.begin(), parts.end(), [] (const plan::Part& p)
                                            { return p.changeable; });
    const auto rows = componentRows();

    for (size_t i = 0; i < rows.size(); ++i)
    {
        // parts and rows are indexed together: componentRows returns one rectangle per part, in
        // parts order.
        const auto& part = parts[i];
        const auto row = rows[i];

        auto separator = row;
        g.setColour (look::edge);
        g.fillRect (separator.removeFromBottom (1));

        // The Change buttons' column (and a gap) stays free on every row, so that the sizes
        // line up whether or not this part may change its folder.
        auto line = row;

        // If any part can change its folder, every row reserves its right 94 px. That is room for
        // the 84 px Change button that resized places, plus a 10 px gap.
        if (anyChangeable)
            line.removeFromRight (94);

        // The text line is the row's top 36 px. Its right 80 px hold the size, and its left 230
        // px, the toggle's width in resized, are left to the toggle.
        line = line.removeFromTop (36);
        const auto size = line.removeFromRight (80);
        line.removeFromLeft (230);

        g.setColour (part.selected ? look::text2 : look::text3);
        g.setFont (monospaced (11.5f));
        g.drawText (juce::File::descriptionOfSizeInBytes (part.bytes), size, juce::Justification::centredRight, false);

        g.setFont (body (12.0f));
        // The description is trimmed 6 px at the top, the same shift resized gives the toggles, so
        // the two line up.
        g.drawText (part.description, line.withTrimmedTop (6), juce::Justification::centredLeft, true);

        // The full path, with an admin marker when the part needs admin rights, goes on a second
        // line. It sits 30 px into the 52 px row, is indented 28 px and never gets a negative
        // width.
        const auto path = part.fullPath (os) + (part.admin ? "   (admin)" : "");
        g.setColour (isCustom (part) ? look::amber : look::text3);
        g.setFont (monospaced (10.5f));
        g.drawText (path, row.getX() + 28, row.getY() + 30, juce::jmax (row.getWidth() - 28, 0), 16,
                    juce::Justification::centredLeft, true);
    }

    // The totals go below the last row; with no parts, where the first row would be.
    juce::Rectangle<int> totals;

    if (rows.empty())
    {
        auto firstRow = area;
        firstRow.removeFromTop (WizardFrame::rowsTop);
        totals = firstRow.withHeight (20);
    }
    else
    {
        const auto& last = rows.back();
        // The totals sit below the last row, 58 px down: the 52 px row height plus 6. With three
        // rows at 70, 122 and 174 px below the content top, the totals start at 232 px.
        totals = {last.getX(), last.getY() + 58, last.getWidth(), 20};
    }

    juce::int64 needed = 0;

    for (const auto& part : parts)
        if (part.selected)
            needed += part.bytes;

    // Free space is read on each paint, from the volume that holds the user's home directory.
    const auto freeBytes = juce::File::getSpecialLocation (juce::File::userHomeDirectory).getBytesFreeOnVolume();

    g.setColour (look::text2);
    g.setFont (body (12.5f));
    g.drawText ("Needs " + juce::File::descriptionOfSizeInBytes (needed) + "     Free: " + juce::File::descriptionOfSizeInBytes (freeBytes),
                totals, juce::Justification::centredLeft, false);

    // The "app" part is excluded, so a custom folder for that part alone raises no plugin scan
    // warning.
    const auto customPlugins = std::any_of (parts.begin(), parts.end(), [] (const plan::Part& p)
                                            { return p.selected && isCustom (p) && p.id != "app"; });

    // The warning goes 22 px below the totals, and only when at least one row exists.
    if (customPlugins && !rows.empty())
    {
        g.setColour (look::amber);
        g.drawText ("Plugins in a custom folder: make sure your DAW scans that folder.",
                    totals.translated (0, 22), juce::Justification::centredLeft, true);
    }
}

//==============================================================================
void InstallerComponent::paintReady (juce::Graphics& g, juce::Rectangle<int> area)
{
    paintTitle (g, area, "Ready to install", "These go into place when you click Install:");

    if (error.isNotEmpty())
    {
        // The line count follows from the length alone: 1 line up to 79 characters, 4 from 240.
        const auto lines = juce::jmin (error.length() / 80, 3) + 1;
        g.setColour (look::warn);
        g.setFont (body (12.5f));
        // Each line gets 18 px, plus 4 px of slack. A 170-character error gives 170 / 80 = 2, plus
        // 1, so three lines in 58 px.
        g.drawFittedText (error, area.removeFromTop (18 * lines + 4), juce::Justification::topLeft, lines, 0.0f);
        area.removeFromTop (8);
    }

    for (const auto& part : parts)
    {
        if (!part.selected)
            continue;

        // Each selected part takes 40 px: the item name in 20, the folder in 16, and 4 px before
        // the next entry.
        auto entry = area.removeFromTop (40);

        g.setColour (look::text);
        g.setFont (body (13.0f));
        g.drawText (part.item, entry.removeFromTop (20), juce::Justification::centredLeft, true);

        g.setColour (look::text3);
        g.setFont (monospaced (10.5f));
        g.drawText (part.folder, entry.removeFromTop (16), juce::Justification::centredLeft, true);
    }

    area.removeFromTop (8);
    g.setFont (body (12.5f));

    // Looked up on every paint, on the real disk, whatever the layout and the test root.
    if (juce::File (plan::olderDataFolder).isDirectory())
    {
        g.setColour (look::amber);
        g.drawFittedText ("An older TarselData folder was found: it will be replaced by OmbrixData.",
                          area.removeFromTop (34), juce::Justification::topLeft, 2, 0.0f);
    }

    if (std::any_of (parts.begin(), parts.end(), [] (const plan::Part& p)
                     { return p.selected && p.admin; }))
    {
        g.setColour (look::text2);
        // The note appears when at least one selected part needs admin rights. Any os other than
        // MacOS gets the Windows wording.
        g.drawFittedText (os == plan::Os::MacOS
                              ? "macOS will ask for your password once, to write to the system plug-in folders."
                              : "Windows will ask for permission once, to write to the system plug-in folders.",
                          area.removeFromTop (34), juce::Justification::topLeft, 2, 0.0f);
    }
}
