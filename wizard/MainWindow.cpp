#include "wizard/MainWindow.h"

namespace
{
    constexpr int titleHeight = 30;

    // Every request to close, from the title bar or from the wizard, quits at once.
    void quitApplication()
    {
        if (auto* app = juce::JUCEApplication::getInstance())
            app->systemRequestedQuit();
    }
}

InstallerApp::Window::Window (const juce::String& title, plan::Os os, const payload::Manifest* manifest,
                              juce::File destRoot)
    : juce::DocumentWindow (title, look::panel,
                            juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton,
                            true)
{
    // The title bar and its buttons are drawn by the look and feel.
    setUsingNativeTitleBar (false);
    setTitleBarHeight (titleHeight);

    auto wizard = std::make_unique<InstallerComponent> (os, manifest, std::move (destRoot));
    wizard->onClose = [] { quitApplication(); };
    // The window owns the wizard and takes its size: 780 by 520 inside a 1-pixel border,
    // below the title bar, so 782 by 552 in all.
    setContentOwned (wizard.release(), true);

    setResizable (false, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

InstallerApp::Window::~Window() = default;

void InstallerApp::Window::closeButtonPressed()
{
    quitApplication();
}
