// ombrix-pack: makes a payload folder or an installer file from a staging folder.
#include "tools/Packer.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{
// Printed whole on --help to standard output, and after every usage error to standard error below
// the message.
const char* const usage =
    "usage: ombrix-pack [options] STAGING OUT_FOLDER\n"
    "       ombrix-pack [options] --installer EXECUTABLE STAGING OUT_FILE\n"
    "\n"
    "STAGING holds one folder per part, named after the part's id (vst3, au, aax, lv2, app,\n"
    "data, ...), each holding exactly one file or folder: the item that the part installs.\n"
    "\n"
    "The first form writes OUT_FOLDER/manifest.json and OUT_FOLDER/payload.zst. The second\n"
    "writes OUT_FILE: EXECUTABLE with the manifest, the compressed stream and the trailer\n"
    "appended, made executable.\n"
    "\n"
    "options:\n"
    "  --level N        zstd compression level (default 9; 19 for a release)\n"
    "  --version V      the product version the manifest carries (default 1.0.0)\n"
    "  --product P      the product name (default Ombrix)\n"
    "  --platform P     the platform (default linux)\n"
    "  --created TEXT   the creation time text (default: now, in UTC)\n"
    "  --help           shows this text\n";

// Reports a failure that is not a usage mistake and gives main the exit status 1 to return.
int fail (const std::string& message)
{
    std::fprintf (stderr, "ombrix-pack: %s\n", message.c_str());
    return 1;
}

// Same as fail, but the usage text follows the message after a blank line.
int failUsage (const std::string& message)
{
    std::fprintf (stderr, "ombrix-pack: %s\n\n%s", message.c_str(), usage);
    return 1;
}

// Accepts only a whole base-10 number that fills the entire text, within ±1000000, so the cast to
// int cannot overflow; an out-of-range strtol result lands outside this range too. On refusal,
// level is left as it was.
bool parseLevel (const std::string& text, int& level)
{
    // Needed because strtol on "" reads nothing yet leaves end at the terminating zero, which
    // would pass the check below as 0.
    if (text.empty())
        return false;
    char* end = nullptr;
    auto value = std::strtol (text.c_str(), &end, 10);
    // A trailing character fails here: for "9x", end points at 'x'.
    if (*end != '\0' || value < -1000000 || value > 1000000)
        return false;
    level = (int) value;
    return true;
}
} // namespace

int main (int argc, char* argv[])
{
    packer::Options options;
    std::string executable;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i)
    {
        std::string arg = argv[i];
        // Takes the next argument as the option's value and advances i past it, so the loop does
        // not read it again. Any text is taken, so "--version --help" sets the version to
        // "--help".
        auto value = [&] (std::string& into) -> bool
        {
            if (i + 1 >= argc)
                return false;
            into = argv[++i];
            return true;
        };

        // Handled as soon as it is met: options after it are never parsed, and nothing is packed.
        if (arg == "--help" || arg == "-h")
        {
            std::fputs (usage, stdout);
            return 0;
        }
        if (arg == "--level")
        {
            std::string text;
            if (! value (text) || ! parseLevel (text, options.level))
                return failUsage ("--level needs a whole number");
        }
        else if (arg == "--version")
        {
            if (! value (options.version))
                return failUsage ("--version needs a value");
        }
        else if (arg == "--product")
        {
            if (! value (options.product))
                return failUsage ("--product needs a value");
        }
        else if (arg == "--platform")
        {
            if (! value (options.platform))
                return failUsage ("--platform needs a value");
        }
        else if (arg == "--created")
        {
            if (! value (options.created))
                return failUsage ("--created needs a value");
        }
        else if (arg == "--installer")
        {
            // An empty path is refused here because an empty executable is what selects the folder
            // form.
            if (! value (executable) || executable.empty())
                return failUsage ("--installer needs the executable's path");
        }
        else if (arg.size() > 1 && arg[0] == '-' && arg != "--")
        {
            return failUsage ("unknown option " + arg);
        }
        else if (arg == "--")
        {
            // Everything after "--" is positional, even text that begins with "-".
            for (++i; i < argc; ++i)
                positional.push_back (argv[i]);
        }
        else
        {
            positional.push_back (arg);
        }
    }

    // The message names the second argument of whichever form the options chose.
    if (positional.size() != 2)
        return failUsage ("expected STAGING and " + std::string (executable.empty() ? "OUT_FOLDER" : "OUT_FILE"));

    auto error = executable.empty() ? packer::packFolder (positional[0], positional[1], options)
                                    : packer::packInstaller (positional[0], executable, positional[1], options);
    if (! error.empty())
        return fail (error);

    std::printf ("ombrix-pack: wrote %s\n", positional[1].c_str());
    return 0;
}
