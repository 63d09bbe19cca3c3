#pragma once

#include <juce_core/juce_core.h>

/** The folder in which a part's folder dialog opens: the folder that the text names when it
    exists, else its nearest existing parent, else the user's home folder (also for texts
    that name no place here, such as the Windows layout's "C:\..."). "~" is the home folder.
*/
juce::File folderDialogStart (const juce::String& folderText);
