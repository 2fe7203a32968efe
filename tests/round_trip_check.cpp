// round_trip_check FILE...: checks the RTF round trip of each document (see round_trip.h) and
// prints one line per file and a summary. Used by tools/check-rtf-output over whole corpora;
// exits 1 when any file fails.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "round_trip.h"

int main(int argc, char** argv) {
    int failed = 0;
    for (int i = 1; i < argc; ++i) {
        std::ifstream in(argv[i], std::ios::binary);
        std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            std::printf("FAIL %s: unreadable\n", argv[i]);
            ++failed;
            continue;
        }
        std::string fault = scribolt::testing::roundTripFault(data);
        if (fault.empty()) {
            std::printf("ok   %s\n", argv[i]);
        } else {
            for (char& c : fault)
                if (c == '\n' || c == '\r') c = ' ';
            std::printf("FAIL %s: %s\n", argv[i], fault.c_str());
            ++failed;
        }
    }
    std::printf("round trip: %d of %d documents exact\n", argc - 1 - failed, argc - 1);
    return failed ? 1 : 0;
}
