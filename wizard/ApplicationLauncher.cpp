#include "wizard/ApplicationLauncher.h"

#include <cerrno>
#include <csignal>
#include <string>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace
{
    /** Marks every descriptor from 3 up to close when a program is executed, so that the
        program gets none of the installer's files, sockets or pipes. Called between fork and
        exec, so it uses only calls that are safe there.
    */
    void closeOnExecFromThree (unsigned int descriptorLimit)
    {
        if (close_range (3, ~0u, CLOSE_RANGE_CLOEXEC) == 0)
            return;

        // Kernels before 5.11 lack the flag: one descriptor at a time.
        for (unsigned int fd = 3; fd < descriptorLimit; ++fd)
            fcntl ((int) fd, F_SETFD, FD_CLOEXEC);
    }

    bool isExecutableFile (const juce::File& file)
    {
        const auto path = file.getFullPathName();
        struct stat info;

        return path.isNotEmpty()
            && stat (path.toRawUTF8(), &info) == 0
            && S_ISREG (info.st_mode)
            && access (path.toRawUTF8(), X_OK) == 0;
    }
}

bool startExecutable (const juce::File& executable)
{
    // Everything the new processes use is made here: between fork and exec only
    // async-signal-safe calls are allowed, since another thread may hold a lock (malloc's,
    // say) at the moment of the fork.
    const std::string path = executable.getFullPathName().toStdString();

    if (path.empty())
        return false;

    char* const argv[] = { const_cast<char*> (path.c_str()), nullptr };
    char** const environment = environ;

    struct rlimit limit {};
    const auto descriptorLimit = getrlimit (RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY
                               ? (unsigned int) limit.rlim_cur
                               : 1024u;

    // A failed exec sends its errno through this pipe; a successful one closes the pipe's
    // write end, so that the read below ends with nothing read.
    int report[2];

    if (pipe2 (report, O_CLOEXEC) != 0)
        return false;

    const pid_t middle = fork();

    if (middle < 0)
    {
        close (report[0]);
        close (report[1]);
        return false;
    }

    if (middle == 0)
    {
        // The middle process starts the program and ends at once: the program is then
        // adopted by init (or the nearest subreaper), never a child of the installer.
        const pid_t program = fork();

        if (program == 0)
        {
            setsid();

            sigset_t none;
            sigemptyset (&none);
            sigprocmask (SIG_SETMASK, &none, nullptr);

            closeOnExecFromThree (descriptorLimit);
            execve (argv[0], argv, environment);

            const int error = errno;
            [[maybe_unused]] const auto written = write (report[1], &error, sizeof (error));
            _exit (127);
        }

        _exit (program < 0 ? 1 : 0);
    }

    close (report[1]);

    int status = 0;
    pid_t waited;

    do
        waited = waitpid (middle, &status, 0);
    while (waited < 0 && errno == EINTR);

    int error = 0;
    ssize_t got;

    do
        got = read (report[0], &error, sizeof (error));
    while (got < 0 && errno == EINTR);

    close (report[0]);

    return waited == middle && WIFEXITED (status) && WEXITSTATUS (status) == 0 && got == 0;
}

bool startApplication (const juce::File& file)
{
    if (isExecutableFile (file))
        return startExecutable (file);

    return file.startAsProcess();
}
