#pragma once

#include <juce_core/juce_core.h>

/** The copy that placing falls back on when an item cannot be renamed into place (its
    temporary folder lies on another file system).
*/
namespace treecopy
{

/** Copies the file, folder or symbolic link at source to dest, which must not exist yet
    (when anything is there, false is returned and it is left alone).

    Symbolic links are copied as links with their target text unchanged, never followed;
    files and folders keep their permission bits (so an executable stays executable); each
    copied file is flushed to the disk and must end up as long as its source. Anything else
    (a pipe, a device) cannot be copied. On failure whatever the copy had made at dest is
    removed again and false is returned.
*/
bool copy (const juce::File& source, const juce::File& dest);

} // namespace treecopy
