#pragma once

#include <juce_graphics/juce_graphics.h>

/** The fixed regions of the wizard, each cut from the wizard's bounds.

    The layout and every page painter take their rectangles from here. Every cut takes at
    most what is left, so any size, down to 0 by 0, gives rectangles of no negative size.
*/
struct WizardFrame
{
    //==============================================================================
    static constexpr int railWidth = 210;    /**< the step rail on the left */
    static constexpr int barHeight = 64;     /**< the button bar at the bottom */
    static constexpr int contentInsetX = 32; /**< content rectangle inside the well */
    static constexpr int contentInsetY = 28;
    static constexpr int rowsTop = 70;   /**< parts rows, below the top of the content */
    static constexpr int rowHeight = 52; /**< one part on the components page */

    //==============================================================================
    /** The rail: the left 210 px at full height, also when the wizard is narrower; it has
        no fill of its own, the background shows through. */
    static juce::Rectangle<int> rail (juce::Rectangle<int> bounds);

    /** The button bar: the lowest 64 px right of the rail. */
    static juce::Rectangle<int> buttonBar (juce::Rectangle<int> bounds);

    /** The content well: right of the rail and above the button bar. */
    static juce::Rectangle<int> contentWell (juce::Rectangle<int> bounds);

    /** The content rectangle: the well less its margins; the pages draw into it. */
    static juce::Rectangle<int> content (juce::Rectangle<int> bounds);

    /** The 1-px line between the rail and the rest, over the full height. */
    static juce::Rectangle<int> railSeparator (juce::Rectangle<int> bounds);

    /** The top line of the button bar. */
    static juce::Rectangle<int> barSeparator (juce::Rectangle<int> bounds);

    /** Where the notice line is drawn: the bar left of the buttons. */
    static juce::Rectangle<int> noticeLine (juce::Rectangle<int> bounds);

    /** The buttons' row inside the bar. */
    static juce::Rectangle<int> buttonRow (juce::Rectangle<int> bounds);

    /** The rail less its margins: logo, product name, version and steps. */
    static juce::Rectangle<int> railArea (juce::Rectangle<int> bounds);

    /** The foot of the rail, where the mode badge is drawn. */
    static juce::Rectangle<int> badgeBox (juce::Rectangle<int> bounds);

    /** The layout badge's box, one line above the mode badge. */
    static juce::Rectangle<int> layoutBadgeBox (juce::Rectangle<int> bounds);
};
