#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

#include <sys/types.h>

/** How an XServer is started. */
struct XServerOptions
{
    int width = 1280, height = 800;           /**< the screen, at 24 bits a pixel */
    std::vector<std::string> extraArguments;  /**< more Xvfb arguments, such as "-audit", "4" */
    juce::File log;                           /**< where Xvfb's messages go; none: thrown away */
};

/** A fresh Xvfb of the test's own, on a display number that no other server holds: numbers
    from 140 up, away from :0 (which the framework falls back to) and from the numbers that
    xvfb-run picks (:99 downwards). The constructor returns once the server accepts clients;
    one client has connected by then (the probe that saw it up). The destructor ends it.
*/
class XServer
{
public:
    explicit XServer (const XServerOptions& options = {});
    ~XServer();

    XServer (const XServer&) = delete;
    XServer& operator= (const XServer&) = delete;

    /** The display's name (":140"), or empty when no server could be started. */
    const std::string& display() const { return name; }

    bool started() const { return ! name.empty(); }

private:
    bool startOn (int number, const XServerOptions& options);
    void stop();

    pid_t pid = -1;
    std::string name;
};
