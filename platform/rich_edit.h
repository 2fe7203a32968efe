// The class library's rich edit component: a document with load and save on its Lines, and the
// PlainText switch that decides what a save writes. The rich-text engine does the work.
#pragma once

#include <memory>
#include <stdexcept>
#include <string>

#include "scribolt/document.h"
#include "scribolt/stream.h"
#include "window.h"

// The class library's exception: a message, and the system's reason where there is one.
class Exception : public std::exception {
public:
    Exception(std::string message, std::string reason = {})
        : Message(std::move(message)), Reason(std::move(reason)) {}
    const char* what() const noexcept override { return Message.c_str(); }

    std::string Message;
    std::string Reason;  // e.g. "No such file or directory"; empty when the engine failed
};

class EFOpenError : public Exception {  // "Cannot open file %s"
    using Exception::Exception;
};
class EFCreateError : public Exception {  // "Cannot create file %s"
    using Exception::Exception;
};
class EOutOfResources : public Exception {  // "Failed to Load Stream", "Failed to Save Stream"
    using Exception::Exception;
};

class TRichEdit;

class TRichEditStrings {
public:
    explicit TRichEditStrings(TRichEdit& owner) : owner_(owner) {}

    // Replaces the document with the file's content: RTF, or plain text when it is not RTF.
    // The file is closed again before this returns. Throws EFOpenError or EOutOfResources.
    void LoadFromFile(const std::string& file_name);

    // Replaces the document with what the source holds, as LoadFromFile does with a file's.
    // Throws EOutOfResources.
    void LoadFromStream(scribolt::Source& source);

    // Writes the whole document, plain text when PlainText is set, RTF otherwise. What the file
    // held stays untouched unless the save succeeds. Throws EFCreateError or EOutOfResources.
    void SaveToFile(const std::string& file_name);

    // Writes the whole document to the sink, as SaveToFile does to a file (which then stays
    // as it was on failure; a sink keeps what it was given). Throws EOutOfResources.
    void SaveToStream(scribolt::Sink& sink);

private:
    TRichEdit& owner_;
};

class TRichEdit {
public:
    // An editor placed in a window the class library does not own.
    static std::unique_ptr<TRichEdit> CreateParented(HWND parent);

    bool PlainText = false;
    TRichEditStrings* const Lines;

    scribolt::Document& document() { return document_; }
    HWND Parent() const { return parent_; }

    TRichEdit(const TRichEdit&) = delete;
    TRichEdit& operator=(const TRichEdit&) = delete;

private:
    explicit TRichEdit(HWND parent) : Lines(&lines_), parent_(parent) {}

    scribolt::Document document_;
    TRichEditStrings lines_{*this};
    HWND parent_;
};
