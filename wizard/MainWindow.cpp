#include "wizard/MainWindow.h"

InstallerApp::Window::Window (const juce::String& title, plan::Os, const payload::Manifest*, juce::File)
    : juce::DocumentWindow (title, juce::Colours::black, juce::DocumentWindow::minimiseButton | juce::DocumentWindow::closeButton) {}
InstallerApp::Window::~Window() = default;
void InstallerApp::Window::closeButtonPressed() {}
