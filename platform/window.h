// The window manager calls the converter makes, for a system that has no window manager: a
// window here is a record of what it was created with, owned by whoever created it.
#pragma once

#include <cstdint>

struct HostWindowRecord;
using HWND = HostWindowRecord*;
using HINSTANCE = void*;
using HMENU = void*;
using LPSTR = char*;
using LPCSTR = const char*;
using LPVOID = void*;
using DWORD = uint32_t;
using BOOL = int;

constexpr DWORD WS_DISABLED = 0x08000000;
constexpr int CW_USEDEFAULT = int(0x80000000);

// Creates a window of a registered class ("STATIC" is the only one); null when the class is
// unknown or the window cannot be made.
HWND CreateWindowExA(DWORD ex_style, LPCSTR class_name, LPCSTR window_name, DWORD style, int x,
                     int y, int width, int height, HWND parent, HMENU menu, HINSTANCE instance,
                     LPVOID param);

// Destroys a window made by CreateWindowExA; false for a null handle.
BOOL DestroyWindow(HWND window);

// Owns a window and destroys it when it goes out of scope.
class WindowHandle {
public:
    explicit WindowHandle(HWND window) : window_(window) {}
    ~WindowHandle() {
        if (window_) DestroyWindow(window_);
    }
    WindowHandle(const WindowHandle&) = delete;
    WindowHandle& operator=(const WindowHandle&) = delete;
    HWND get() const { return window_; }
    explicit operator bool() const { return window_ != nullptr; }

private:
    HWND window_;
};
