#include "conversion_run.h"

#include <unistd.h>

#include <memory>
#include <string>

#include "argument_scan.h"
#include "platform/application.h"
#include "platform/rich_edit.h"

namespace rtl {
int argc = 0;
char** argv = nullptr;
}  // namespace rtl

namespace {

constexpr const char* kCaption = "Scribolt";

void Message(const std::string& text) { Application->MessageBox(text.c_str(), kCaption, MB_OK); }

}  // namespace

int WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int) {
    WindowHandle window(CreateWindowExA(0, "STATIC", "Scribolt", WS_DISABLED, CW_USEDEFAULT, 0,
                                        CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance,
                                        nullptr));
    if (!window) {
        Message("Unable to create Window");
        return 1;
    }
    // Declared after the window, so it is released first.
    std::unique_ptr<TRichEdit> editor = TRichEdit::CreateParented(window.get());

    const ArgumentScan scan = ScanArguments(rtl::argc, rtl::argv);
    const char* program = rtl::argv[0];
    const char* input = rtl::argv[scan.input];

    // With no input named this tests element 0, the program itself, which passes.
    if (access(input, 4) != 0) {
        std::string text;
        text.append(program).append(" Can not access ").append(input);
        Message(text);
        return 1;
    }

    if (scan.mode != omInvalid && scan.input != 0 && scan.output != 0) {
        try {
            editor->Lines->LoadFromFile(input);
            if (scan.mode == omAscii) editor->PlainText = true;  // after the load: RTF is read first
            editor->Lines->SaveToFile(rtl::argv[scan.output]);
        } catch (const Exception& failure) {
            std::string text = failure.Message;
            if (!failure.Reason.empty()) text.append(": ").append(failure.Reason);
            Message(text);
            return 2;
        }
        return 0;
    }

    std::string usage;
    usage.append("Usage: ").append(program).append(" input-file output-file [/a|/r]\n");
    usage.append("      Where /a is for ASCII output and /r is for RTF output. The default is /a.");
    Message(usage);
    return 1;
}
