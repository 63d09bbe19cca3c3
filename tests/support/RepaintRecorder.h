#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <vector>

/** Records the regions that a component and its children invalidate, without a window.

    Installed as the component's cached image, it sees every repaint of the component in
    the component's own coordinates (a repaint of the whole component as its local bounds),
    and every repaint of a child as the child's region. The component is made visible,
    since a hidden one repaints nothing. Paints nothing itself.
*/
class RepaintRecorder : public juce::CachedComponentImage
{
public:
    /** Installs a recorder on the component, which owns it; returns it for reading. */
    static RepaintRecorder& attach (juce::Component& component)
    {
        auto* recorder = new RepaintRecorder (component);
        component.setVisible (true);
        component.setCachedComponentImage (recorder);
        return *recorder;
    }

    std::vector<juce::Rectangle<int>> regions;

    void paint (juce::Graphics&) override {}

    bool invalidateAll() override
    {
        regions.push_back (owner.getLocalBounds());
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        regions.push_back (area);
        return true;
    }

    void releaseResources() override {}

private:
    explicit RepaintRecorder (juce::Component& c) : owner (c) {}

    juce::Component& owner;
};
