#pragma once

#include "payload/Manifest.h"
#include "wizard/InstallerComponent.h"
#include "wizard/LookAndFeel.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

/** Wizards built in the test process, without a window: the program's look and feel is
    the default for the test's lifetime, as it is for the application's.
*/
class WizardTest : public ::testing::Test
{
protected:
    void SetUp() override { juce::LookAndFeel::setDefaultLookAndFeel (&lookAndFeel); }
    void TearDown() override { juce::LookAndFeel::setDefaultLookAndFeel (nullptr); }

    /** A manifest that lists these parts and nothing else that the wizard reads. */
    static payload::Manifest manifestWith (std::vector<payload::PartInfo> parts, const juce::String& version = "2.3.4")
    {
        payload::Manifest m;
        m.product = "Ombrix";
        m.version = version;
        m.platform = "linux";
        m.parts = std::move (parts);
        return m;
    }

    /** The four parts of a Linux payload, with sizes that differ from the plan's. */
    static payload::Manifest linuxManifest()
    {
        return manifestWith ({{"vst3", "Ombrix.vst3", 1000},
                              {"lv2", "Ombrix.lv2", 2000},
                              {"app", "Ombrix", 3000},
                              {"data", "OmbrixData", 4000}});
    }

    static std::unique_ptr<InstallerComponent> makeWizard (plan::Os os = plan::Os::Linux,
                                                           const payload::Manifest* manifest = nullptr,
                                                           juce::File destRoot = {})
    {
        return std::make_unique<InstallerComponent> (os, manifest, destRoot);
    }

    /** What a person's click does: only a visible, enabled button can be clicked; a tick
        box changes its state first, then the click callback runs.
    */
    static void click (juce::Button& button)
    {
        ASSERT_TRUE (button.isVisible()) << button.getButtonText();
        ASSERT_TRUE (button.isEnabled()) << button.getButtonText();

        if (button.getClickingTogglesState())
            button.setToggleState (!button.getToggleState(), juce::dontSendNotification);

        ASSERT_TRUE (button.onClick != nullptr) << button.getButtonText();
        button.onClick();
    }

    /** The wizard at its own size, one image pixel per logical pixel. */
    static juce::Image snapshot (InstallerComponent& wizard)
    {
        return wizard.createComponentSnapshot (wizard.getLocalBounds(), true, 1.0f);
    }

    look::LookAndFeel lookAndFeel;
};
