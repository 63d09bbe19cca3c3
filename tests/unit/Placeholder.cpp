// Placeholder so the suite links before its first tests land; it makes every stub reachable.
#include "app/InstallerApp.h"
#include "wizard/InstallerComponent.h"
#include "wizard/MainWindow.h"
