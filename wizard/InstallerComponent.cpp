#include "wizard/InstallerComponent.h"

InstallerComponent::InstallerComponent (plan::Os o, const payload::Manifest*, juce::File d) : destRoot (d), os (o) {}
InstallerComponent::~InstallerComponent() = default;
void InstallerComponent::go (Step s) { step = s; }
void InstallerComponent::updateButtons() {}
void InstallerComponent::cancel() {}
juce::Font InstallerComponent::body (float h) { return juce::Font (h); }
juce::Font InstallerComponent::bodyBold (float h) { return juce::Font (h); }
