#pragma once

#include <juce_graphics/juce_graphics.h>

#include <functional>
#include <optional>
#include <string>

/** The pointer of a test's X display, moved and clicked through xdotool as a hand would.

    Why the clicks are made this way:
    - The framework's X event handling only wakes up when bytes arrive on its connection.
      Input that its own requests have already read off the socket (a query for the pointer
      from a timer, a sync after painting) waits in the client library's queue, unseen, until
      some later event arrives. A real hand always sends more motion; a test that clicks and
      then holds the pointer still can wait for ever for a click that did happen. So waiting
      for the effect of a click goes with a one-pixel wiggle of the pointer now and then:
      plain motion, which flushes what is queued and can never click anything itself.
    - xdotool's "mousemove --sync" waits for motion that never comes when the pointer is
      already at the target, so the arrival is checked here by asking where the pointer is.
    - The button is pressed and released by two calls, and the release is sent even when the
      press call reports a failure, so that no button is ever left held down.
*/
class XPointer
{
public:
    explicit XPointer (std::string display);

    /** Where the server has the pointer now; nothing when xdotool could not tell. */
    std::optional<juce::Point<int>> position() const;

    /** Moves the pointer to `target` and waits until the server reports it there; false
        when it did not arrive within a few seconds.
    */
    bool moveTo (juce::Point<int> target);

    /** A left click at `target`: the pointer comes onto it from a few pixels away (so that
        the window sees it move there), rests a moment, then the button is pressed and
        released. False when the pointer did not get there or a button call failed.
        Whatever the click does, the caller waits for it with waitUntil().
    */
    bool click (juce::Point<int> target);

    /** Moves the pointer one pixel from where the last click or move left it, or back:
        motion only, within a pixel of the target.
    */
    void wiggle();

    /** Calls `done` until it returns true, up to `seconds`; between calls the pointer is
        wiggled now and then, so that input already sent reaches the program. True when
        `done` held.
    */
    bool waitUntil (const std::function<bool()>& done, double seconds = 20.0);

private:
    bool run (std::vector<std::string> arguments, std::string* output = nullptr) const;

    std::string display;
    juce::Point<int> rest;
    bool wiggledAway = false;
};
