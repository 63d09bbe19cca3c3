#pragma once

#include <juce_core/juce_core.h>

#include <iostream>

/** Says that one row of a table cannot run here and why; the caller then goes on with the
    next row. GTEST_SKIP would end the whole test, the rows after this one too.
*/
inline void skipRow (const juce::String& row, const juce::String& reason)
{
    std::cout << "[ SKIPPED  ] row \"" << row << "\": " << reason << std::endl;
}
