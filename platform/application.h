// The application object's message box. There is nobody to press OK: the message goes to
// standard error as "caption: text" and one line feed, and the call returns at once.
#pragma once

constexpr unsigned MB_OK = 0x00000000;
constexpr int IDOK = 1;

class TApplication {
public:
    int MessageBox(const char* text, const char* caption, unsigned flags);
};

extern TApplication* Application;
