/*
 * Builds the wizard from the OS's plan and an optional manifest, with one toggle and one folder
 * button per part, then starts on the welcome step. go switches steps and shows each step's
 * controls. updateButtons sets Back, Next, Cancel and Open from the step and the current
 * selection, and each toggle calls it again. cancel closes the wizard outside the installing step,
 * and otherwise either asks a running job to stop or ends the timer-driven simulation.
 */
#include "wizard/InstallerComponent.h"

#include "wizard/LookAndFeel.h"

#include <BinaryData.h>

namespace
{
/** Keeps the planned rows that the manifest lists, in plan order, each with the item and
    size of the first manifest part of the same id. Ids are compared exactly.
*/
std::vector<plan::Part> partsListedIn (const payload::Manifest& manifest, const std::vector<plan::Part>& planned)
{
    std::vector<plan::Part> kept;

    for (const auto& row : planned)
    {
        const auto listed = std::find_if (manifest.parts.begin(), manifest.parts.end(),
                                          [&row] (const payload::PartInfo& p)
                                          { return p.id == row.id; });

        if (listed == manifest.parts.end())
            continue;

        // The row is copied, so its planned fields such as title, selected and required stay as
        // planned, while item and bytes come from the manifest.
        auto part = row;
        part.item = listed->item;
        part.bytes = listed->bytes;
        kept.push_back (part);
    }

    return kept;
}
} // namespace

//==============================================================================
InstallerComponent::InstallerComponent (plan::Os osToShow, const payload::Manifest* manifestToInstall, juce::File testRoot)
    : destRoot (testRoot),
      version (plan::version),
      os (osToShow),
      backButton ("Back"),
      nextButton ("Next"),
      cancelButton ("Cancel"),
      openButton ("Open " + plan::productName),
      licenceText (juce::String(), 0)
{
    // The plan gives the full list for the OS; a manifest then narrows it to the parts it lists
    // and replaces the version.
    parts = plan::parts (os);

    if (manifestToInstall != nullptr)
    {
        // The manifest is copied into a unique_ptr, so the caller's object need not outlive the
        // wizard.
        manifest = std::make_unique<payload::Manifest> (*manifestToInstall);
        version = manifest->version;
        parts = partsListedIn (*manifest, parts);
    }

    // From here on the parts list keeps its size: the per-part callbacks hold references
    // to its rows.
    for (auto* button : {&backButton, &nextButton, &cancelButton, &openButton})
        addChildComponent (button);

    // Back relies on the steps being numbered consecutively. updateButtons shows it only on steps
    // 1 to 3, so it never goes below welcome.
    backButton.onClick = [this]
    { go (static_cast<Step> (static_cast<int> (step) - 1)); };
    nextButton.onClick = [this]
    {
        // Next tests nothing itself: updateButtons enables it only when it may go on.
        switch (step)
        {
        case Step::welcome:
            go (Step::licence);
            break;
        case Step::licence:
            go (Step::components);
            break;
        case Step::components:
            go (Step::ready);
            break;
        case Step::ready:
            startInstall();
            break;
        // Next is hidden while installing, so this case does nothing.
        case Step::installing:
            break;
        case Step::done:
            // On done, Next reads Close and hands over to onClose, which may be empty, as it is
            // for a wizard only painted into page images.
            if (onClose)
                onClose();
            break;
        }
    };
    cancelButton.onClick = [this]
    { cancel(); };
    openButton.onClick = [this]
    { openApplication(); };

    // The look and feel draws the button whose toggle state is on as the primary one.
    nextButton.setToggleState (true, juce::dontSendNotification);

    licenceText.setMultiLine (true, true);
    licenceText.setReadOnly (true);
    licenceText.setCaretVisible (false);
    licenceText.setFont (body (12.0f));
    licenceText.setText (juce::String::fromUTF8 (BinaryData::LICENSE_txt, BinaryData::LICENSE_txtSize));
    licenceText.setIndents (12, 10);
    addChildComponent (licenceText);

    acceptToggle.setButtonText ("I have read and accept the licence agreement");
    acceptToggle.onClick = [this]
    { updateButtons(); };
    addChildComponent (acceptToggle);

    // Toggles and Change buttons are added in parts order, so index i of partToggles,
    // changeButtons and parts names the same part; go indexes parts by the button index.
    for (auto& part : parts)
    {
        auto* toggle = partToggles.add (new juce::ToggleButton (part.title));
        toggle->setToggleState (part.selected, juce::dontSendNotification);
        // A required part's toggle is disabled, so its selected state stays as planned.
        toggle->setEnabled (!part.required);
        toggle->onClick = [this, &part, toggle]
        {
            part.selected = toggle->getToggleState();
            updateButtons();
            repaint();
        };
        addChildComponent (toggle);

        auto* change = changeButtons.add (new juce::TextButton ("Change..."));
        change->setTooltip ("Install " + part.title + " into another folder");
        change->onClick = [this, &part]
        { chooseFolder (part); };
        addChildComponent (change);
    }

    logo = juce::ImageCache::getFromMemory (BinaryData::BrontaqLogo_png, BinaryData::BrontaqLogo_pngSize);
    icon = juce::ImageCache::getFromMemory (BinaryData::icon_png, BinaryData::icon_pngSize);

    setSize (780, 520);
    go (Step::welcome);
}

InstallerComponent::~InstallerComponent() = default;

void InstallerComponent::parentHierarchyChanged()
{
    // Made only once, and only after a peer exists; later hierarchy changes keep the first tooltip
    // window.
    if (tooltips == nullptr && getPeer() != nullptr)
        tooltips = std::make_unique<juce::TooltipWindow>();
}

//==============================================================================
void InstallerComponent::go (Step newStep)
{
    step = newStep;
    notice.clear();

    licenceText.setVisible (step == Step::licence);
    acceptToggle.setVisible (step == Step::licence);

    for (auto* toggle : partToggles)
        toggle->setVisible (step == Step::components);

    for (int i = 0; i < changeButtons.size(); ++i)
        changeButtons[i]->setVisible (step == Step::components && parts[(size_t) i].changeable);

    updateButtons();
    repaint();
}

void InstallerComponent::updateButtons()
{
    const auto number = static_cast<int> (step);
    // Steps 1 to 3 are licence, components and ready.
    backButton.setVisible (number >= 1 && number <= 3);

    nextButton.setVisible (step != Step::installing);
    nextButton.setButtonText (step == Step::ready ? "Install" : step == Step::done ? "Close"
                                                                                   : "Next");

    if (step == Step::licence)
    {
        nextButton.setEnabled (acceptToggle.getToggleState());
    }
    else if (step == Step::components)
    {
        // Next on the components step needs at least one selected byte. For example, selecting
        // only parts of 0 bytes leaves it disabled.
        juce::int64 selectedBytes = 0;

        for (const auto& part : parts)
            if (part.selected)
                selectedBytes += part.bytes;

        nextButton.setEnabled (selectedBytes > 0);
    }
    else
    {
        nextButton.setEnabled (step != Step::installing);
    }

    // While installing, Cancel is Stop and keeps its enabled state: the job poll sets it.
    cancelButton.setVisible (step != Step::done);
    cancelButton.setButtonText (step == Step::installing ? "Stop" : "Cancel");

    // While installing, Cancel (Stop) keeps its enabled state, which is set from outside this
    // method.
    if (step != Step::installing)
        cancelButton.setEnabled (true);

    // Open appears on done only when a part with id "app" exists and was selected.
    const auto app = std::find_if (parts.begin(), parts.end(), [] (const plan::Part& p)
                                   { return p.id == "app"; });
    openButton.setVisible (step == Step::done && app != parts.end() && app->selected);
}

void InstallerComponent::cancel()
{
    if (step != Step::installing)
    {
        if (onClose)
            onClose();

        return;
    }

    // With a job, a non-cancellable one ignores Stop and keeps running.
    if (job != nullptr)
    {
        // Once the job has begun placing the parts it must run to its end.
        if (job->cancellable.load())
            job->signalThreadShouldExit();

        return;
    }

    // Without a job, stopping the timer ends the simulation. The notice is set after go because go
    // clears it.
    stopTimer();
    go (Step::ready);
    notice = "Stopped. Mock: nothing was changed.";
    repaint();
}

//==============================================================================
juce::Font InstallerComponent::body (float height)
{
    // Both font helpers reuse the faces made once in look::montserrat, Regular and Medium; only
    // the height differs per call.
    return juce::Font (look::montserrat (false)).withHeight (height);
}

juce::Font InstallerComponent::bodyBold (float height)
{
    return juce::Font (look::montserrat (true)).withHeight (height);
}
