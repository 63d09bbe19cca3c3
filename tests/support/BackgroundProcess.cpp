#include "tests/support/BackgroundProcess.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

BackgroundProcess::BackgroundProcess (const std::vector<std::string>& argv,
                                      const std::map<std::string, std::string>& environment)
{
    // Everything the child needs is built before fork: the test process has other threads.
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e != nullptr; ++e)
    {
        std::string entry (*e);
        auto eq = entry.find ('=');
        if (eq != std::string::npos)
            merged[entry.substr (0, eq)] = entry.substr (eq + 1);
    }
    for (auto& [name, value] : environment)
    {
        if (value.empty())
            merged.erase (name);
        else
            merged[name] = value;
    }
    std::vector<std::string> env;
    for (auto& [name, value] : merged)
        env.push_back (name + "=" + value);

    std::vector<char*> envp, args;
    for (auto& e : env) envp.push_back (const_cast<char*> (e.c_str()));
    envp.push_back (nullptr);
    for (auto& a : argv) args.push_back (const_cast<char*> (a.c_str()));
    args.push_back (nullptr);

    if (argv.empty())
        return;

    child = fork();
    if (child == 0)
    {
        setpgid (0, 0);
        int devNull = open ("/dev/null", O_RDWR);
        dup2 (devNull, 0);
        dup2 (devNull, 1);
        dup2 (devNull, 2);
        execve (args[0], args.data(), envp.data());
        _exit (127);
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
