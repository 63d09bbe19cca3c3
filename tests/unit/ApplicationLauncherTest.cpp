#include "tests/support/RecordingApplication.h"
#include "tests/support/ScopedVariable.h"
#include "tests/support/TempFolder.h"
#include "wizard/ApplicationLauncher.h"
#include "wizard/InstallerComponent.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>
#include <vector>

// The done page's Open after a real install: the application is started at its path as it
// stands, whatever the characters of the folder the user chose, as a process of its own.

namespace
{
/** Children of this process that have ended and were never waited for. */
juce::StringArray zombieChildren()
{
    juce::StringArray zombies;

    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false, "[0-9]*"))
    {
        const auto line = entry.getChildFile ("stat").loadFileAsString();
        const auto fields = juce::StringArray::fromTokens (line.fromLastOccurrenceOf (")", false, false).trim(), " ", {});

        if (fields.size() > 1 && fields[0] == "Z" && fields[1].getIntValue() == (int) getpid())
            zombies.add (line.trim());
    }

    return zombies;
}

/** Runs the test in a working folder of its own: whatever a start runs by mistake in the
    working folder lands there, where the test sees it.
*/
class WorkingFolder
{
public:
    WorkingFolder() : previous (juce::File::getCurrentWorkingDirectory())
    {
        folder.get().setAsCurrentWorkingDirectory();
    }

    ~WorkingFolder() { previous.setAsCurrentWorkingDirectory(); }

    TempFolder folder { "ombrix-cwd" };

private:
    juce::File previous;
};

class OpenApplication : public ::testing::Test
{
protected:
    /** Writes the recording application as folder/Ombrix. */
    static juce::File placeApplication (const juce::File& folder)
    {
        const auto app = folder.getChildFile ("Ombrix");
        EXPECT_TRUE (placeRecordingApplication (app)) << folder.getFullPathName();
        return app;
    }

    /** A wizard after a real install whose application part went to folder. */
    std::unique_ptr<InstallerComponent> wizardWithApplicationIn (const juce::File& folder)
    {
        auto wizard = std::make_unique<InstallerComponent> (plan::Os::Linux, &manifest, juce::File());

        for (auto& part : wizard->parts)
            if (part.id == "app")
                part.folder = folder.getFullPathName();

        wizard->go (InstallerComponent::Step::done);
        return wizard;
    }

    /** Zombie children that appeared during the test (the framework's opener leaves one of
        its own behind, which a later test in the same process must not count).
    */
    juce::String newZombies() const
    {
        auto zombies = zombieChildren();
        for (const auto& earlier : zombiesBefore)
            zombies.removeString (earlier);

        return zombies.joinIntoString ("\n");
    }

    const juce::StringArray zombiesBefore = zombieChildren();

    payload::Manifest manifest { [] {
        payload::Manifest m;
        m.version = "1.0.0";
        m.parts = { { "app", "Ombrix", 10 }, { "data", "OmbrixData", 10 } };
        return m;
    }() };

    TempFolder home { "ombrix-home" };
    ScopedVariable homeVariable { "HOME", home.get().getFullPathName() };
    TempFolder places { "ombrix-open" };
    WorkingFolder working;
};

TEST_F (OpenApplication, FolderNamesWithShellCharactersStartTheApplicationAtItsExactPath)
{
    // The framework's shell escapes blanks alone: the commands here have none, so that a
    // shell would run them.
    const char* const folderNames[] {
        "app (beta)",
        "q;id>pwned.txt;q",
        "it's mine",
        "say \"hi\"",
        "$HOME$(id>pwned.txt)",
        "`id>pwned.txt`",
        "q&id>pwned.txt&q",
        "q|id>pwned.txt|q",
        "line\nbreak",
        "two  blanks and one at the end ",
        "*",
    };

    for (const auto* name : folderNames)
    {
        SCOPED_TRACE (name);
        const auto folder = places.get().getChildFile (name);
        const auto app = placeApplication (folder);
        ASSERT_EQ (app.getParentDirectory(), folder);

        auto wizard = wizardWithApplicationIn (folder);
        wizard->openApplication();
        EXPECT_TRUE (wizard->notice.isEmpty());

        Started started;
        EXPECT_TRUE (waitForStart (folder, started)) << "the application did not start";
        EXPECT_EQ (started.argv, std::vector<std::string> { app.getFullPathName().toStdString() });

        // Nothing else ran: the folder holds the application and its records alone, and
        // nothing appeared in the working folder or beside the case's folder.
        juce::StringArray entries;
        for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
            entries.add (child.getFileName());
        entries.sort (true);
        EXPECT_EQ (entries.joinIntoString (" "), "argv.rec env.rec fds.rec Ombrix stat.rec");

        for (const auto& stray : working.folder.get().findChildFiles (juce::File::findFilesAndDirectories, false))
        {
            ADD_FAILURE() << "written in the working folder: " << stray.getFileName();
            stray.deleteRecursively();
        }
    }

    EXPECT_EQ (places.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), (int) std::size (folderNames));
    EXPECT_EQ (newZombies(), "");
}

TEST_F (OpenApplication, TheApplicationIsDetachedAndLeavesNoZombie)
{
    const auto folder = places / "bin";
    placeApplication (folder);
    ScopedVariable mark { "OMBRIX_LAUNCH_MARK", "inherited" };

    // A file this process holds open without close-on-exec: the application must not get it.
    const auto held = places / "held-open.txt";
    ASSERT_TRUE (held.replaceWithText ("x"));
    const int fd = ::open (held.getFullPathName().toRawUTF8(), O_RDONLY);
    ASSERT_GE (fd, 0);

    auto wizard = wizardWithApplicationIn (folder);
    wizard->openApplication();

    Started started;
    const bool ran = waitForStart (folder, started);
    ::close (fd);
    ASSERT_TRUE (ran) << "the application did not start";

    EXPECT_EQ (started.environmentMark, "inherited");
    EXPECT_FALSE (started.openFiles.contains (held.getFullPathName())) << started.openFiles.joinIntoString (", ");

    // A session of its own, so that it outlives the installer and its terminal, and no child
    // of this process: nothing here ever waits for it.
    EXPECT_EQ (started.session, started.pid);
    EXPECT_NE (started.parent, (int) getpid());

    // The start's own short-lived process has been waited for.
    juce::Thread::sleep (300);
    EXPECT_EQ (newZombies(), "");
}

TEST_F (OpenApplication, WhatCannotRunStartsNothingAndNoShellReadsIt)
{
    // Each file's text would write a file into the working folder if a shell ran it.
    const auto commands = juce::String ("id>ran.txt\n");
    const auto noInterpreterLine = places / "no-interpreter-line";
    const auto notExecutable = places / "not-executable";
    const auto folder = places / "a-folder";

    ASSERT_TRUE (noInterpreterLine.replaceWithText (commands));
    ASSERT_TRUE (noInterpreterLine.setExecutePermission (true));
    ASSERT_TRUE (notExecutable.replaceWithText ("#!/bin/sh\n" + commands));
    ASSERT_TRUE (folder.createDirectory().wasOk());
    ASSERT_TRUE (folder.setExecutePermission (true));

    const std::pair<const char*, juce::File> cases[] {
        { "no interpreter line", noInterpreterLine },
        { "not executable", notExecutable },
        { "a folder", folder },
        { "missing", places / "missing" },
        { "the empty file", juce::File() },
    };

    for (const auto& [name, file] : cases)
    {
        SCOPED_TRACE (name);
        EXPECT_FALSE (startExecutable (file));
    }

    juce::Thread::sleep (200);
    EXPECT_EQ (working.folder.get().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    EXPECT_EQ (newZombies(), "");
}

TEST_F (OpenApplication, AFileThatIsNoProgramGoesToTheDesktopsOpener)
{
    // A stand-in for the desktop's opener, first on the PATH, records what it was given.
    const auto bin = places / "bin";
    const auto opened = places / "opened.rec";
    const auto opener = bin.getChildFile ("xdg-open");
    ASSERT_TRUE (bin.createDirectory().wasOk());
    ASSERT_TRUE (opener.replaceWithText ("#!/bin/sh\nprintf '%s\\n' \"$@\" > \"" + opened.getFullPathName() + ".part\"\n"
                                         "mv \"" + opened.getFullPathName() + ".part\" \"" + opened.getFullPathName() + "\"\n",
                                         false, false, "\n"));
    ASSERT_TRUE (opener.setExecutePermission (true));
    const auto* path = std::getenv ("PATH");
    ScopedVariable pathVariable { "PATH", bin.getFullPathName() + ":" + (path != nullptr ? path : "/usr/bin:/bin") };

    const auto document = places / "Ombrix";
    ASSERT_TRUE (document.replaceWithText ("not a program"));
    EXPECT_TRUE (startApplication (document));

    for (int i = 0; i < 200 && ! opened.existsAsFile(); ++i)
        juce::Thread::sleep (50);

    EXPECT_EQ (opened.loadFileAsString(), document.getFullPathName() + "\n");

    // An executable file is started itself, not handed to the opener.
    ASSERT_TRUE (opened.deleteFile());
    const auto app = placeApplication (places.get().getChildFile ("app"));
    EXPECT_TRUE (startApplication (app));
    Started started;
    EXPECT_TRUE (waitForStart (places / "app", started));
    EXPECT_FALSE (opened.exists());

    // Nothing there: nothing starts.
    EXPECT_FALSE (startApplication (places / "missing"));
}
} // namespace
