/*
 * Moves and clicks the pointer of one X display by running xdotool with DISPLAY set to that
 * display. Every call to xdotool goes through run; position reads the pointer's location from its
 * report, and moveTo repeats a move until position agrees. click is two moveTo calls followed by a
 * press and a release. wiggle steps around the point that the last moveTo stored in rest, and
 * waitUntil calls wiggle every 400 ms while it polls its condition.
 */
#include "tests/support/XPointer.h"
#include "tests/support/Process.h"

XPointer::XPointer (std::string displayName)
    : display (std::move (displayName))
{
}

bool XPointer::run (std::vector<std::string> arguments, std::string* output) const
{
    arguments.insert (arguments.begin(), "/usr/bin/xdotool");
    const auto result = runProcess (arguments, { { "DISPLAY", display } }, 10.0);

    // The output is filled whatever the exit code, so callers read it only after checking the
    // result.
    if (output != nullptr)
        *output = result.out;

    // A call that timed out counts as failed even when it reported an exit code of 0.
    return result.exitCode == 0 && ! result.timedOut;
}

std::optional<juce::Point<int>> XPointer::position() const
{
    // "x:955 y:643 screen:0 window:2097158"
    std::string out;
    if (! run ({ "getmouselocation" }, &out))
        return {};

    const juce::String text (out);
    // Without both markers getIntValue would read 0 and report a false (0, 0); for "x:955 y:643 …"
    // the text after "x:" reads 955 and the text after " y:" reads 643.
    if (! text.contains ("x:") || ! text.contains (" y:"))
        return {};

    return juce::Point<int> (text.fromFirstOccurrenceOf ("x:", false, false).getIntValue(),
                             text.fromFirstOccurrenceOf (" y:", false, false).getIntValue());
}

bool XPointer::moveTo (juce::Point<int> target)
{
    // Resets the wiggle so that the next wiggle steps one pixel right of this target before coming
    // back.
    rest = target;
    wiggledAway = false;

    const auto end = juce::Time::getMillisecondCounterHiRes() + 5000.0;

    do
    {
        // The move is sent again after each round of ten checks 20 ms apart, in case an earlier
        // one was lost; only position() decides whether the pointer arrived.
        run ({ "mousemove", std::to_string (target.x), std::to_string (target.y) });

        for (int i = 0; i < 10; ++i)
        {
            if (position() == target)
                return true;

            juce::Thread::sleep (20);
        }
    }
    while (juce::Time::getMillisecondCounterHiRes() < end);

    return false;
}

bool XPointer::click (juce::Point<int> target)
{
    // Coming from beside the target gives the window motion onto it even when the last
    // click was at the same spot.
    if (! moveTo (target + juce::Point<int> (-3, -2)) || ! moveTo (target))
        return false;

    // A rest, as a hand's, so that the window has taken in the motion before the press.
    juce::Thread::sleep (300);

    const auto pressed = run ({ "mousedown", "1" });
    juce::Thread::sleep (30);
    const auto released = run ({ "mouseup", "1" });
    return pressed && released;
}

void XPointer::wiggle()
{
    // After moveTo (100, 50) the wiggles alternate: (101, 50), then (100, 50), then (101, 50)
    // again.
    const auto to = wiggledAway ? rest : rest + juce::Point<int> (1, 0);
    wiggledAway = ! wiggledAway;
    run ({ "mousemove", std::to_string (to.x), std::to_string (to.y) });
}

bool XPointer::waitUntil (const std::function<bool()>& done, double seconds)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    const auto end = start + seconds * 1000.0;
    // The first wiggle comes 400 ms after the start, not at once.
    auto nextWiggle = start + 400.0;

    for (;;)
    {
        // done is checked before the deadline, so a condition that already holds returns true even
        // when seconds is 0.
        if (done())
            return true;

        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now >= end)
            return false;

        if (now >= nextWiggle)
        {
            wiggle();
            nextWiggle = now + 400.0;
        }

        juce::Thread::sleep (50);
    }
}
