#include "rich_edit.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "output_file.h"
#include "scribolt/reader.h"
#include "scribolt/writer.h"

namespace {

std::string reason(int error_number) { return error_number ? std::strerror(error_number) : ""; }

// Closes a descriptor on every path out of a scope.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

}  // namespace

std::unique_ptr<TRichEdit> TRichEdit::CreateParented(HWND parent) {
    return std::unique_ptr<TRichEdit>(new TRichEdit(parent));
}

void TRichEditStrings::LoadFromFile(const std::string& file_name) {
    Descriptor file(::open(file_name.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.get() < 0) throw EFOpenError("Cannot open file " + file_name, reason(errno));
    struct stat st;
    if (::fstat(file.get(), &st) == 0 && S_ISDIR(st.st_mode))
        throw EFOpenError("Cannot open file " + file_name, reason(EISDIR));
    scribolt::FileSource source(file.get());
    LoadFromStream(source);
}

void TRichEditStrings::LoadFromStream(scribolt::Source& source) {
    scribolt::LoadResult result = scribolt::load(source, owner_.document());
    if (result.status == scribolt::LoadStatus::io_error) {
        owner_.document().clear();
        throw EOutOfResources("Failed to Load Stream", reason(result.error_number));
    }
    if (result.status == scribolt::LoadStatus::not_text)
        throw EOutOfResources("Failed to Load Stream", "not an RTF or text document");
}

void TRichEditStrings::SaveToFile(const std::string& file_name) {
    OutputFile output;
    if (!output.open(file_name)) throw EFCreateError("Cannot create file " + file_name, reason(errno));
    OutputFileSink sink(output);
    SaveToStream(sink);  // on failure the output's destructor drops the temporary
    if (!output.commit()) throw EOutOfResources("Failed to Save Stream", reason(errno));
}

void TRichEditStrings::SaveToStream(scribolt::Sink& sink) {
    bool written = owner_.PlainText ? scribolt::writePlainText(owner_.document(), sink)
                                    : scribolt::writeRtf(owner_.document(), sink);
    if (!written) throw EOutOfResources("Failed to Save Stream", reason(errno));
}
