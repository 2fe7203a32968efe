// Which arguments name the input and the output, and which output mode the switches select.
#pragma once

enum OutputMode { omInvalid, omAscii, omRtf };

// Positions in the argument vector; 0 stands for an argument the command line did not name
// (element 0, the program itself, can never be the input or the output).
struct ArgumentScan {
    int input = 0;
    int output = 0;
    OutputMode mode = omAscii;
};

// True for a switch: an argument starting with "-", or with "/" and holding no further "/"
// (so "/a" and "/?" are switches while "/home/u/report.rtf" is a file).
bool IsSwitch(const char* argument);

// One pass over the vector; the last switch decides the mode.
ArgumentScan ScanArguments(int count, const char* const* vector);
