#include "wizard/InstallerComponent.h"

void InstallerComponent::paintInstalling (juce::Graphics&, juce::Rectangle<int>) {}
void InstallerComponent::paintDone (juce::Graphics&, juce::Rectangle<int>) {}
