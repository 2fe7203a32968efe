#include "application.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <unistd.h>

int TApplication::MessageBox(const char* text, const char* caption, unsigned) {
    std::string line;
    line.append(caption ? caption : "");
    line.append(": ");
    line.append(text ? text : "");
    line.push_back('\n');
    const char* p = line.data();
    size_t left = line.size();
    while (left > 0) {
        ssize_t n = ::write(STDERR_FILENO, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // nowhere to report to: the exit status still tells
        p += n;
        left -= size_t(n);
    }
    return IDOK;
}

namespace {
TApplication application;
}

TApplication* Application = &application;
