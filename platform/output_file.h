// Replacing a file so that a failure never costs what it held: the new content goes to a new
// file beside it, which takes the old one's name only once it is complete and on disk.
#pragma once

#include <sys/types.h>

#include <string>

#include "scribolt/stream.h"

class OutputFile {
public:
    // Opens `path` for replacement. Regular files (and new ones) are written through a temporary
    // file in the same directory; anything else (a terminal, a pipe, /dev/stdout) directly.
    // Returns false with errno set when nothing could be opened.
    bool open(const std::string& path);

    int fd() const { return fd_; }
    // Whether the file is written through a temporary that commit() puts on disk.
    bool replacing() const { return !temporary_.empty(); }

    // Makes the new content the file's; false with errno set on failure (the old content stays).
    bool commit();

    // Drops the new content: the temporary file is removed and the path keeps what it held.
    void abandon();

    ~OutputFile() { abandon(); }

    // Whether a replacing open() makes an interrupt, a hangup or a kill remove the temporary
    // file before the process dies (on by default, for the command line). A library inside
    // another program turns it off before its first save: signal handlers are the program's,
    // and the handler knows of one temporary at a time, while such a program may save many at
    // once from several threads.
    static void removeTemporaryOnFatalSignal(bool enabled);

private:
    void forgetTemporary();  // the temporary is gone or has taken the target's name

    std::string target_;     // the file that is replaced, symbolic links resolved
    std::string temporary_;  // empty when writing directly
    int fd_ = -1;
    bool registered_ = false;  // the temporary is the one the signal handler removes
};

// Writes an OutputFile's new content. For a file that is replaced, the writing to disk of each
// few megabytes is started as soon as they are written, so that commit() waits for little more
// than the last of them instead of for the whole file.
class OutputFileSink final : public scribolt::Sink {
public:
    explicit OutputFileSink(const OutputFile& file)
        : out_(file.fd()), fd_(file.fd()), replacing_(file.replacing()) {}
    bool write(const char* data, size_t size) override;

private:
    static constexpr off_t kWritebackStep = off_t(4) << 20;

    scribolt::FileSink out_;
    int fd_;
    bool replacing_;
    off_t written_ = 0;  // bytes written
    off_t started_ = 0;  // bytes whose writing to disk has been started
};
