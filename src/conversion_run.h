// One run of the converter: scan the arguments, test the input, convert or give one message.
#pragma once

#include "platform/window.h"

// The run-time's argument vector, set by the process entry before WinMain runs. Element 0 is
// the running program's full path.
namespace rtl {
extern int argc;
extern char** argv;
}  // namespace rtl

// Exit statuses: 0 converted, 1 after the usage or access message (or no window), 2 when the
// load or the save failed.
int WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR command_line, int show);
