#pragma once

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

#include <iostream>

/** The rows of one table test that cannot run here. A row passed over says so with its
    reason, and the test goes on with the next row (GTEST_SKIP would end the whole test, the
    rows after it too); a test whose every row was passed over ends skipped through
    SKIP_IF_EVERY_ROW_PASSED_OVER, so that the test runner lists it as not run.
*/
class PassedOverRows
{
public:
    /** Says that this row cannot run here and why; the caller then goes on with the next row. */
    void skip (const juce::String& row, const juce::String& reason)
    {
        std::cout << "row passed over, \"" << row << "\": " << reason << std::endl;
        ++count;

        if (! reasons.contains (reason))
            reasons.add (reason);
    }

    int passedOver() const { return count; }

    /** Every distinct reason given, for the test's own skip. */
    juce::String why() const { return reasons.joinIntoString ("; "); }

private:
    int count = 0;
    juce::StringArray reasons;
};

/** Ends the test skipped, naming why, when each of its `rows` rows was passed over. */
#define SKIP_IF_EVERY_ROW_PASSED_OVER(passedOverRows, rows)                                     \
    if ((passedOverRows).passedOver() >= (int) (rows))                                          \
    GTEST_SKIP() << "every row was passed over: " << (passedOverRows).why()
