#include "app/InstallerApp.h"
#include "wizard/MainWindow.h"

InstallerApp::InstallerApp() = default;
InstallerApp::~InstallerApp() { window = nullptr; }

const juce::String InstallerApp::getApplicationName() { return "Ombrix Installer"; }
const juce::String InstallerApp::getApplicationVersion() { return "1.0.0"; }
bool InstallerApp::moreThanOneInstanceAllowed() { return false; }

void InstallerApp::initialise (const juce::String&)
{
    juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
    quit();
}

void InstallerApp::shutdown()
{
    window = nullptr;
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}

void InstallerApp::systemRequestedQuit() { quit(); }

juce::JUCEApplicationBase* juce_CreateApplication() { return new InstallerApp(); }
