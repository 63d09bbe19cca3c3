#pragma once

#include "tests/support/InstanceLock.h"
#include "tests/support/Process.h"
#include "tests/support/TempFolder.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

/** Runs of the real installer with a fresh home and temporary folder and no display.

    The installer is single-instance machine-wide, so a copy started while any other copy
    runs (another suite's, on a shared machine) ends silently with code 0. Each run first
    waits for the lock to be free, and a run that ends that way when the test expected
    otherwise is repeated a few times.
*/
class InstallerRun : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE (waitForFreeInstanceLock (120.0)) << "another installer holds the lock";
    }

    std::map<std::string, std::string> environment() const
    {
        return { { "HOME", home.get().getFullPathName().toStdString() },
                 { "TMPDIR", tmp.get().getFullPathName().toStdString() },
                 { "DISPLAY", "" } };
    }

    /** Runs the program (argv[0] is added unless a program is given) and returns its result;
        repeats the run while `repeatIf` holds for it, up to five runs.
    */
    ProcessResult run (std::vector<std::string> arguments,
                       const std::string& workingFolder = {},
                       const std::string& program = {},
                       std::function<bool (const ProcessResult&)> repeatIf = endedSilently)
    {
        arguments.insert (arguments.begin(), program.empty() ? installerPath() : program);
        return runWhenLockIsFree (arguments, environment(), 120.0, workingFolder, repeatIf);
    }

    /** Where the job puts a folder of the home folder below the test root. */
    juce::File underRoot (const juce::File& root, const juce::String& inHome) const
    {
        return root.getChildFile (home.get().getFullPathName().trimCharactersAtStart ("/"))
                   .getChildFile (inHome);
    }

    juce::File logFile() const { return home / ".cache/Ombrix Installer.log"; }

    TempFolder home { "ombrix-home" };
    TempFolder tmp { "ombrix-tmp" };
    TempFolder work { "ombrix-work" };
};
