#include "app/InstallerApp.h"
#include "wizard/InstallerComponent.h"

#include <iterator>

// The page images: one off-screen wizard, put into each step in turn and painted into a PNG
// at twice its size. Nothing here needs a window or a display; it all runs inside
// initialise, before the message loop, so no timer callback ever arrives.

void InstallerComponent::preview (int stepNumber, double fraction)
{
    stopTimer();

    if (stepNumber == (int) Step::installing)
    {
        // Without a manifest this builds the simulated lines and goes to the installing step.
        startInstall();
        stopTimer();

        // Whole lines only: the first line that would carry the done bytes past the fraction
        // stays current with nothing of it done; a line ending exactly there counts as done.
        const auto reached = fraction * totalBytes;

        while (jobIndex < jobs.size() && reached >= doneBytes + (jobs[jobIndex].bytes - jobDoneBytes))
        {
            doneBytes += jobs[jobIndex].bytes - jobDoneBytes;
            ++jobIndex;
            jobDoneBytes = 0.0;
        }

        return;
    }

    if (stepNumber == (int) Step::licence)
    {
        // Accepted, so that Next shows enabled on the image.
        acceptToggle.setToggleState (true, juce::dontSendNotification);
        go (Step::licence);
        return;
    }

    go ((Step) stepNumber);
}

void InstallerApp::writeShots (const juce::File& folder)
{
    // The empty file would put the images into the file-system root.
    if (folder == juce::File())
        return;

    folder.createDirectory();

    InstallerComponent wizard (os, nullptr, juce::File());

    static const char* const names[] = { "1-welcome", "2-licence", "3-components", "4-ready", "5-installing", "6-done" };
    constexpr double installedFraction = 0.45;
    constexpr float scale = 2.0f;

    for (int stepNumber = 0; stepNumber < (int) std::size (names); ++stepNumber)
    {
        wizard.preview (stepNumber, installedFraction);
        const auto image = wizard.createComponentSnapshot (wizard.getLocalBounds(), true, scale);

        // Failures are not reported: a missing or short image is all that is left of one.
        const auto file = folder.getChildFile (juce::String (names[stepNumber]) + ".png");
        file.deleteFile();

        juce::FileOutputStream out (file, 16384);
        juce::PNGImageFormat().writeImageToStream (image, out);
        out.flush();
    }
}
