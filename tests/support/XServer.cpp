/*
 * Starts a private Xvfb on the first free display number that works, and stops it through its pid.
 * The constructor picks candidate numbers, skips any that have a lock file or a socket, and hands
 * each one to startOn. startOn forks Xvfb, waits for it to report its number through a pipe, then
 * probes the display with xdpyinfo. On failure startOn calls stop, which resets pid so the next
 * candidate starts clean. name is set only after a success, and that ends the loop.
 */
#include "tests/support/XServer.h"
#include "tests/support/Process.h"

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

XServer::XServer (const XServerOptions& options)
{
    // The pid spreads parallel processes apart: pid 1234 gives 1234 % 40 = 34, so the numbers
    // tried are 174, 177, … 258. When none works, name stays empty.
    for (int number = 140 + (int) (getpid() % 40); number < 260 && name.empty(); number += 3)
    {
        const auto n = juce::String (number);

        if (juce::File ("/tmp/.X" + n + "-lock").exists() || juce::File ("/tmp/.X11-unix/X" + n).exists())
            continue;

        if (startOn (number, options))
            name = ":" + std::to_string (number);
    }
}

XServer::~XServer()
{
    stop();
}

bool XServer::startOn (int number, const XServerOptions& options)
{
    // Xvfb is given the write end by its descriptor number through -displayfd.
    int ready[2];
    if (pipe (ready) != 0)
        return false;

    // Xvfb writes the display number to the descriptor once it accepts clients, and closes
    // it without a word when the number is taken after all.
    const auto display = ":" + std::to_string (number);
    std::vector<std::string> argv { "/usr/bin/Xvfb", display, "-displayfd", std::to_string (ready[1]),
                                    "-screen", "0", std::to_string (options.width) + "x" + std::to_string (options.height) + "x24",
                                    "-nolisten", "tcp", "-noreset" };
    argv.insert (argv.end(), options.extraArguments.begin(), options.extraArguments.end());
    const ChildCommand command (argv, {});

    // An empty log File means /dev/null; if the open fails, messages is negative and the child
    // sends stderr to /dev/null.
    const auto messages = options.log == juce::File() ? open ("/dev/null", O_WRONLY)
                                                      : open (options.log.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    pid = fork();
    if (pid == 0)
    {
        close (ready[0]);
        const auto devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (messages >= 0 ? messages : devNull, 2);
        command.exec();
    }
    // The parent closes its write end so that read sees end of file once Xvfb closes its end,
    // instead of blocking for ever.
    close (ready[1]);
    if (messages >= 0)
        close (messages);

    std::string written;
    char c;
    // pid > 0 skips the read when fork failed.
    while (pid > 0 && read (ready[0], &c, 1) == 1 && c != '\n')
        written += c;
    close (ready[0]);

    if (written == std::to_string (number)
        && runProcess ({ "/usr/bin/xdpyinfo", "-display", display }, {}, 10.0).exitCode == 0)
        return true;

    stop();
    return false;
}

void XServer::stop()
{
    if (pid <= 0)
        return;

    kill (pid, SIGTERM);

    // A few seconds to go on its own, then it is killed.
    int status = 0;
    bool reaped = false;
    // 250 tries 20 ms apart give about five seconds; waitpid returns the pid once the child is
    // reaped, or -1 on error, and either ends the wait.
    for (int i = 0; i < 250 && ! reaped; ++i)
    {
        reaped = waitpid (pid, &status, WNOHANG) != 0;
        if (! reaped)
            juce::Thread::sleep (20);
    }

    if (! reaped)
    {
        kill (pid, SIGKILL);
        // Waits again whenever a signal interrupts waitpid.
        while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    }

    pid = -1;
}
