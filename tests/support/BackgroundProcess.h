#pragma once

#include <map>
#include <string>
#include <vector>

#include <sys/types.h>

/** A child process that runs beside the test, in a process group of its own, with its
    output thrown away. The destructor ends the whole group (SIGTERM, then SIGKILL after
    a few seconds) and reaps the child.
*/
class BackgroundProcess
{
public:
    /** Starts argv (argv[0] is the program's path) with this process's environment changed
        by `environment` (an empty value unsets a variable).
    */
    BackgroundProcess (const std::vector<std::string>& argv,
                       const std::map<std::string, std::string>& environment = {});
    ~BackgroundProcess();

    BackgroundProcess (const BackgroundProcess&) = delete;
    BackgroundProcess& operator= (const BackgroundProcess&) = delete;

    pid_t pid() const { return child; }

    /** True while the child has not ended. */
    bool running();

private:
    pid_t child = -1;
    bool reaped = false;
};
