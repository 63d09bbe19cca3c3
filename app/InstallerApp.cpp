#include "app/InstallerApp.h"

#include "app/CommandLine.h"
#include "payload/PayloadLoader.h"
#include "wizard/MainWindow.h"

#include <cstdio>
#include <cstdlib>

InstallerApp::InstallerApp() = default;

InstallerApp::~InstallerApp()
{
    window = nullptr;
}

const juce::String InstallerApp::getApplicationName()
{
    // Also the name of the framework's single-instance lock and the window's title.
    return "Ombrix Installer";
}

const juce::String InstallerApp::getApplicationVersion()
{
    return "1.0.0";
}

bool InstallerApp::moreThanOneInstanceAllowed()
{
    return false;
}

void InstallerApp::initialise (const juce::String& commandLineText)
{
    const auto commandLine = CommandLine::parse (commandLineText);

    // Making the look and feel the default creates the framework's Desktop, which connects
    // to a display (":0.0" when DISPLAY is unset) and runs gsettings to learn the theme. The
    // unattended install and the refusal of an empty image folder paint nothing and must
    // run without a display, so they skip this.
    const bool paints = commandLine.hasShots ? commandLine.shots.isNotEmpty()
                                             : ! commandLine.autoInstall;

    // The page images are painted off-screen, but the Desktop would still connect to any
    // display that answers. A display name that no server can answer keeps them from it.
    if (commandLine.hasShots)
        setenv ("DISPLAY", "none", 1);

    if (paints)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel);
        lookAndFeelIsDefault = true;
    }

    os = commandLine.os;

    if (commandLine.hasDestRoot)
        destRoot = CommandLine::fileFrom (commandLine.destRoot);

    // Only the Linux layout installs for real. Without a manifest the wizard simulates, and
    // the unattended install refuses, giving the loader's text as its reason.
    if (! commandLine.mock && os == plan::Os::Linux)
    {
        loadFailure = commandLine.embedded.isNotEmpty()
                          ? payload::loadEmbedded (CommandLine::fileFrom (commandLine.embedded), manifest)
                          : payload::loadDefault (commandLine.payload, manifest);
        manifestLoaded = loadFailure.isEmpty();
    }

    if (commandLine.hasShots)
    {
        // An empty folder would make every image a child of the file system's root.
        if (commandLine.shots.isEmpty())
        {
            std::fputs ("--shots needs an output folder\n", stdout);
            std::fflush (stdout);
            setApplicationReturnValue (1);
        }
        else
        {
            writeShots (CommandLine::fileFrom (commandLine.shots));
        }

        quit();
    }
    else if (commandLine.autoInstall)
    {
        setApplicationReturnValue (autoInstall() ? 0 : 1);
        quit();
    }
    else
    {
        window = std::make_unique<Window> (getApplicationName(), os,
                                           manifestLoaded ? &manifest : nullptr, destRoot);
    }
}

void InstallerApp::shutdown()
{
    window = nullptr;

    // A second copy comes here without initialise, and the unattended install never set
    // the look and feel: neither must create the Desktop now.
    if (lookAndFeelIsDefault)
    {
        juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
        lookAndFeelIsDefault = false;
    }
}

void InstallerApp::systemRequestedQuit()
{
    quit();
}

juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new InstallerApp();
}
