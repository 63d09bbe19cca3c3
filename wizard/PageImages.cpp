#include "app/InstallerApp.h"
#include "wizard/InstallerComponent.h"

void InstallerComponent::preview (int, double) {}
void InstallerApp::writeShots (const juce::File&) {}
