/*
 * Draws the installing and done pages by cutting fixed-height strips from the top of the given
 * rectangle, using the sizes in the constants below. The installing page shows a bar, a rounded
 * percentage and two text lines. It reads them from the running job when there is one, and
 * otherwise from the step list and its byte counters. The done page draws a ticked circle, a
 * heading, one row per selected part and a footer that names the mock or test-root mode.
 */
#include "wizard/InstallerComponent.h"
#include "wizard/LookAndFeel.h"
#include "wizard/ProgressText.h"

// The installing and done pages. They only draw: a running job's state is read as it is
// published (the fraction as an atomic, the two texts copied under the job's lock).

namespace
{
    // A plain font in the platform's default monospaced face at the given height, used for
    // figures, paths and counters.
    juce::Font monospaced (float height)
    {
        return juce::Font (juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain);
    }

    // Installing page
    constexpr int barGap = 30;
    constexpr int barHeight = 12;
    constexpr int progressLineHeight = 20;
    constexpr int percentWidth = 60;
    constexpr int detailHeight = 18;

    // Done page
    constexpr int headHeight = 80;
    constexpr int markCellWidth = 64;
    constexpr int markSize = 56;
    constexpr int captionRowHeight = 18;
    constexpr int bulletCellWidth = 14;
    constexpr int titleColumnWidth = 170;
    constexpr int bulletSize = 5;
    constexpr int listRowHeight = 24;
    constexpr int footerHeight = 20;
}

void InstallerComponent::paintInstalling (juce::Graphics& g, juce::Rectangle<int> area)
{
    paintTitle (g, area, "Installing " + plan::productName, "This takes a minute. Don't close the window.");
    area.removeFromTop (barGap);

    // The filled fraction comes from the job's atomic progress while a job runs, and otherwise
    // from done bytes over total bytes. With no job and no total it stays 0, so a zero total is
    // never divided by.
    float p = 0.0f;

    if (job != nullptr)
        p = (float) job->progress.load();
    else if (totalBytes > 0.0)
        p = (float) (doneBytes / totalBytes);

    // The bar: track, outline half a pixel in, and the fill 2 px inside the track.
    const auto bar = area.removeFromTop (barHeight).toFloat();

    g.setColour (look::panel);
    g.fillRoundedRectangle (bar, 3.0f);

    g.setColour (look::edge);
    g.drawRoundedRectangle (bar.getX() + 0.5f, bar.getY() + 0.5f,
                            juce::jmax (bar.getWidth() - 1.0f, 0.0f), juce::jmax (bar.getHeight() - 1.0f, 0.0f),
                            3.0f, 1.0f);

    g.setColour (look::amber);
    // The fill width is the inner width times p, floored at 0. On a 400 px bar at p = 0.25 it is
    // (400 − 4) × 0.25 = 99 px.
    g.fillRoundedRectangle (bar.getX() + 2.0f, bar.getY() + 2.0f,
                            juce::jmax ((bar.getWidth() - 4.0f) * p, 0.0f), juce::jmax (bar.getHeight() - 4.0f, 0.0f),
                            2.0f);

    area.removeFromTop (12);

    auto progressLine = area.removeFromTop (progressLineHeight);
    const auto percentArea = progressLine.removeFromRight (percentWidth);

    g.setColour (look::text);
    g.setFont (monospaced (12.0f));
    g.drawText (progressPercentText (p), percentArea, juce::Justification::centredRight, false);

    juce::String status;

    if (job != nullptr)
    {
        // The status is copied under the job's lock and drawn after the scope ends, so painting
        // never holds the lock. The detail below is copied under a second, separate acquisition,
        // so the two texts can come from different moments.
        const juce::ScopedLock sl (job->lock);
        status = job->status;
    }
    else if (jobIndex < jobs.size())
    {
        // Without a job, the status is the current step's text. An index past the end of the list
        // leaves the status empty.
        status = jobs[jobIndex].text;
    }

    g.setColour (look::text2);
    g.setFont (body (12.5f));
    g.drawText (status, progressLine, juce::Justification::centredLeft, true);

    area.removeFromTop (8);
    const auto detailRow = area.removeFromTop (detailHeight);

    g.setColour (look::text3);
    g.setFont (monospaced (11.0f));

    if (job != nullptr)
    {
        juce::String detail;

        {
            const juce::ScopedLock sl (job->lock);
            detail = job->detail;
        }

        g.drawText (detail, detailRow, juce::Justification::centredLeft, true);
        // While a job runs, its detail takes the row and the step counter is not drawn.
        return;
    }

    // The counter is one-based and capped at the list length. A jobIndex of 2 of 5 reads "3 / 5",
    // and an index already at 5 still reads "5 / 5".
    const auto current = juce::jmin (jobIndex + 1, jobs.size());
    const auto counter = juce::String ((juce::int64) current) + " / " + juce::String ((juce::int64) jobs.size()) + " steps   "
                       + juce::File::descriptionOfSizeInBytes ((juce::int64) doneBytes) + " of "
                       + juce::File::descriptionOfSizeInBytes ((juce::int64) totalBytes);

    g.drawText (counter, detailRow, juce::Justification::centredLeft, false);
}

void InstallerComponent::paintDone (juce::Graphics& g, juce::Rectangle<int> area)
{
    auto band = area.removeFromTop (headHeight);

    // The mark: a circle with a tick, centred in its cell.
    const auto cell = band.removeFromLeft (markCellWidth);
    // The mark box is centred in its 64 × 80 cell: the x offset is (64 − 56) / 2 = 4 and the y
    // offset is (80 − 56) / 2 = 12.
    const juce::Rectangle<int> box (cell.getX() + (cell.getWidth() - markSize) / 2,
                                    cell.getY() + (cell.getHeight() - markSize) / 2,
                                    markSize, markSize);

    g.setColour (look::signal);
    g.drawEllipse (box.reduced (1).toFloat(), 2.0f);

    const auto bx = (float) box.getX();
    const auto by = (float) box.getY();
    juce::Path tick;
    // The tick's points are fixed offsets from the box's top-left corner, so they only fit a 56 px
    // markSize.
    tick.startNewSubPath (bx + 16.0f, by + 29.0f);
    tick.lineTo (bx + 25.0f, by + 38.0f);
    tick.lineTo (bx + 42.0f, by + 18.0f);
    g.strokePath (tick, juce::PathStrokeType (2.4f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    band.removeFromLeft (18);

    g.setColour (look::text);
    g.setFont (bodyBold (22.0f));
    // The heading gets the band's top 44 px less 12, a 32 px line. The hint below it gets the
    // remaining 80 − 44 = 36 px.
    g.drawText (plan::productName + " is installed", band.removeFromTop (44).withTrimmedTop (12),
                juce::Justification::centredLeft, false);

    g.setColour (look::text2);
    g.setFont (body (13.0f));
    g.drawText ("Rescan plugins in your DAW if it doesn't show up.", band, juce::Justification::topLeft, false);

    area.removeFromTop (20);
    look::caption (g, "Installed", area.removeFromTop (captionRowHeight), look::text3, juce::Justification::centredLeft, 10.0f);
    area.removeFromTop (4);

    // Three columns, fixed once from the area's left edge.
    auto columns = area;
    // The column rectangles keep the x and width they get here for every row. The folder column
    // takes all the width right of 14 + 170 px.
    const auto bulletColumn = columns.removeFromLeft (bulletCellWidth);
    const auto titleColumn = columns.removeFromLeft (titleColumnWidth);
    const auto folderColumn = columns;

    for (const auto& part : parts)
    {
        if (! part.selected)
            continue;

        // Only selected parts get a 24 px row, so unselected parts leave no gap.
        const auto row = area.removeFromTop (listRowHeight);

        g.setColour (look::signal);
        // The 5 px bullet sits (14 − 5) / 2 = 4 px into its column and is centred vertically in
        // the row.
        g.fillEllipse ((float) (bulletColumn.getX() + (bulletColumn.getWidth() - bulletSize) / 2),
                       (float) (row.getY() + (row.getHeight() - bulletSize) / 2),
                       (float) bulletSize, (float) bulletSize);

        g.setColour (look::text);
        g.setFont (body (12.5f));
        // withY and withHeight move the fixed column onto the current row without changing its x
        // or width.
        g.drawText (part.title, titleColumn.withY (row.getY()).withHeight (row.getHeight()),
                    juce::Justification::centredLeft, false);

        g.setColour (look::text3);
        g.setFont (monospaced (10.5f));
        g.drawText (part.folder, folderColumn.withY (row.getY()).withHeight (row.getHeight()),
                    juce::Justification::centredLeft, true);
    }

    area.removeFromTop (12);
    const auto footer = area.removeFromTop (footerHeight);

    g.setColour (look::warn);
    g.setFont (body (12.0f));

    // A null manifest means mock mode, and it takes precedence over a test root. With a manifest
    // and an empty destRoot, no footer is drawn.
    if (manifest == nullptr)
        g.drawText ("Mock: nothing was actually installed.", footer, juce::Justification::centredLeft, false);
    else if (destRoot != juce::File())
        g.drawText ("Test install: everything went under " + destRoot.getFullPathName(), footer,
                    juce::Justification::centredLeft, true);
}
