#pragma once

#include "app/InstallerApp.h"
#include "wizard/InstallerComponent.h"

/** The installer's one top-level window: the wizard as its content, a title bar drawn by
    the look and feel, fixed in size. Every request to close becomes a request to quit.
*/
class InstallerApp::Window : public juce::DocumentWindow
{
public:
    Window (const juce::String& title, plan::Os os, const payload::Manifest* manifest, juce::File destRoot);
    ~Window() override;

    void closeButtonPressed() override;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (Window)
};
