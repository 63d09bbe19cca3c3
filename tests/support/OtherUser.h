#pragma once

#include "tests/support/Process.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <string>

#include <grp.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

/** Runs code as an ordinary user, for tests where permissions matter: root ignores them.
    The users need no entry in the system's user list.
*/
namespace otheruser
{

/** The user that installs in these tests, and a second owner whose files it cannot change. */
constexpr uid_t user = 61234;
constexpr uid_t stranger = 61235;

/** Only root can act as another user; empty when this process can, else why not. */
inline juce::String unavailable()
{
    return ::geteuid() == 0 ? juce::String() : juce::String ("acting as another user needs root");
}

/** Runs body in a forked child as the given user (its group of the same number, no other
    groups; this process's own user stays as it is) and returns what body returns, or -1 when the child could not switch or was
    killed. The child ends with _exit: it runs no destructor of this process's objects, so
    body must not use the test framework's assertions. Returns below 256 only.
*/
inline int run (const std::function<int()>& body, uid_t uid = user)
{
    const pid_t child = ::fork();

    if (child < 0)
        return -1;

    if (child == 0)
    {
        if (uid != ::geteuid()
            && (::setgroups (0, nullptr) != 0 || ::setresgid (uid, uid, uid) != 0 || ::setresuid (uid, uid, uid) != 0))
            ::_exit (255);

        ::_exit (body() & 0xff);
    }

    int status = 0;

    while (::waitpid (child, &status, 0) < 0)
        if (errno != EINTR)
            return -1;

    return WIFEXITED (status) && WEXITSTATUS (status) != 255 ? WEXITSTATUS (status) : -1;
}

/** Gives the tree at path, links themselves included and never followed, to the owner
    (and its group of the same number); false when chown failed.
*/
inline bool giveTree (const juce::File& path, uid_t owner = user)
{
    const auto id = std::to_string (owner);
    return runProcess ({ "/bin/chown", "-R", "-h", id + ":" + id, path.getFullPathName().toStdString() }).exitCode == 0;
}

/** The command line that starts argv as the given user. */
inline std::vector<std::string> commandAs (std::vector<std::string> argv, uid_t uid = user)
{
    const auto id = std::to_string (uid);
    argv.insert (argv.begin(), { "/usr/bin/setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups" });
    return argv;
}

} // namespace otheruser
