/*
 * Runs a child program and collects its output for the tests. ChildCommand builds every argv and
 * environment string before fork, so the forked child only rearranges descriptors and calls
 * execve. runProcess forks, puts the child in its own process group and sends its standard output
 * and error into two pipes, with standard input from /dev/null. The parent then polls both pipes
 * until each reaches its end or the deadline passes. On the deadline it kills the whole group. It
 * always reaps the child before returning.
 */
#include "tests/support/Process.h"

#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

ChildCommand::ChildCommand (const std::vector<std::string>& argv,
                            const std::map<std::string, std::string>& environment)
    : arguments (argv)
{
    // A map drops any inherited entry without '=', lets a later duplicate name win, and yields the
    // variables sorted by name.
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
        // An empty value means "unset": the variable is removed rather than set to the empty text.
        if (value.empty())
            merged.erase (name);
        else
            merged[name] = value;
    }
    for (auto& [name, value] : merged)
        variables.push_back (name + "=" + value);

    // These char pointers point into arguments and variables, which are not changed after this
    // point, so they stay valid as long as the object lives.
    for (auto& v : variables) envp.push_back (const_cast<char*> (v.c_str()));
    envp.push_back (nullptr);
    for (auto& a : arguments) argp.push_back (const_cast<char*> (a.c_str()));
    argp.push_back (nullptr);
}

void ChildCommand::exec() const
{
    // execve does no PATH search, so argv[0] must be a path to the program; a bare name fails and
    // ends the child with 127.
    if (! arguments.empty())
        execve (argp[0], argp.data(), envp.data());
    _exit (127);
}

ProcessResult runProcess (const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment,
                          double timeoutSeconds,
                          const std::string& workingFolder)
{
    ProcessResult result;
    int outPipe[2], errPipe[2];
    // Returns exitCode -1 with empty output when there is nothing to run or a pipe can't be made.
    if (argv.empty() || pipe (outPipe) != 0 || pipe (errPipe) != 0)
        return result;

    const ChildCommand command (argv, environment);

    pid_t pid = fork();
    if (pid == 0)
    {
        // A group of its own lets kill(-pid) below reach any processes the child starts too.
        setpgid (0, 0);
        dup2 (outPipe[1], 1);
        dup2 (errPipe[1], 2);
        int devNull = open ("/dev/null", O_RDONLY);
        dup2 (devNull, 0);
        close (outPipe[0]); close (outPipe[1]); close (errPipe[0]); close (errPipe[1]);
        if (! workingFolder.empty() && chdir (workingFolder.c_str()) != 0)
            _exit (127);
        command.exec();
    }
    // The parent must drop its write ends, or read would never see end-of-file on the pipes.
    close (outPipe[1]);
    close (errPipe[1]);
    if (pid < 0)
    {
        close (outPipe[0]); close (errPipe[0]);
        return result;
    }

    auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double> (timeoutSeconds);
    pollfd fds[2] = { { outPipe[0], POLLIN, 0 }, { errPipe[0], POLLIN, 0 } };
    int open = 2;
    char buffer[4096];
    while (open > 0)
    {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds> (deadline - std::chrono::steady_clock::now()).count();
        if (left <= 0)
        {
            result.timedOut = true;
            kill (-pid, SIGKILL);
            break;
        }
        // Waits at most 200 ms at a time, so the deadline is checked at least that often even when
        // the child writes nothing.
        if (poll (fds, 2, (int) std::min<long long> (left, 200)) < 0)
            break;
        for (int i = 0; i < 2; ++i)
        {
            if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP | POLLERR)) == 0)
                continue;
            // A read of 0 (end) or -1 (error) retires that pipe; the loop ends once both are
            // retired.
            auto n = read (fds[i].fd, buffer, sizeof (buffer));
            if (n > 0)
                (i == 0 ? result.out : result.err).append (buffer, (size_t) n);
            else
            {
                close (fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
    }
    for (auto& f : fds)
        if (f.fd >= 0)
            close (f.fd);

    int status = 0;
    // Retries on EINTR. exitCode stays -1 after a timeout or when a signal ended the child.
    while (waitpid (pid, &status, 0) < 0 && errno == EINTR) {}
    if (! result.timedOut && WIFEXITED (status))
        result.exitCode = WEXITSTATUS (status);
    return result;
}

std::string installerPath() { return INSTALLER_EXE; }
std::string packerPath() { return PACKER_EXE; }
