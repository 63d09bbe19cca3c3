#include "wizard/InstallerComponent.h"

void InstallerComponent::startInstall() {}
void InstallerComponent::startRealInstall() {}
void InstallerComponent::timerCallback() {}
void InstallerComponent::pollJob() {}
