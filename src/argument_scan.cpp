#include "argument_scan.h"

#include <cstring>

bool IsSwitch(const char* argument) {
    if (argument[0] == '-') return true;
    return argument[0] == '/' && std::strchr(argument + 1, '/') == nullptr;
}

ArgumentScan ScanArguments(int count, const char* const* vector) {
    ArgumentScan scan;
    for (int i = 0; i < count; ++i) {
        const char* argument = vector[i];
        if (IsSwitch(argument)) {
            // Only the letter after the switch character counts: /ascii is /a, -rtf is -r.
            switch (argument[1]) {
            case 'A':
            case 'a': scan.mode = omAscii; break;
            case 'R':
            case 'r': scan.mode = omRtf; break;
            default: scan.mode = omInvalid; break;
            }
        } else if (scan.input == 0) {
            scan.input = i;  // stays 0 for element 0
        } else if (scan.output == 0) {
            scan.output = i;
        }
    }
    return scan;
}
