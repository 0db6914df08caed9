// Files replaced as users expect: through symbolic links, with the replaced file's permissions,
// and no temporary file left behind.

#include "workflow/CheckedFile.h"

#include <gtest/gtest.h>

#include <functional>
#include <sys/stat.h>
#include <unistd.h>

namespace timbrix
{
namespace
{
// Each test works in a new temporary folder with an "elsewhere" subfolder, under a umask of 027,
// so a newly created file's expected mode is 0666 & ~027 = 0640.
class CheckedFileTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("timbrix-checked");
        ASSERT_TRUE (folder.createDirectory());
        ASSERT_TRUE (folder.getChildFile ("elsewhere").createDirectory());
        // The previous mask is kept so that TearDown can restore it for later tests in the same
        // process.
        previousMask = ::umask (027);
    }

    void TearDown() override
    {
        ::umask (previousMask);
        folder.deleteRecursively();
    }

    juce::File at (const char* relative) const { return folder.getChildFile (relative); }

    // Only the permission and special bits (07777), or -1 when stat fails, so a missing file never
    // matches an expected mode.
    static int modeOf (const juce::File& f)
    {
        struct stat s
        {
        };
        return ::stat (f.getFullPathName().toRawUTF8(), &s) == 0 ? (int) (s.st_mode & 07777) : -1;
    }

    // Temporary files anywhere under the folder.
    int partialFiles() const { return folder.findChildFiles (juce::File::findFiles, true, "*.partial").size(); }

    juce::File folder;
    mode_t previousMask = 022;
};

TEST_F (CheckedFileTest, ReplacesThroughLinksAndKeepsTheMode)
{
    struct Case
    {
        const char* what;
        // Makes the files and links; returns the path written to.
        std::function<juce::File()> arrange;
        const char* written; // the file that must hold the new bytes afterwards
        int mode;
    };
    // Writes fixed old content, then sets the mode with chmod so that the mode is not left to the
    // umask.
    auto existing = [] (const juce::File& f, int mode)
    {
        EXPECT_TRUE (f.replaceWithText ("old bytes"));
        EXPECT_EQ (::chmod (f.getFullPathName().toRawUTF8(), (mode_t) mode), 0);
    };
    // symlink stores the target text as given, so a relative target is resolved from the link's
    // own folder.
    auto link = [] (const char* to, const juce::File& from)
    { EXPECT_EQ (::symlink (to, from.getFullPathName().toRawUTF8()), 0); };
    // written is relative to the test folder and names the file that must hold the new bytes after
    // any links are followed. mode is the mode the replacement must keep, or 0640 from the umask
    // when no file existed before.
    const Case cases[] = {
        { "a new file gets the umask's mode", [&] { return at ("new.krelo"); }, "new.krelo", 0640 },
        { "a private file stays private",
          [&]
          {
              existing (at ("private.wav"), 0600);
              return at ("private.wav");
          },
          "private.wav", 0600 },
        { "a group-writable file stays so",
          [&]
          {
              existing (at ("shared.wav"), 0664);
              return at ("shared.wav");
          },
          "shared.wav", 0664 },
        { "an absolute link: its target is replaced",
          [&]
          {
              existing (at ("elsewhere/tone.krelo"), 0604);
              link (at ("elsewhere/tone.krelo").getFullPathName().toRawUTF8(), at ("link.krelo"));
              return at ("link.krelo");
          },
          "elsewhere/tone.krelo", 0604 },
        { "a relative link, from the link's folder",
          [&]
          {
              existing (at ("take.wav"), 0644);
              // From elsewhere/, "../take.wav" resolves to the test folder's take.wav.
              link ("../take.wav", at ("elsewhere/take-link.wav"));
              return at ("elsewhere/take-link.wav");
          },
          "take.wav", 0644 },
        { "a chain of two links",
          [&]
          {
              existing (at ("elsewhere/end.wav"), 0660);
              // start.wav points to middle.wav, which points to elsewhere/end.wav; both link
              // targets are relative to the test folder.
              link ("elsewhere/end.wav", at ("middle.wav"));
              link ("middle.wav", at ("start.wav"));
              return at ("start.wav");
          },
          "elsewhere/end.wav", 0660 },
        { "a dangling link creates its target",
          [&]
          {
              // The target does not exist yet, so the write must create it with the umask's mode
              // while the link keeps pointing at it.
              link ("elsewhere/later.wav", at ("dangling.wav"));
              return at ("dangling.wav");
          },
          "elsewhere/later.wav", 0640 },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.what);
        const juce::File path = c.arrange();
        // Recorded before the write, so the later check shows that the link itself was not
        // replaced by a regular file.
        const bool wasLink = path.isSymbolicLink();
        // An empty string means success; any other value is the failure text.
        const std::string failure = writeFileChecked (path, "new bytes", 9);
        EXPECT_EQ (failure, "");
        EXPECT_EQ (at (c.written).loadFileAsString(), "new bytes");
        EXPECT_EQ (modeOf (at (c.written)), c.mode);
        EXPECT_EQ (path.isSymbolicLink(), wasLink) << "a link stays a link";
        // After each successful replace, no .partial file is left anywhere under the folder.
        EXPECT_EQ (partialFiles(), 0);
    }
}

TEST_F (CheckedFileTest, ALinkLoopIsRefusedAndChangesNothing)
{
    // a.wav and b.wav point at each other, so resolving either one never finishes.
    ASSERT_EQ (::symlink ("b.wav", at ("a.wav").getFullPathName().toRawUTF8()), 0);
    ASSERT_EQ (::symlink ("a.wav", at ("b.wav").getFullPathName().toRawUTF8()), 0);
    CheckedFile file (at ("a.wav"));
    EXPECT_FALSE (file.write ("x", 1));
    EXPECT_FALSE (file.commit());
    // The failure names the path and gives the system's text for a symbolic link loop.
    EXPECT_EQ (file.failure(),
               "cannot write " + at ("a.wav").getFullPathName().toStdString() + ": Too many levels of symbolic links");
    EXPECT_TRUE (at ("a.wav").isSymbolicLink());
    EXPECT_TRUE (at ("b.wav").isSymbolicLink());
    EXPECT_EQ (partialFiles(), 0);
}

// What a signal handler calls: every file still being written is gone, the targets are untouched,
// and a file already in place stays.
TEST_F (CheckedFileTest, UnfinishedFilesAreRemovedOnRequest)
{
    ASSERT_TRUE (at ("kept.wav").replaceWithText ("an earlier render"));
    ASSERT_EQ (writeFileChecked (at ("done.krelo"), "done", 4), "");
    // Two writes are left open, one over an existing file and one to a new path; each has a
    // .partial file until it is committed.
    CheckedFile first (at ("kept.wav")), second (at ("elsewhere/new.wav"));
    ASSERT_TRUE (first.write ("half a render", 13));
    ASSERT_TRUE (second.write ("half", 4));
    ASSERT_EQ (partialFiles(), 2);

    // Called as a static function, with no particular instance, as a signal handler would call it.
    CheckedFile::removeUnfinishedFiles();
    EXPECT_EQ (partialFiles(), 0);
    EXPECT_EQ (at ("kept.wav").loadFileAsString(), "an earlier render");
    EXPECT_FALSE (at ("elsewhere/new.wav").exists());
    EXPECT_EQ (at ("done.krelo").loadFileAsString(), "done");
    // Committing after the removal must fail, because its temporary file no longer exists.
    EXPECT_FALSE (first.commit()) << "nothing is left to move into place";
}
} // namespace

} // namespace timbrix
