#include "wizard/InstallerComponent.h"

void InstallerComponent::paint (juce::Graphics&) {}
void InstallerComponent::resized() {}
void InstallerComponent::paintRail (juce::Graphics&) {}
void InstallerComponent::paintTitle (juce::Graphics&, juce::Rectangle<int>&, const juce::String&, const juce::String&) {}
std::vector<juce::Rectangle<int>> InstallerComponent::componentRows() const { return {}; }
