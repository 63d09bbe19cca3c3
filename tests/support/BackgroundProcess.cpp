/*
 * Runs a command as a child in a process group of its own, with standard input, output and error
 * on /dev/null. On destruction it signals the whole group, waits up to five seconds for the group
 * to empty, and then kills it. The reaped flag is set by running() and keeps the child from being
 * waited for twice.
 */
#include "tests/support/BackgroundProcess.h"
#include "tests/support/Process.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

BackgroundProcess::BackgroundProcess (const std::vector<std::string>& argv,
                                      const std::map<std::string, std::string>& environment)
{
    const ChildCommand command (argv, environment);

    if (command.empty())
        return;

    child = fork();
    if (child == 0)
    {
        // A group of its own lets kill on the negative pid reach the child's descendants as well.
        setpgid (0, 0);
        int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        command.exec();
    }
}

bool BackgroundProcess::running()
{
    if (child <= 0 || reaped)
        return false;

    int status = 0;
    if (waitpid (child, &status, WNOHANG) == child)
        reaped = true;

    return ! reaped;
}

BackgroundProcess::~BackgroundProcess()
{
    if (child <= 0)
        return;

    // The group may hold grandchildren (a display server started by a wrapper): wait until
    // every member has gone, reaping the child on the way.
    kill (-child, SIGTERM);

    auto groupAlive = [this]
    {
        // This reaps the child as soon as it ends, so only unreaped members keep the loop going.
        running();
        return kill (-child, 0) == 0;
    };

    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds (5);
    while (groupAlive() && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for (std::chrono::milliseconds (20));

    if (groupAlive())
        kill (-child, SIGKILL);

    if (! reaped)
    {
        int status = 0;
        while (waitpid (child, &status, 0) < 0 && errno == EINTR) {}
    }
}
