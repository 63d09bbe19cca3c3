#include "app/InstallerApp.h"

// The framework's entry point: it creates the one InstallerApp through juce_CreateApplication,
// takes the single-instance lock and runs initialise with the command line.
int main (int argc, char* argv[])
{
    juce::JUCEApplicationBase::createInstance = &juce_CreateApplication;
    return juce::JUCEApplicationBase::main (argc, (const char**) argv);
}
