#include "wizard/InstallerComponent.h"

void InstallerComponent::paintWelcome (juce::Graphics&, juce::Rectangle<int>) {}
void InstallerComponent::paintComponents (juce::Graphics&, juce::Rectangle<int>) {}
void InstallerComponent::paintReady (juce::Graphics&, juce::Rectangle<int>) {}
