#pragma once

#include <juce_core/juce_core.h>

#include <cstdlib>
#include <optional>
#include <string>

/** Sets an environment variable of this process for the object's lifetime (HOME, say, so
    that "~" and the user's folders point where a test decides), then puts back the value it
    had, or unsets it when it had none.
*/
class ScopedVariable
{
public:
    ScopedVariable (std::string variableName, const juce::String& value)
        : name (std::move (variableName))
    {
        if (const char* old = std::getenv (name.c_str()))
            previous = old;

        setenv (name.c_str(), value.toRawUTF8(), 1);
    }

    ~ScopedVariable()
    {
        if (previous)
            setenv (name.c_str(), previous->c_str(), 1);
        else
            unsetenv (name.c_str());
    }

    ScopedVariable (const ScopedVariable&) = delete;
    ScopedVariable& operator= (const ScopedVariable&) = delete;

private:
    std::string name;
    std::optional<std::string> previous;
};
