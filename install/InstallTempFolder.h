#pragma once

#include "install/FolderHold.h"

/** The install job's temporary folder: "OmbrixInstall-" followed by a random 64-bit number
    in lower-case hexadecimal, inside the system's temporary folder, made anew for each run,
    held by it (FolderHold) and deleted at its end. Runs that were killed leave theirs behind,
    unheld; the next install of the same user with the same temporary folder clears them
    where its file system takes locks.
*/
namespace installtemp
{

/** A fresh name in the system's temporary folder (TMPDIR when it is an absolute path, else
    "/tmp"); nothing is made.
*/
juce::File newFolder();

/** True for exactly the names that newFolder gives: "OmbrixInstall-" followed by one to
    sixteen lower-case hexadecimal digits without a leading zero.
*/
bool isFolderName (const juce::String& name);

/** Makes the folder as mkdtemp does: new, readable and writable by this user alone (mode
    0700), and takes a hold on it into hold, which the caller keeps until the folder is
    deleted (the hold stays empty where the file system takes no lock). Anything already at
    its name, a folder or a symbolic link included, makes it fail; nothing there is followed
    or changed. Missing parents are created first.
*/
bool create (const juce::File& folder, FolderHold& hold);

/** Deletes every folder of this user inside parent whose name isFolderName and which no
    live run holds, with everything in it, without following symbolic links: each is held
    here while it is deleted. A held folder, a link of that name, another user's folder and
    every other name are left alone. Returns how many folders went. Safe beside any number
    of installs running at once.
*/
int removeStale (const juce::File& parent);

} // namespace installtemp
