#include "wizard/InstallerComponent.h"

void InstallerComponent::chooseFolder (plan::Part&) {}
void InstallerComponent::openApplication() {}
