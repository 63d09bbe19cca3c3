#pragma once

#include <juce_core/juce_core.h>

/** Starts an executable file as a process of its own: the path is handed to the system as
    it stands, as the only argument (argv[0]), never read by a shell, so a folder name that
    holds blanks, quotes or ; $ ` & | starts exactly that file and nothing else.

    The process inherits the environment and the working folder, leads a new session (it
    outlives the installer and its terminal), and is no child of the caller: the caller never
    waits for it and it never lingers as a zombie. It gets the standard input, output and
    error and no other descriptor of the caller.

    Returns true once the file runs; false when it could not be started (missing, no
    permission, not a program the system can run), in which case nothing was started.
    Returns without waiting for the program, from any thread.
*/
bool startExecutable (const juce::File& executable);

/** The done page's Open: an executable regular file is started with startExecutable; any
    other file goes to the framework's action for documents (juce::File::startAsProcess).
    False when nothing was started.
*/
bool startApplication (const juce::File& file);
