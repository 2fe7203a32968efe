// The scribolt Python module: the converter's load and save, from Python. Every call makes its
// own editor and lets go of the interpreter while the engine works, so threads convert at once.
#include <Python.h>
#include <pybind11/pybind11.h>

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "output_blocks.h"
#include "platform/output_file.h"
#include "platform/rich_edit.h"
#include "scribolt/stream.h"

namespace py = pybind11;

namespace {

PyObject* load_error = nullptr;
PyObject* save_error = nullptr;

// A failed load or save, kept until the interpreter is held again to raise it.
struct Failure {
    PyObject* type;
    std::string message;
};

// The message as the command line gives it after its "Scribolt: " caption.
std::string messageOf(const Exception& failure) {
    std::string text = failure.Message;
    if (!failure.Reason.empty()) text.append(": ").append(failure.Reason);
    return text;
}

[[noreturn]] void raise(const Failure& failure) {
    PyObject* message = PyUnicode_DecodeFSDefaultAndSize(failure.message.data(),
                                                         Py_ssize_t(failure.message.size()));
    if (message) {
        PyErr_SetObject(failure.type, message);
        Py_DECREF(message);
    }
    throw py::error_already_set();
}

// A document handed over from Python: any object that lends its bytes (bytes, bytearray,
// memoryview, mmap), held for the call. Text is refused: its bytes would be a guess.
class InputBytes {
public:
    InputBytes(py::handle object, const char* function) {
        if (PyUnicode_Check(object.ptr()))
            throw py::type_error(std::string(function) +
                                 "() takes the document as bytes, not str: pass bytes, e.g. "
                                 "open(path, 'rb').read() or text.encode('utf-8')");
        if (PyObject_GetBuffer(object.ptr(), &view_, PyBUF_SIMPLE) != 0) {
            PyErr_Clear();
            throw py::type_error(std::string(function) + "() takes bytes, not " +
                                 Py_TYPE(object.ptr())->tp_name);
        }
    }
    ~InputBytes() { PyBuffer_Release(&view_); }
    InputBytes(const InputBytes&) = delete;
    InputBytes& operator=(const InputBytes&) = delete;

    std::string_view bytes() const {
        return {static_cast<const char*>(view_.buf), size_t(view_.len)};
    }

private:
    Py_buffer view_{};
};

// A path as the system takes it: str, bytes or os.PathLike.
std::string pathOf(py::handle object) {
    PyObject* encoded = nullptr;
    if (!PyUnicode_FSConverter(object.ptr(), &encoded)) throw py::error_already_set();
    py::object owner = py::reinterpret_steal<py::object>(encoded);
    return std::string(PyBytes_AS_STRING(encoded), size_t(PyBytes_GET_SIZE(encoded)));
}

// Whether copying or decoding `size` bytes of output takes long enough to let go of the
// interpreter for it. Each time a thread takes the lock again while others want it costs a
// switch between threads, longer than copying a small document's output: with many threads
// converting small documents, those switches were what limited them.
bool worthReleasing(size_t size) { return size >= (size_t(256) << 10); }

// Where a conversion in memory reads its document from.
struct Input {
    std::string_view bytes;  // read when path is null
    const std::string* path = nullptr;
};

std::optional<Failure> load(const Input& input, TRichEdit& editor) {
    try {
        if (input.path) {
            editor.Lines->LoadFromFile(*input.path);
        } else {
            scribolt::StringSource source(input.bytes);
            editor.Lines->LoadFromStream(source);
        }
    } catch (const Exception& failure) {
        return Failure{load_error, messageOf(failure)};
    }
    return std::nullopt;
}

std::optional<Failure> save(TRichEdit& editor, scribolt::Sink& sink) {
    try {
        editor.Lines->SaveToStream(sink);
    } catch (const Exception& failure) {
        return Failure{save_error, messageOf(failure)};
    }
    return std::nullopt;
}

// The document as RTF. The output is kept in blocks while the document is written; the
// document is freed before the bytes object is made, and each block once it is copied.
py::bytes rtfOf(const Input& input) {
    std::optional<Failure> failure;
    OutputBlocks rtf(false);
    {
        py::gil_scoped_release release;
        std::unique_ptr<TRichEdit> editor = TRichEdit::CreateParented(nullptr);
        failure = load(input, *editor);
        if (!failure) failure = save(*editor, rtf);
    }
    if (failure) raise(*failure);
    py::object bytes = py::reinterpret_steal<py::object>(
        PyBytes_FromStringAndSize(nullptr, Py_ssize_t(rtf.size())));
    if (!bytes) throw py::error_already_set();
    {
        std::optional<py::gil_scoped_release> release;
        if (worthReleasing(rtf.size())) release.emplace();
        BytesFiller fill(bytes.ptr());
        rtf.drainInto(fill);  // the size was counted from the same blocks
    }
    return py::reinterpret_steal<py::bytes>(bytes.release());
}

// The document as plain text. The UTF-8 is kept in blocks while the document is written; the
// document is freed before the str is made, and each block once it is decoded into the str.
py::str textOf(const Input& input) {
    std::optional<Failure> failure;
    OutputBlocks utf8(true);
    {
        py::gil_scoped_release release;
        std::unique_ptr<TRichEdit> editor = TRichEdit::CreateParented(nullptr);
        failure = load(input, *editor);
        editor->PlainText = true;
        if (!failure) failure = save(*editor, utf8);
    }
    if (failure) raise(*failure);
    py::object text = py::reinterpret_steal<py::object>(
        PyUnicode_New(utf8.characters(), utf8.widest()));
    if (!text) throw py::error_already_set();
    bool decoded;
    {
        // The str is this call's alone until it returns, so it is filled without the lock.
        std::optional<py::gil_scoped_release> release;
        if (worthReleasing(utf8.size())) release.emplace();
        DecodingSink decode(text.ptr());
        decoded = utf8.drainInto(decode) && decode.complete();
    }
    if (!decoded) {
        // The engine writes valid UTF-8; a str is never returned half made.
        PyErr_SetString(PyExc_UnicodeError, "the text written is not valid UTF-8");
        throw py::error_already_set();
    }
    return py::reinterpret_steal<py::str>(text.release());
}

template <typename Result, Result (*make)(const Input&)>
Result fromBytes(py::handle data, const char* function) {
    InputBytes input(data, function);
    return make(Input{input.bytes()});
}

template <typename Result, Result (*make)(const Input&)>
Result fromFile(py::handle path_object) {
    const std::string path = pathOf(path_object);
    return make(Input{{}, &path});
}

void convert(py::handle input_object, py::handle output_object, bool rtf) {
    const std::string input = pathOf(input_object);
    const std::string output = pathOf(output_object);
    std::optional<Failure> failure;
    {
        py::gil_scoped_release release;
        std::unique_ptr<TRichEdit> editor = TRichEdit::CreateParented(nullptr);
        try {
            editor->Lines->LoadFromFile(input);
            editor->PlainText = !rtf;
            try {
                editor->Lines->SaveToFile(output);
            } catch (const Exception& error) {
                failure = Failure{save_error, messageOf(error)};
            }
        } catch (const Exception& error) {
            failure = Failure{load_error, messageOf(error)};
        }
    }
    if (failure) raise(*failure);
}

PyObject* newError(const char* name, const char* doc, PyObject* base) {
    PyObject* type = PyErr_NewExceptionWithDoc(name, doc, base, nullptr);
    if (!type) throw py::error_already_set();
    return type;
}

}  // namespace

PYBIND11_MODULE(_scribolt, module) {
    // Signal handlers are the program's own: a save from Python never installs one, so a
    // temporary output file is left behind only when the process is killed while it writes.
    OutputFile::removeTemporaryOnFatalSignal(false);

    py::options options;
    options.disable_function_signatures();  // each docstring states its own, with the types

    PyObject* base = newError("scribolt.ScriboltError",
                              "A conversion failed; the message is the command line's.",
                              PyExc_Exception);
    load_error = newError("scribolt.LoadError",
                          "The input could not be read, or is neither RTF nor text.", base);
    save_error = newError("scribolt.SaveError", "The output could not be written.", base);
    module.add_object("ScriboltError", py::handle(base));
    module.add_object("LoadError", py::handle(load_error));
    module.add_object("SaveError", py::handle(save_error));

    module.def("to_text",
               [](py::handle data) { return fromBytes<py::str, textOf>(data, "to_text"); },
               py::arg("data"),
               "to_text(data: bytes) -> str\n\n"
               "The document's plain text, as `scribolt IN OUT /a` writes it.\n\n"
               "`data` is RTF, or anything else read as plain text (UTF-8 when it is valid\n"
               "UTF-8, else Windows-1252). Raises LoadError for data that is not text either.");
    module.def("to_rtf",
               [](py::handle data) { return fromBytes<py::bytes, rtfOf>(data, "to_rtf"); },
               py::arg("data"),
               "to_rtf(data: bytes) -> bytes\n\n"
               "The document as clean 7-bit RTF, the same bytes `scribolt IN OUT /r` writes.\n"
               "Raises LoadError for data that is neither RTF nor text.");
    module.def("file_to_text",
               [](py::handle path) { return fromFile<py::str, textOf>(path); },
               py::arg("path"),
               "file_to_text(path: str | bytes | os.PathLike) -> str\n\n"
               "to_text() of a file, read by the engine itself (mapped, not copied).\n"
               "Raises LoadError when the file cannot be read or is neither RTF nor text.");
    module.def("file_to_rtf",
               [](py::handle path) { return fromFile<py::bytes, rtfOf>(path); },
               py::arg("path"),
               "file_to_rtf(path: str | bytes | os.PathLike) -> bytes\n\n"
               "to_rtf() of a file, read by the engine itself (mapped, not copied).");
    module.def("convert", &convert, py::arg("input_path"), py::arg("output_path"),
               py::arg("rtf") = false,
               "convert(input_path, output_path, rtf: bool = False) -> None\n\n"
               "Converts a file as `scribolt IN OUT /a` (or `/r` with rtf=True) does.\n\n"
               "The output is written to a temporary file in its directory and renamed\n"
               "over it once complete, so on failure it keeps what it held. Raises\n"
               "LoadError or SaveError with the command line's message.");
}
