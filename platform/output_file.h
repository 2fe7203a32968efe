// Replacing a file so that a failure never costs what it held: the new content goes to a new
// file beside it, which takes the old one's name only once it is complete and on disk.
#pragma once

#include <string>

class OutputFile {
public:
    // Opens `path` for replacement. Regular files (and new ones) are written through a temporary
    // file in the same directory; anything else (a terminal, a pipe, /dev/stdout) directly.
    // Returns false with errno set when nothing could be opened.
    bool open(const std::string& path);

    int fd() const { return fd_; }

    // Makes the new content the file's; false with errno set on failure (the old content stays).
    bool commit();

    // Drops the new content: the temporary file is removed and the path keeps what it held.
    void abandon();

    ~OutputFile() { abandon(); }

private:
    std::string target_;     // the file that is replaced, symbolic links resolved
    std::string temporary_;  // empty when writing directly
    int fd_ = -1;
};
