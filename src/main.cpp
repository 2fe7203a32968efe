// The process entry: builds the argument vector the run expects and hands over to WinMain.
#include <signal.h>
#include <unistd.h>

#include <climits>
#include <string>
#include <vector>

#include "conversion_run.h"

int main(int argc, char** argv) {
    // A full disk, a file size limit or a closed pipe must end in a failed save that is
    // reported, not in a signal that kills the run before it can clean up.
    signal(SIGXFSZ, SIG_IGN);
    signal(SIGPIPE, SIG_IGN);

    // Element 0 is the running program's own full path, as the system reports it.
    std::string self;
    char path[PATH_MAX];
    ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n > 0) self.assign(path, size_t(n));
    else if (argc > 0 && argv[0]) self = argv[0];

    std::vector<char*> vector;
    vector.push_back(self.data());
    for (int i = 1; i < argc; ++i) vector.push_back(argv[i]);
    vector.push_back(nullptr);
    rtl::argc = int(vector.size() - 1);
    rtl::argv = vector.data();
    return WinMain(nullptr, nullptr, nullptr, 0);
}
