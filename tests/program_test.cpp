// The real binary, run by table: the arguments, the files before, the exit status, the exact
// standard error, and the files after. Every file that existed before holds what it held unless
// the case names its new content, no other file appears, and no temporary file is left behind.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Serves as both the user and the group id when a child gives up root.
constexpr uid_t kNobody = 65534;
// Compared by value with a File's content, so no case can lay out a regular file that holds just
// this.
const std::string kDirectory = "\x01";  // a File's content that makes it a directory

// The expected messages contain the binary's resolved absolute path, so the configured path goes
// through realpath here; if that fails, it is used as it stands.
std::string program() {
    char resolved[PATH_MAX];
    return ::realpath(SCRIBOLT_BINARY, resolved) ? resolved : SCRIBOLT_BINARY;
}

std::string usage() {
    return "Scribolt: Usage: " + program() +
           " input-file output-file [/a|/r]\n"
           "      Where /a is for ASCII output and /r is for RTF output. The default is /a.\n";
}

// Takes the argument as the case typed it, not an expanded path. An empty argument leaves a space
// before the newline.
std::string accessMessage(const std::string& argument) {
    return "Scribolt: " + program() + " Can not access " + argument + "\n";
}

// A file that cannot be opened reads as an empty string, the same as an empty file.
std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

// The temporary stream closes at the end of the statement, so the content is written out before
// any child process starts.
void writeFile(const fs::path& path, const std::string& content) {
    std::ofstream(path, std::ios::binary) << content;
}

// The mode is applied with chmod after the entry is made, so the umask of the test run does not
// alter it.
struct File {
    std::string name;     // relative to the run's folder
    std::string content;  // kDirectory for a folder
    mode_t mode = 0644;
};

const std::string kHelloRtf = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Hello, {\\b world}\\par}";
const std::string kHelloText = "Hello, world\n";
const std::string kOld = "what the output held before\n";
// Bytes of a string literal, NULs included.
template <size_t N>
std::string bytes(const char (&literal)[N]) {
    // N counts the terminating NUL, which is dropped: bytes("a\0b") has N = 4 and gives 3 bytes.
    // Building from the bare pointer would stop at the first NUL.
    return std::string(literal, N - 1);
}

// Used under the name picture.rtf, so the refusal has to come from the content and not from the
// extension.
const std::string kPng = bytes("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0");

// A document whose text is far longer than the file size limit of the runs that set one.
std::string bigRtf() {
    std::string rtf = "{\\rtf1\\ansi ";
    // Each line gives 43 characters and a newline of text, so the output would be 880000 bytes
    // against a limit of 65536.
    for (int i = 0; i < 20000; ++i) rtf += "A line of the document that is long enough.\\par\n";
    return rtf + "}";
}

// The defaults describe a silent success that changes no file, so a case names only what differs.
// Designated initializers must follow the order of the fields here.
struct RunCase {
    const char* name = "";
    std::vector<std::string> args = {};  // "{dir}" stands for the run's folder, as an absolute path
    std::vector<File> before = {};
    int status = 0;
    std::string error = {};                     // standard error, exactly
    std::map<std::string, std::string> after = {};  // files with new content ("{rtf}" for RTF output)
    std::string input = {};                     // standard input, through a pipe
    std::string output = {};                    // standard output, exactly
    bool unprivileged = false;                  // run as nobody (permission cases)
    rlim_t file_size_limit = RLIM_INFINITY;     // RLIMIT_FSIZE, as `ulimit -f` sets it
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

std::vector<RunCase> runCases() {
    const File in{"in.rtf", kHelloRtf};
    const File old_txt{"out.txt", kOld};
    const std::string big = bigRtf();
    // Status 1 goes with bad arguments or an input that cannot be accessed, 2 with a load or save
    // that fails later. Writing past the file size limit raises SIGXFSZ, which kills a process by
    // default; these cases expect status 2 and a message instead, so the binary has to outlive
    // that signal. /dev/full fails writes with "no space left". The folder named locked is listed
    // twice: once to be created, and again after its file is written, to take away write
    // permission.
    return {
        // The argument scan and the access test.
        {.name = "no_arguments", .before = {in}, .status = 1, .error = usage()},
        {.name = "only_an_existing_input", .args = {"in.rtf"}, .before = {in}, .status = 1,
         .error = usage()},
        {.name = "only_a_missing_input", .args = {"missing.rtf"}, .before = {in}, .status = 1,
         .error = accessMessage("missing.rtf")},
        {.name = "missing_input_with_output", .args = {"missing.rtf", "out.txt"}, .before = {in},
         .status = 1, .error = accessMessage("missing.rtf")},
        {.name = "empty_input_argument", .args = {"", "out.txt"}, .before = {in}, .status = 1,
         .error = accessMessage("")},
        {.name = "invalid_switch", .args = {"in.rtf", "out.txt", "/x"}, .before = {in, old_txt},
         .status = 1, .error = usage()},
        {.name = "unreadable_input", .args = {"in.rtf", "out.txt"},
         .before = {{"in.rtf", kHelloRtf, 0000}, old_txt}, .status = 1,
         .error = accessMessage("in.rtf"), .unprivileged = true},

        // Conversions.
        {.name = "text_by_default", .args = {"in.rtf", "out.txt"}, .before = {in},
         .after = {{"out.txt", kHelloText}}},
        {.name = "text_with_a", .args = {"in.rtf", "out.txt", "/a"}, .before = {in, old_txt},
         .after = {{"out.txt", kHelloText}}},
        {.name = "rtf_with_r", .args = {"in.rtf", "out.rtf", "/r"}, .before = {in},
         .after = {{"out.rtf", "{rtf}"}}},
        {.name = "rtf_name_without_switch_is_text", .args = {"in.rtf", "out.rtf"}, .before = {in},
         .after = {{"out.rtf", kHelloText}}},
        {.name = "input_is_the_output", .args = {"in.rtf", "in.rtf"}, .before = {in},
         .after = {{"in.rtf", kHelloText}}},
        {.name = "absolute_paths", .args = {"{dir}/in.rtf", "{dir}/out.txt"}, .before = {in},
         .after = {{"out.txt", kHelloText}}},
        {.name = "pipe_through_standard_streams", .args = {"/dev/stdin", "/dev/stdout"},
         .input = kHelloRtf, .output = kHelloText},
        {.name = "empty_input", .args = {"empty.rtf", "out.txt"},
         .before = {{"empty.rtf", ""}, old_txt}, .after = {{"out.txt", ""}}},

        // Loads that fail: the output keeps what it held.
        {.name = "directory_as_input", .args = {"adir", "out.txt"},
         .before = {{"adir", kDirectory}, old_txt}, .status = 2,
         .error = "Scribolt: Cannot open file adir: Is a directory\n"},
        {.name = "binary_garbage", .args = {"junk.bin", "out.txt"},
         .before = {{"junk.bin", bytes("\x7f" "ELF\x02\x01\x01\0\0\0\0\xff\xfe{\\rtf")}, old_txt},
         .status = 2, .error = "Scribolt: Failed to Load Stream: not an RTF or text document\n"},
        {.name = "png_as_its_own_output", .args = {"picture.rtf", "./picture.rtf", "/r"},
         .before = {{"picture.rtf", kPng}}, .status = 2,
         .error = "Scribolt: Failed to Load Stream: not an RTF or text document\n"},
        {.name = "png_named_rtf", .args = {"picture.rtf", "out.txt"},
         .before = {{"picture.rtf", kPng}, old_txt}, .status = 2,
         .error = "Scribolt: Failed to Load Stream: not an RTF or text document\n"},

        // Saves that fail: the output keeps what it held, and no temporary file stays.
        {.name = "output_in_a_missing_folder", .args = {"in.rtf", "nowhere/out.txt"},
         .before = {in}, .status = 2,
         .error = "Scribolt: Cannot create file nowhere/out.txt: No such file or directory\n"},
        {.name = "output_in_a_read_only_folder", .args = {"in.rtf", "locked/out.txt"},
         .before = {in, {"locked", kDirectory}, {"locked/out.txt", kOld}, {"locked", kDirectory, 0555}},
         .status = 2, .error = "Scribolt: Cannot create file locked/out.txt: Permission denied\n",
         .unprivileged = true},
        {.name = "read_only_output", .args = {"in.rtf", "out.txt"},
         .before = {in, {"out.txt", kOld, 0444}}, .status = 2,
         .error = "Scribolt: Cannot create file out.txt: Permission denied\n", .unprivileged = true},
        {.name = "empty_output_argument", .args = {"in.rtf", ""}, .before = {in}, .status = 2,
         .error = "Scribolt: Cannot create file : No such file or directory\n"},
        {.name = "output_is_a_folder", .args = {"in.rtf", "adir"},
         .before = {in, {"adir", kDirectory}}, .status = 2,
         .error = "Scribolt: Cannot create file adir: Is a directory\n"},
        {.name = "output_on_dev_full", .args = {"in.rtf", "/dev/full"}, .before = {in}, .status = 2,
         .error = "Scribolt: Failed to Save Stream: No space left on device\n"},
        {.name = "file_size_limit_mid_write", .args = {"big.rtf", "out.txt"},
         .before = {{"big.rtf", big}, old_txt}, .status = 2,
         .error = "Scribolt: Failed to Save Stream: File too large\n", .file_size_limit = 64 * 1024},
        {.name = "file_size_limit_with_input_as_output", .args = {"big.rtf", "big.rtf", "/r"},
         .before = {{"big.rtf", big}}, .status = 2,
         .error = "Scribolt: Failed to Save Stream: File too large\n", .file_size_limit = 64 * 1024},
    };
}

// Whether a child that gives up root for nobody can still run the binary (false when it cannot
// give it up, or when nobody may not reach the binary).
bool canRunUnprivileged() {
    if (geteuid() != 0) return true;  // already unprivileged
    // The trial runs in a child because giving up root cannot be undone, and the test process
    // still needs it for later cases.
    pid_t pid = fork();
    if (pid == 0) {
        // Groups and group id go first: once setuid has succeeded, the process no longer has the
        // right to change them.
        bool ok = setgroups(0, nullptr) == 0 && setgid(kNobody) == 0 && setuid(kNobody) == 0 &&
                  access(SCRIBOLT_BINARY, X_OK) == 0;
        // _exit skips the exit handlers and the buffered output that the child inherited from the
        // test process.
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Gives each case two fresh folders, one for its files and one for the captured streams. The test
// lays out the files, run() starts the binary among them and fills stdout_ and stderr_, and
// TearDown removes both folders.
class Run : public testing::TestWithParam<RunCase> {
protected:
    void SetUp() override {
        // mkdtemp overwrites the X's in place, so this has to be a writable array. The folder it
        // makes is open to its owner only.
        char pattern[] = "/tmp/scribolt-run-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // Kept apart from folder_, so that the captured output does not turn up among the files
        // the test compares.
        char streams[] = "/tmp/scribolt-streams-XXXXXX";
        ASSERT_NE(mkdtemp(streams), nullptr);
        streams_ = streams;
    }
    void TearDown() override {
        // Give back write permission so that everything can be removed.
        std::error_code ignored;
        for (const auto& entry : fs::recursive_directory_iterator(folder_, ignored))
            if (entry.is_directory()) chmod(entry.path().c_str(), 0755);
        fs::remove_all(folder_, ignored);
        fs::remove_all(streams_, ignored);
    }

    // Replaces the first {dir} only; 5 is the length of that marker. An argument without it is
    // returned unchanged.
    std::string expand(const std::string& argument) const {
        std::string out = argument;
        if (size_t at = out.find("{dir}"); at != std::string::npos)
            out.replace(at, 5, folder_.string());
        return out;
    }

    // Returns the exit status, 128 plus the signal number if a signal ended the child, or -1 if no
    // pipe could be made. Statuses 126 and 127 come from the child's own setup or a failed exec,
    // and no case expects them.
    int run(const RunCase& c) {
        std::vector<std::string> args{SCRIBOLT_BINARY};
        for (const std::string& a : c.args) args.push_back(expand(a));
        std::vector<char*> argv;
        // The pointers lead into the strings of args, so they are taken only once args is
        // complete; a later push_back could move the strings.
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const std::string out_path = (streams_ / "stdout").string();
        const std::string err_path = (streams_ / "stderr").string();

        int input[2];
        if (pipe(input) != 0) return -1;
        pid_t pid = fork();
        if (pid == 0) {
            dup2(input[0], STDIN_FILENO);
            close(input[0]);
            // The child must not keep the write end, or its standard input would not reach end of
            // file while it runs.
            close(input[1]);
            // Opened while the child still has its first user: the streams folder belongs to that
            // user alone, and nobody could not create files in it. The descriptors stay usable
            // after the change of user.
            int out = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            int err = open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            close(out);
            close(err);
            // Relative arguments such as in.rtf resolve in the case's folder, and messages show
            // them as typed.
            if (chdir(folder_.c_str()) != 0) _exit(126);
            // Without root there is nothing to give up, and the case runs as the current user. The
            // order is groups, group id, user id, since the last step removes the right to the
            // others.
            if (c.unprivileged && geteuid() == 0 &&
                (setgroups(0, nullptr) != 0 || setgid(kNobody) != 0 || setuid(kNobody) != 0))
                _exit(126);
            if (c.file_size_limit != RLIM_INFINITY) {
                // Sets the soft and the hard limit alike. Limits survive execv, so this one holds
                // for the binary.
                rlimit limit{c.file_size_limit, c.file_size_limit};
                if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
            }
            execv(SCRIBOLT_BINARY, argv.data());
            // Reached only if execv fails.
            _exit(127);
        }
        close(input[0]);
        size_t written = 0;
        // write may take fewer bytes than offered, so the loop goes on from where the last call
        // stopped. With no input it is skipped, and the child sees an empty stream.
        while (written < c.input.size()) {
            ssize_t n = write(input[1], c.input.data() + written, c.input.size() - written);
            if (n <= 0) break;
            written += size_t(n);
        }
        // This close gives the child its end of file. It has to come before waitpid, or a child
        // that reads to the end and the parent would wait for each other.
        close(input[1]);
        int status = 0;
        waitpid(pid, &status, 0);
        // Read only after the child has ended, when both files are complete.
        stdout_ = readFile(out_path);
        stderr_ = readFile(err_path);
        // For example, SIGTERM is 15 and gives 143, the way a shell reports it.
        if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path folder_, streams_;
    std::string stdout_, stderr_;
};

TEST_P(Run, GivesItsStatusMessageAndFiles) {
    const RunCase& c = GetParam();
    if (c.unprivileged && !canRunUnprivileged())
        GTEST_SKIP() << "cannot run the binary as an unprivileged user here";

    // Lay out the files; a name that comes again only changes its mode (a folder locked after
    // its content is written).
    std::map<std::string, std::string> before;
    for (const File& f : c.before) {
        fs::path path = folder_ / f.name;
        if (f.content == kDirectory) {
            // Accepts a folder that already exists, so a second entry for it goes straight on to
            // the chmod. Folders stay out of the before map, as the scan below collects regular
            // files only.
            fs::create_directories(path);
        } else {
            writeFile(path, f.content);
            before[f.name] = f.content;
        }
        ASSERT_EQ(chmod(path.c_str(), f.mode), 0);
    }
    if (c.unprivileged) {
        // mkdtemp left the folder closed to other users. Opening it makes sure that a refusal
        // comes from the modes the case sets, not from the folder around them.
        ASSERT_EQ(chmod(folder_.c_str(), 0777), 0);
    }

    EXPECT_EQ(run(c), c.status);
    EXPECT_EQ(stderr_, c.error);
    EXPECT_EQ(stdout_, c.output);

    // The files afterwards: the ones before, with new content only where the case says so.
    std::map<std::string, std::string> expected = before;
    for (const auto& [name, content] : c.after) expected[name] = content;
    std::map<std::string, std::string> actual;
    for (const auto& entry : fs::recursive_directory_iterator(folder_)) {
        if (!entry.is_regular_file()) continue;
        std::string name = fs::relative(entry.path(), folder_).string();
        // rfind from position 0 can match only at the start of the name, so this is a prefix test.
        EXPECT_EQ(entry.path().filename().string().rfind(".scribolt-", 0), std::string::npos)
            << "temporary file left behind: " << name;
        actual[name] = readFile(entry.path());
    }
    for (auto& [name, content] : expected) {
        if (content != "{rtf}") continue;
        // RTF output: a whole document that holds the text. Its exact bytes are the writer's.
        const std::string& rtf = actual[name];
        EXPECT_EQ(rtf.rfind("{\\rtf1", 0), 0u) << rtf;
        // The two parts are looked for separately because world is bold, so control words may
        // stand between them.
        EXPECT_NE(rtf.find("Hello, "), std::string::npos) << rtf;
        EXPECT_NE(rtf.find("world"), std::string::npos) << rtf;
        // With its parts checked, the real content takes the placeholder's place, so the
        // comparison of the maps accepts this file.
        content = rtf;
    }
    // Comparing whole maps finds a missing file, an extra one and changed content alike.
    EXPECT_EQ(actual, expected);
}

INSTANTIATE_TEST_SUITE_P(Program, Run, testing::ValuesIn(runCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// An existing output keeps its permission bits, and a symbolic link's target is replaced.
TEST(Program, ReplacedOutputKeepsModeAndLink) {
    char pattern[] = "/tmp/scribolt-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path folder = pattern;
    writeFile(folder / "in.rtf", kHelloRtf);
    writeFile(folder / "target.txt", kOld);
    // 0640 differs from the 0644 that a new file gets under the common umask 022, so a mode that
    // was not carried over shows.
    chmod((folder / "target.txt").c_str(), 0640);
    // The target is relative to the link's own folder, so the link works from any current
    // directory.
    fs::create_symlink("target.txt", folder / "link.txt");

    std::string command = std::string(SCRIBOLT_BINARY) + " " + (folder / "in.rtf").string() + " " +
                          (folder / "link.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    // Renaming a new file over the link itself would leave a regular file here and the target
    // unchanged.
    EXPECT_TRUE(fs::is_symlink(folder / "link.txt"));
    EXPECT_EQ(readFile(folder / "target.txt"), kHelloText);
    struct stat st;
    ASSERT_EQ(stat((folder / "target.txt").c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also holds.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    fs::remove_all(folder);
}

// An output of many megabytes, whose writing to disk starts while it is written, replaces the old
// file whole.
TEST(Program, LargeOutputReplacesTheFileWhole) {
    char pattern[] = "/tmp/scribolt-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path folder = pattern;
    std::string rtf = "{\\rtf1 ", expected;
    // Gives about 18 MB of text. The running number makes each line unique, so a lost, repeated or
    // misplaced block would show. The space after \par only ends the control word and is not text.
    for (int i = 0; i < 1500000; ++i) {
        const std::string line = "line " + std::to_string(i);
        rtf += line + "\\par ";
        expected += line + "\n";
    }
    writeFile(folder / "in.rtf", rtf + "}");
    writeFile(folder / "out.txt", kOld);
    std::string command = std::string(SCRIBOLT_BINARY) + " " + (folder / "in.rtf").string() + " " +
                          (folder / "out.txt").string();
    EXPECT_EQ(std::system(command.c_str()), 0);
    EXPECT_TRUE(readFile(folder / "out.txt") == expected);
    fs::remove_all(folder);
}

// A run ended by a signal while it writes leaves the output as it was and no temporary file.
TEST(Program, SignalDuringSaveLeavesNoTemporary) {
    char pattern[] = "/tmp/scribolt-run-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    fs::path folder = pattern;
    std::string big = "{\\rtf1 ";
    // 20 MB of text makes the save last long enough for the polling below to have a chance of
    // catching the temporary file.
    for (int i = 0; i < 4000000; ++i) big += "text ";
    writeFile(folder / "big.rtf", big + "}");
    writeFile(folder / "out.txt", kOld);

    pid_t pid = fork();
    if (pid == 0) {
        if (chdir(folder.c_str()) != 0) _exit(126);
        execl(SCRIBOLT_BINARY, SCRIBOLT_BINARY, "big.rtf", "out.txt", static_cast<char*>(nullptr));
        _exit(127);
    }
    auto temporaryExists = [&] {
        for (const auto& entry : fs::directory_iterator(folder))
            if (entry.path().filename().string().rfind(".scribolt-", 0) == 0) return true;
        return false;
    };
    bool seen = false;
    int status = 0;
    // waitpid with WNOHANG gives 0 while the child runs. If the child ends first, the call
    // collects it and fills status, and the loop stops with seen still false.
    while (!seen && waitpid(pid, &status, WNOHANG) == 0) {
        seen = temporaryExists();
        if (!seen) usleep(100);
    }
    if (seen) {
        // The child has not been waited for on this path, so pid still belongs to it even if it
        // has just ended.
        kill(pid, SIGTERM);
        waitpid(pid, &status, 0);
    }
    // A run that finished before the signal arrived has a normal exit status and does not count as
    // killed.
    const bool killed = WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM;
    // Checked on every path, whether the run was killed or finished, and before the folder is
    // removed.
    EXPECT_FALSE(temporaryExists());
    std::string after = readFile(folder / "out.txt");
    fs::remove_all(folder);
    // GTEST_SKIP returns from the test, so the output is read and the folder removed before it. A
    // run that finished has replaced out.txt, and the comparison below would not apply to it.
    if (!seen || !killed) GTEST_SKIP() << "the run finished before the signal could reach it";
    EXPECT_EQ(after, kOld);
}

}  // namespace
