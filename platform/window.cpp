#include "window.h"

#include <cstring>
#include <new>
#include <string>

struct HostWindowRecord {
    std::string class_name;
    std::string title;
    DWORD style;
    HWND parent;
    HINSTANCE instance;
};

HWND CreateWindowExA(DWORD, LPCSTR class_name, LPCSTR window_name, DWORD style, int, int, int,
                     int, HWND parent, HMENU, HINSTANCE instance, LPVOID) {
    if (!class_name || std::strcmp(class_name, "STATIC") != 0) return nullptr;
    return new (std::nothrow)
        HostWindowRecord{class_name, window_name ? window_name : "", style, parent, instance};
}

BOOL DestroyWindow(HWND window) {
    if (!window) return 0;
    delete window;
    return 1;
}
