#pragma once

#include <juce_core/juce_core.h>

/** The install job's temporary folder: "OmbrixInstall-" followed by a random 64-bit number
    in lower-case hexadecimal, inside the system's temporary folder, made anew for each run
    and deleted at its end. Runs that were killed leave theirs behind; the next install
    clears them.
*/
namespace installtemp
{

/** A fresh name in the system's temporary folder (TMPDIR, else "/tmp"); nothing is made. */
juce::File newFolder();

/** True for exactly the names that newFolder gives: "OmbrixInstall-" followed by one to
    sixteen lower-case hexadecimal digits without a leading zero.
*/
bool isFolderName (const juce::String& name);

/** Makes the folder as mkdtemp does: new, readable and writable by this user alone (mode
    0700). Anything already at its name, a folder or a symbolic link included, makes it
    fail; nothing there is followed or changed. Missing parents are created first.
*/
bool create (const juce::File& folder);

/** Deletes every folder of this user inside parent whose name isFolderName, with
    everything in it, without following symbolic links. A link of that name, another
    user's folder and every other name are left alone. Returns how many folders went.

    Only a caller that knows that no install of this program runs beside it may call this:
    a live install's folder has the same form.
*/
int removeStale (const juce::File& parent);

/** True when this process is the program's single running instance: an application object
    that allows no second instance exists, so the framework holds the instance lock for it
    and no other install of this program runs. False in any other process (a test runner),
    which must leave the folders of other installs alone.
*/
bool holdsInstanceLock();

} // namespace installtemp
