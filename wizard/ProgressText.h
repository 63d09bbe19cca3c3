#pragma once

#include <juce_core/juce_core.h>

/** The whole percentage shown beside the progress bar, followed by " %": the fraction
    times 100 in single precision, rounded to the nearest whole number with halves going to
    the even neighbour (0.125 shows 12, 0.375 shows 38).
*/
juce::String progressPercentText (float fraction);
