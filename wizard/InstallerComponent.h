#pragma once

#include "install/InstallJob.h"
#include "install/Plan.h"
#include "payload/Manifest.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

/** The six-step wizard: one 780 by 520 component that the main window shows and that the
    page images paint without a window. All of it runs on the message thread; a running
    install is polled from the timer, never the other way round.
*/
class InstallerComponent : public juce::Component,
                           private juce::Timer
{
public:
    /** The steps. Their numbers matter: Back goes one lower, the rail and the page images
        work with them.
    */
    enum class Step : std::int32_t
    {
        welcome = 0,
        licence = 1,
        components = 2,
        ready = 3,
        installing = 4,
        done = 5
    };

    /** One line of the simulated install. */
    struct Job
    {
        juce::String text;
        double bytes = 0.0;  /**< its weight; may be fractional */
    };

    /** A null manifest makes the wizard simulate; an empty destRoot means no test root. */
    InstallerComponent (plan::Os os, const payload::Manifest* manifest, juce::File destRoot);
    ~InstallerComponent() override;

    //==============================================================================
    void paint (juce::Graphics&) override;
    void resized() override;
    /** Makes the tooltip window once the wizard is inside a window on the desktop. */
    void parentHierarchyChanged() override;

    /** Switches to a step: clears the notice, shows the step's controls, repaints. */
    void go (Step newStep);
    /** Visibility, caption and enabled state of Back, Next, Cancel and Open for the step. */
    void updateButtons();
    /** Cancel before installing, Stop while installing. */
    void cancel();

    /** The install button on the ready step: the real install with a manifest, else the
        simulated one.
    */
    void startInstall();
    void startRealInstall();
    void pollJob();
    /** The 30 Hz tick while installing: polls the job, or advances the simulation. */
    void timerCallback() override;

    /** Opens the folder dialog for one part; its completion stores the folder. */
    void chooseFolder (plan::Part& part);
    /** The folder dialog's completion: stores a chosen folder in the part and says when it
        is custom; the empty file (a cancelled dialog) changes nothing.
    */
    void folderChosen (plan::Part& part, const juce::File& chosen);
    /** The Open button on the done step. */
    void openApplication();

    /** Puts the wizard into a step as its page image shows it (fraction: how far the
        simulated install has got on the installing step). Only for a wizard without a manifest.
    */
    void preview (int stepNumber, double fraction);

    /** One row rectangle per part, in order; empty when there are no parts. */
    std::vector<juce::Rectangle<int>> componentRows() const;

    //==============================================================================
    // Painters, one page each, all drawing into the content rectangle they are given.
    void paintRail (juce::Graphics&);
    /** Draws the title and subtitle at the top of the area and removes 68 px from it. */
    void paintTitle (juce::Graphics&, juce::Rectangle<int>& area, const juce::String& title, const juce::String& subtitle);
    void paintWelcome (juce::Graphics&, juce::Rectangle<int> area);
    void paintComponents (juce::Graphics&, juce::Rectangle<int> area);
    void paintReady (juce::Graphics&, juce::Rectangle<int> area);
    void paintInstalling (juce::Graphics&, juce::Rectangle<int> area);
    void paintDone (juce::Graphics&, juce::Rectangle<int> area);

    /** Montserrat Regular and Medium at a height. */
    static juce::Font body (float height);
    static juce::Font bodyBold (float height);

    //==============================================================================
    // Members, in the order that destruction reverses.
    std::function<void()> onClose;

    std::vector<Job> jobs;
    double doneBytes = 0.0;
    double totalBytes = 0.0;
    size_t jobIndex = 0;
    double jobDoneBytes = 0.0;

    std::unique_ptr<payload::Manifest> manifest;
    std::unique_ptr<InstallJob> job;
    juce::File destRoot;
    juce::String version;
    juce::String error;
    plan::Os os;
    std::unique_ptr<juce::FileChooser> chooser;
    juce::OwnedArray<juce::TextButton> changeButtons;
    std::vector<plan::Part> parts;
    Step step = Step::welcome;
    juce::String notice;
    juce::Image logo;
    juce::Image icon;
    juce::TextButton backButton;
    juce::TextButton nextButton;
    juce::TextButton cancelButton;
    juce::TextButton openButton;
    juce::TextEditor licenceText;
    juce::ToggleButton acceptToggle;
    juce::OwnedArray<juce::ToggleButton> partToggles;

    /** Shows the Change buttons' tooltips. Made once the wizard is on screen, since it
        talks to the display; a wizard only painted into images never has one. It is no
        child of the wizard, so it never shows in a page.
    */
    std::unique_ptr<juce::TooltipWindow> tooltips;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (InstallerComponent)
};
