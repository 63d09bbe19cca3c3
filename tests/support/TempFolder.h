#pragma once

#include "install/TreeDelete.h"

#include <juce_core/juce_core.h>

#include <stdlib.h>
#include <string>

/** A fresh folder below the system's temporary folder, deleted with everything in it when
    the object goes (also what lies deeper than a whole path reaches, or in folders made
    read-only).
*/
class TempFolder
{
public:
    explicit TempFolder (const juce::String& prefix = "ombrix-test")
    {
        // mkdtemp picks the name and creates the folder in one step, so that test
        // processes running side by side never share (and delete) each other's folder.
        auto pattern = juce::File::getSpecialLocation (juce::File::tempDirectory)
                           .getChildFile (prefix + "-XXXXXX").getFullPathName().toStdString();
        if (mkdtemp (pattern.data()) != nullptr)
            folder = juce::File (pattern);
        else
            folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getNonexistentChildFile (prefix, {}, false);
        folder.createDirectory();
    }

    ~TempFolder() { treedelete::remove (folder); }

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& relative) const { return folder.getChildFile (relative); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};
