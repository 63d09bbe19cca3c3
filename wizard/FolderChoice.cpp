#include "wizard/FolderChoice.h"
#include "wizard/ApplicationLauncher.h"
#include "wizard/InstallerComponent.h"

// The two actions that reach outside the wizard: the folder dialog of a part's Change button
// and the done page's Open button. Message thread only.

namespace
{
    /** Whether a folder text names a place on this machine: it begins with "~" or is absolute. */
    bool namesLocalPath (const juce::String& text)
    {
        return text.startsWithChar ('~') || juce::File::isAbsolutePath (text);
    }
}

juce::File folderDialogStart (const juce::String& folderText)
{
    juce::File start;

    if (namesLocalPath (folderText))
        start = juce::File (folderText);

    while (start != juce::File() && ! start.isDirectory())
    {
        const auto parent = start.getParentDirectory();

        if (parent == start)
            break;

        start = parent;
    }

    if (! start.isDirectory())
        start = juce::File::getSpecialLocation (juce::File::userHomeDirectory);

    return start;
}

void InstallerComponent::chooseFolder (plan::Part& part)
{
    auto newChooser = std::make_unique<juce::FileChooser> ("Install " + part.title + " into...",
                                                           folderDialogStart (part.folder),
                                                           juce::String(),
                                                           true,      // the native dialog where there is one
                                                           false,     // file packages are not folders
                                                           nullptr);

    // Replacing the held chooser destroys the old one, and with it the callback of a dialog
    // of it that may still be open: that dialog's result never arrives.
    chooser = std::move (newChooser);

    // The callback lives in the chooser, a member of this wizard, and parts is never
    // resized, so both `this` and `part` stay valid for as long as it can run.
    chooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                          [this, &part] (const juce::FileChooser& fc) { folderChosen (part, fc.getResult()); });
}

void InstallerComponent::folderChosen (plan::Part& part, const juce::File& chosen)
{
    // The empty file: the dialog was cancelled or closed without a choice.
    if (chosen == juce::File())
        return;

    part.folder = chosen.getFullPathName();
    notice = part.folder != part.defaultFolder ? part.title + " goes to a custom folder."
                                               : juce::String();
    repaint();
}

void InstallerComponent::openApplication()
{
    juce::String path;

    for (const auto& part : parts)
    {
        if (part.id == "app")
        {
            path = part.fullPath (os);
            break;
        }
    }

    if (manifest == nullptr)
    {
        notice = "Mock: would open " + path + ".";
        repaint();
        return;
    }

    // The application at its own path, never the copy below a test root, started without a
    // shell whatever its folder's name holds. Whether it started is not shown: the wizard
    // simply stays on the done page.
    if (namesLocalPath (path))
        startApplication (juce::File (path));
}
