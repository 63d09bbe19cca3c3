#pragma once

#include "install/Plan.h"
#include "payload/Manifest.h"
#include "wizard/LookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

/** The program's one application object: start-up, the command line, loading the payload,
    then either the page images, the unattended install or the wizard window.
*/
class InstallerApp : public juce::JUCEApplication
{
public:
    class Window;

    InstallerApp();
    ~InstallerApp() override;

    const juce::String getApplicationName() override;
    const juce::String getApplicationVersion() override;
    bool moreThanOneInstanceAllowed() override;
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override;

    /** Installs every part that the manifest provides below destRoot, prints one result
        line and returns whether the install succeeded. Runs on the message thread.
    */
    bool autoInstall();

    /** Writes the six page images of the simulated wizard into the folder. */
    void writeShots (const juce::File& folder);

    look::LookAndFeel lookAndFeel;
    plan::Os os = plan::Os::Linux;
    payload::Manifest manifest;
    bool manifestLoaded = false;
    juce::String loadFailure;   /**< the loader's text when a load was tried and failed */
    juce::File destRoot;
    std::unique_ptr<Window> window;

private:
    bool lookAndFeelIsDefault = false;  /**< set once initialise has made lookAndFeel the default */

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerApp)
};

/** The framework's entry hook: a new application object. */
juce::JUCEApplicationBase* juce_CreateApplication();
