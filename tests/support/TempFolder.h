#pragma once

#include <juce_core/juce_core.h>

/** A fresh folder below the system's temporary folder, deleted with everything in it when
    the object goes.
*/
class TempFolder
{
public:
    explicit TempFolder (const juce::String& prefix = "ombrix-test")
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getNonexistentChildFile (prefix, {}, false))
    {
        folder.createDirectory();
    }

    ~TempFolder() { folder.deleteRecursively (false); }

    const juce::File& get() const { return folder; }
    juce::File operator/ (const juce::String& relative) const { return folder.getChildFile (relative); }

private:
    juce::File folder;

    JUCE_DECLARE_NON_COPYABLE (TempFolder)
};
