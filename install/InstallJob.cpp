#include "install/InstallJob.h"

InstallJob::InstallJob (const payload::Manifest& m, std::vector<Target> t, juce::File o, juce::File d)
    : juce::Thread ("Install"), manifest (m), targets (std::move (t)), oldDataFolder (o), destRoot (d) {}
InstallJob::~InstallJob() { stopThread (-1); }
void InstallJob::run() { finished = true; }
juce::File InstallJob::under (const juce::File& folder) const { return folder; }
void InstallJob::log (const juce::String&) {}
bool InstallJob::install (const juce::File&) { return false; }
bool InstallJob::place (const juce::File&) { return false; }
