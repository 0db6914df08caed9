#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <string>

namespace timbrix
{
// A file written beside its target and moved over it only when every byte reached the disk. The
// framework's file stream loses the rest of a short write without a word and ignores errors on
// close, so a full disk would leave a truncated file behind a reported success.
//
// A target that is a symbolic link is written through: the file it points to is replaced and the
// link stays. A replaced file keeps its permission bits; a new one gets the umask's. The folder is
// synced after the move, so the new name survives a power cut too.
class CheckedFile
{
public:
    explicit CheckedFile (const juce::File& target);
    ~CheckedFile(); // removes the temporary file unless commit succeeded

    CheckedFile (const CheckedFile&) = delete;
    CheckedFile& operator= (const CheckedFile&) = delete;

    bool write (const void* data, size_t bytes);
    bool setPosition (int64_t position);
    int64_t getPosition() const { return position; }

    // A stream onto this file for the framework's writers; it does not own the file, which must
    // outlive it.
    std::unique_ptr<juce::OutputStream> stream();

    // Syncs and closes the temporary file, moves it over the target and syncs the folder. False,
    // with the reason in failure() ("cannot write PATH: why"), when opening, any write, a sync, the
    // close or the move failed.
    bool commit();

    const std::string& failure() const { return error; }

    // The file that is replaced: the target with its symbolic links followed (a dangling link
    // names the file it would create).
    const juce::File& destination() const { return resolved; }

    // Deletes the temporary file of every CheckedFile not yet committed or destroyed. Only
    // async-signal-safe calls: a program's handler for SIGINT or SIGTERM calls it before it ends.
    static void removeUnfinishedFiles() noexcept;

private:
    void fail (int code);

    juce::File target, resolved, temporary;
    int fd = -1;
    int slot = -1; // this file's entry among the unfinished ones, or -1
    int64_t position = 0;
    std::string error;
    bool committed = false;
};

// Writes `bytes` to `target` through a CheckedFile; empty on success, otherwise why it failed.
std::string writeFileChecked (const juce::File& target, const void* data, size_t bytes);

} // namespace timbrix
