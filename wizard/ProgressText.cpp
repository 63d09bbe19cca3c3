#include "wizard/ProgressText.h"

#include <cmath>

juce::String progressPercentText (float fraction)
{
    // In the default rounding mode nearbyint sends halves to the even neighbour.
    const float percent = fraction * 100.0f;
    return juce::String ((juce::int64) std::nearbyint (percent)) + " %";
}
