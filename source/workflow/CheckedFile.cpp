#include "workflow/CheckedFile.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace timbrix
{
namespace
{
class CheckedFileStream : public juce::OutputStream
{
public:
    explicit CheckedFileStream (CheckedFile& f) : file (f) {}

    void flush() override {}
    bool setPosition (juce::int64 newPosition) override { return file.setPosition (newPosition); }
    juce::int64 getPosition() override { return file.getPosition(); }
    bool write (const void* data, size_t bytes) override { return file.write (data, bytes); }

private:
    CheckedFile& file;
};

// The temporary files not yet moved into place, for a signal handler to delete. An entry is idle,
// taken (its path being written or withdrawn: a handler skips it) or listed.
struct Unfinished
{
    enum : int
    {
        idle,
        taken,
        listed
    };
    std::atomic<int> state { idle };
    char path[PATH_MAX] {};
};
std::array<Unfinished, 16> unfinished;
static_assert (std::atomic<int>::is_always_lock_free);

int list (const juce::File& file)
{
    const char* path = file.getFullPathName().toRawUTF8();
    if (std::strlen (path) >= PATH_MAX)
        return -1;
    for (size_t i = 0; i < unfinished.size(); ++i)
    {
        int expected = Unfinished::idle;
        if (unfinished[i].state.compare_exchange_strong (expected, Unfinished::taken))
        {
            std::strcpy (unfinished[i].path, path);
            unfinished[i].state.store (Unfinished::listed);
            return (int) i;
        }
    }
    return -1; // a full list: this file is not removed on a signal
}

void unlist (int slot)
{
    if (slot < 0)
        return;
    unfinished[(size_t) slot].state.store (Unfinished::taken);
    unfinished[(size_t) slot].state.store (Unfinished::idle);
}

// The file a write to `file` lands in: symbolic links followed, relative ones from their folder.
// ELOOP in `code` when the chain does not end.
juce::File followLinks (const juce::File& file, int& code)
{
    juce::File f = file;
    for (int hops = 0; hops < 40; ++hops)
    {
        char link[PATH_MAX];
        const ssize_t n = ::readlink (f.getFullPathName().toRawUTF8(), link, sizeof (link) - 1);
        if (n < 0)
            return f; // not a link, or nothing there yet
        link[n] = 0;
        f = f.getParentDirectory().getChildFile (juce::String::fromUTF8 (link, (int) n));
    }
    code = ELOOP;
    return f;
}
} // namespace

CheckedFile::CheckedFile (const juce::File& t) : target (t)
{
    int code = 0;
    resolved = followLinks (target, code);
    temporary = resolved.getSiblingFile ("." + resolved.getFileNameWithoutExtension() + "-"
                                         + juce::String::toHexString (juce::Random().nextInt64()) + resolved.getFileExtension()
                                         + ".partial");
    if (code != 0)
    {
        fail (code);
        return;
    }

    // Listed before it exists, so that no moment leaves it behind unlisted.
    slot = list (temporary);
    fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0)
    {
        fail (errno);
        return;
    }
    struct stat existing
    {
    };
    if (::stat (resolved.getFullPathName().toRawUTF8(), &existing) == 0 && S_ISREG (existing.st_mode)
        && ::fchmod (fd, existing.st_mode & 07777) != 0)
        fail (errno);
}

CheckedFile::~CheckedFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed)
        ::unlink (temporary.getFullPathName().toRawUTF8());
    unlist (slot);
}

void CheckedFile::removeUnfinishedFiles() noexcept
{
    for (auto& entry : unfinished)
        if (entry.state.load() == Unfinished::listed)
            ::unlink (entry.path);
}

void CheckedFile::fail (int code)
{
    if (error.empty())
        error = "cannot write " + target.getFullPathName().toStdString() + ": " + std::strerror (code);
}

bool CheckedFile::write (const void* data, size_t bytes)
{
    if (fd < 0 || ! error.empty())
        return false;
    const auto* p = static_cast<const char*> (data);
    while (bytes > 0)
    {
        const ssize_t n = ::write (fd, p, bytes);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
        {
            fail (n < 0 ? errno : ENOSPC);
            return false;
        }
        p += n;
        bytes -= (size_t) n;
        position += n;
    }
    return true;
}

bool CheckedFile::setPosition (int64_t newPosition)
{
    if (fd < 0 || ! error.empty())
        return false;
    if (::lseek (fd, (off_t) newPosition, SEEK_SET) < 0)
    {
        fail (errno);
        return false;
    }
    position = newPosition;
    return true;
}

std::unique_ptr<juce::OutputStream> CheckedFile::stream()
{
    return std::make_unique<CheckedFileStream> (*this);
}

bool CheckedFile::commit()
{
    if (fd >= 0)
    {
        if (error.empty() && ::fsync (fd) != 0)
            fail (errno);
        if (::close (fd) != 0)
            fail (errno);
        fd = -1;
    }
    if (! error.empty() || committed)
        return error.empty();
    if (::rename (temporary.getFullPathName().toRawUTF8(), resolved.getFullPathName().toRawUTF8()) != 0)
    {
        fail (errno);
        return false;
    }
    committed = true;
    unlist (slot); // after the move: a signal before it still finds the temporary file
    slot = -1;

    // The new name reaches the disk with the folder. Some file systems cannot sync a folder
    // (EINVAL): the move stands there as the file system keeps it.
    const int folder = ::open (resolved.getParentDirectory().getFullPathName().toRawUTF8(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (folder < 0)
    {
        fail (errno);
        return false;
    }
    if (::fsync (folder) != 0 && errno != EINVAL)
        fail (errno);
    ::close (folder);
    return error.empty();
}

std::string writeFileChecked (const juce::File& target, const void* data, size_t bytes)
{
    CheckedFile file (target);
    file.write (data, bytes);
    file.commit();
    return file.failure();
}

} // namespace timbrix
