#pragma once

#include <juce_core/juce_core.h>

#include <string>
#include <vector>

/** A stand-in for the installed application that records how it was started, in files
    next to itself: its arguments ($0 first, each ended by a NUL), the variable
    OMBRIX_LAUNCH_MARK of its environment, the files its descriptors lead to, and last its
    /proc stat line, which marks the record complete. It writes nothing else.
*/
inline bool placeRecordingApplication (const juce::File& file)
{
    static const char* const script = R"(#!/bin/sh
d=${0%/*}
printf '%s\0' "$0" "$@" > "$d/argv.rec"
printf '%s' "$OMBRIX_LAUNCH_MARK" > "$d/env.rec"
for f in /proc/$$/fd/*; do readlink "$f"; done > "$d/fds.rec"
cat /proc/$$/stat > "$d/stat.part"
mv "$d/stat.part" "$d/stat.rec"
)";

    return file.getParentDirectory().createDirectory().wasOk()
        && file.replaceWithText (script, false, false, "\n")
        && file.setExecutePermission (true);
}

/** What the recording application wrote about its start. */
struct Started
{
    std::vector<std::string> argv;
    juce::String environmentMark;
    juce::StringArray openFiles;
    int pid = 0, parent = 0, session = 0;
};

/** Waits up to `seconds` for the recording application in folder to have recorded its
    start; false when it did not.
*/
inline bool waitForStart (const juce::File& folder, Started& started, double seconds = 10.0)
{
    const auto stat = folder.getChildFile ("stat.rec");

    for (int i = 0; i < (int) (seconds * 20.0) && ! stat.existsAsFile(); ++i)
        juce::Thread::sleep (50);

    if (! stat.existsAsFile())
        return false;

    juce::MemoryBlock argv;
    folder.getChildFile ("argv.rec").loadFileAsData (argv);
    std::string current;

    for (size_t i = 0; i < argv.getSize(); ++i)
    {
        if (argv[i] == 0)
        {
            started.argv.push_back (current);
            current.clear();
        }
        else
        {
            current += argv[i];
        }
    }

    started.environmentMark = folder.getChildFile ("env.rec").loadFileAsString();
    started.openFiles = juce::StringArray::fromLines (folder.getChildFile ("fds.rec").loadFileAsString().trimEnd());

    // "pid (name) state ppid pgrp session ...": the name may hold anything, so the fields are
    // counted from its closing parenthesis: state, ppid, pgrp, session.
    const auto line = stat.loadFileAsString();
    const auto fields = juce::StringArray::fromTokens (line.fromLastOccurrenceOf (")", false, false).trim(), " ", {});
    started.pid = line.getIntValue();
    started.parent = fields[1].getIntValue();
    started.session = fields[3].getIntValue();
    return true;
}
