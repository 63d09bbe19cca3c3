#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cstdlib>

// The framework's message manager and fonts are set up once for every test of the run.
//
// This process never needs a display. With DISPLAY unset the framework would try ":0.0" and
// connect to whatever server a test running beside this one started there, so it is given
// a name that no server answers. Children that need a display are given theirs explicitly.
int main (int argc, char** argv)
{
    setenv ("DISPLAY", "none", 0);
    ::testing::InitGoogleTest (&argc, argv);
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
