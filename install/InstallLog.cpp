#include "install/InstallLog.h"

namespace installlog
{

juce::File file()
{
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory)
        .getChildFile (".cache")
        .getChildFile ("Ombrix Installer.log");
}

juce::String dateText (juce::Time time)
{
    return time.toString (true, true, true, false);
}

void append (const juce::File& logFile, const juce::String& text)
{
    logFile.getParentDirectory().createDirectory();
    logFile.appendText (text + "\n", false, false, "\r\n");
}

} // namespace installlog
