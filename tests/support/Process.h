#pragma once

#include <map>
#include <string>
#include <vector>

/** What a finished child process left behind. */
struct ProcessResult
{
    int exitCode = -1;      /**< -1 when it was killed or did not start */
    bool timedOut = false;
    std::string out;        /**< standard output */
    std::string err;        /**< standard error */
};

/** Starts a program with the given arguments (argv[0] is the program's path), with the
    environment of this process changed by `environment` (an empty value unsets a variable),
    waits for it up to timeoutSeconds (then kills it) and returns its output and exit code.
*/
ProcessResult runProcess (const std::vector<std::string>& argv,
                          const std::map<std::string, std::string>& environment = {},
                          double timeoutSeconds = 60.0,
                          const std::string& workingFolder = {});

/** A command line and environment ready for execve, built before fork (the test process has
    other threads, so the child may only exec): argv[0] is the program's path, and the
    environment is this process's changed by `environment` (an empty value unsets a variable).
*/
class ChildCommand
{
public:
    ChildCommand (const std::vector<std::string>& argv, const std::map<std::string, std::string>& environment);

    ChildCommand (const ChildCommand&) = delete;
    ChildCommand& operator= (const ChildCommand&) = delete;

    bool empty() const { return arguments.empty(); }

    /** In the forked child: runs the command; exits with code 127 when it cannot. */
    [[noreturn]] void exec() const;

private:
    std::vector<std::string> arguments, variables;
    std::vector<char*> argp, envp;
};

/** Paths of the executables under test, passed in by the build. */
std::string installerPath();
std::string packerPath();
