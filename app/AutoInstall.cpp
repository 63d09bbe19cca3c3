#include "app/InstallerApp.h"

bool InstallerApp::autoInstall() { return false; }
