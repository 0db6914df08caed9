#include "workflow/CheckedFile.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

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
} // namespace

CheckedFile::CheckedFile (const juce::File& t)
    : target (t),
      temporary (t.getSiblingFile ("." + t.getFileNameWithoutExtension() + "-"
                                   + juce::String::toHexString (juce::Random().nextInt64()) + t.getFileExtension() + ".partial"))
{
    fd = ::open (temporary.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0)
        fail (errno);
}

CheckedFile::~CheckedFile()
{
    if (fd >= 0)
        ::close (fd);
    if (! committed)
        ::unlink (temporary.getFullPathName().toRawUTF8());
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
    if (! error.empty())
        return false;
    if (::rename (temporary.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) != 0)
    {
        fail (errno);
        return false;
    }
    committed = true;
    return true;
}

std::string writeFileChecked (const juce::File& target, const void* data, size_t bytes)
{
    CheckedFile file (target);
    file.write (data, bytes);
    file.commit();
    return file.failure();
}
