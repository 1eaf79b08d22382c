// Faults of the file system: inputs that are not regular files, links at the names of files
// that are replaced, writes beyond a file-size limit, and interrupted runs.
#include <csignal>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "niv/files.hpp"
#include "niv/run.hpp"
#include "test_support.hpp"

namespace niv {
namespace {

using testing::ScratchDir;

// Lowers the soft file-size limit for the scope of a test (SIGXFSZ ignored, so that a write
// beyond it fails with EFBIG as it does in the programs).
class FileSizeLimit {
public:
    // Only the soft limit changes: the hard limit is copied from the saved values, so the
    // destructor may raise the soft limit back to where it was.
    explicit FileSizeLimit(rlim_t bytes) {
        ::getrlimit(RLIMIT_FSIZE, &saved_);
        // The previous handler is kept so that the destructor restores it, rather than leaving
        // SIGXFSZ ignored for the tests that follow.
        old_handler_ = std::signal(SIGXFSZ, SIG_IGN);
        rlimit r = saved_;
        r.rlim_cur = bytes;
        ::setrlimit(RLIMIT_FSIZE, &r);
    }
    ~FileSizeLimit() {
        ::setrlimit(RLIMIT_FSIZE, &saved_);
        std::signal(SIGXFSZ, old_handler_);
    }
    // Copying is deleted because each copy would restore the saved limit and handler on its own
    // destruction.
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

private:
    rlimit saved_{};
    void (*old_handler_)(int) = nullptr;
};

// A FIFO with no writer would block a plain read-only open; the test returning at all shows that
// open does not wait for a writer.
TEST(FileFaults, InputsThatAreNotRegularFilesAreRefusedWithoutBlocking) {
    ScratchDir d;
    ASSERT_EQ(::mkfifo((d / "PIPE.LBU").c_str(), 0644), 0);
    std::filesystem::create_directory(d / "DIR.LBU");
    struct Case {
        std::filesystem::path path;
        int iostat;
    };
    for (const Case& c : {Case{d / "PIPE.LBU", ESPIPE}, Case{d / "DIR.LBU", EISDIR},
                          Case{"/dev/null", ENODEV}}) {
        File f;
        // Each kind gets its own iostat: ESPIPE for the pipe, EISDIR for the directory and ENODEV
        // for the character device.
        EXPECT_EQ(f.open(c.path, OpenStatus::Old), c.iostat) << c.path;
        EXPECT_FALSE(f.is_open());
    }
    EXPECT_TRUE(d.has("PIPE.LBU"));  // the user's FIFO stays
}

// With OpenStatus::Unknown the link itself is replaced by a regular file, and its target, existing
// or not, is left untouched.
TEST(FileFaults, UnknownFilesReplaceALinkAndNeverWriteThroughIt) {
    ScratchDir d;
    d.put("outside.txt", "the user's file\n");
    std::filesystem::create_symlink(d / "outside.txt", d / "A.mmo");
    // Writing through this link would create created-there.txt, which the later check expects to
    // be absent.
    std::filesystem::create_symlink(d / "created-there.txt", d / "B.mmo");  // dangling
    // A user file already sits at A.mmo.tmp, and its text must survive, so the temporary cannot be
    // this name opened and truncated.
    d.put("A.mmo.tmp", "a user file with the temporary's old name\n");
    for (const char* name : {"A.mmo", "B.mmo"}) {
        File f;
        ASSERT_EQ(f.open(d / name, OpenStatus::Unknown), 0);
        f.write("options\n");
        EXPECT_EQ(f.close(), 0);
        EXPECT_FALSE(std::filesystem::is_symlink(d / name));
        EXPECT_EQ(d.get(name), "options\n");
    }
    EXPECT_EQ(d.get("outside.txt"), "the user's file\n");
    EXPECT_FALSE(d.has("created-there.txt"));
    EXPECT_EQ(d.get("A.mmo.tmp"), "a user file with the temporary's old name\n");
    // Nothing but the two results, the target and the user's file: no temporary is left.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 4);
}

// Both a new file and a replacement are tested, and OLD.KVO is written afresh on each pass so that
// the Unknown pass has a complete file to keep.
TEST(FileFaults, AWriteBeyondTheFileSizeLimitIsReportedOnceAndTheFileRemoved) {
    ScratchDir d;
    for (const OpenStatus status : {OpenStatus::New, OpenStatus::Unknown}) {
        d.put("OLD.KVO", "an older complete file\n");
        const auto target = d / (status == OpenStatus::New ? "CUT.KVR" : "OLD.KVO");
        File f;
        std::vector<int> reported;
        int result = 0;
        {
            FileSizeLimit limit(4096);
            ASSERT_EQ(f.open(target, status), 0);
            f.on_failure([&](const File&, int iostat) { reported.push_back(iostat); });
            const std::string line(99, 'x');
            // 200 lines of 100 bytes make 20000 bytes, well beyond 4096, yet the handler must see
            // EFBIG only once however many writes fail.
            for (int i = 0; i < 200; ++i) f.write(line + "\n");
            result = f.close();
        }
        EXPECT_EQ(result, EFBIG);
        EXPECT_EQ(reported, std::vector<int>{EFBIG});
        if (status == OpenStatus::New) {
            EXPECT_FALSE(d.has("CUT.KVR"));
        } else {
            EXPECT_EQ(d.get("OLD.KVO"), "an older complete file\n");  // not replaced by a cut one
        }
    }
    // One entry remains, OLD.KVO, so neither the cut CUT.KVR nor any temporary of the Unknown pass
    // is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 1);
}

TEST(FileFaults, WholeFilesAreCompleteUnderTheirNameOrAbsent) {
    ScratchDir d;
    d.put("outside.txt", "target\n");
    std::filesystem::create_symlink(d / "outside.txt", d / "LINK.TIT");
    // replace_file on a link replaces the link: the name holds the new text while the target keeps
    // its own.
    EXPECT_EQ(replace_file(d / "LINK.TIT", "LEAK1\n"), 0);
    EXPECT_EQ(d.get("LINK.TIT"), "LEAK1\n");
    EXPECT_EQ(d.get("outside.txt"), "target\n");

    EXPECT_EQ(create_file(d / "outside.txt", "other\n"), EEXIST);
    EXPECT_EQ(d.get("outside.txt"), "target\n");
    EXPECT_EQ(create_file(d / "NEW.KVU", "records\n"), 0);
    EXPECT_EQ(d.get("NEW.KVU"), "records\n");
    {
        FileSizeLimit limit(4096);
        const std::string big(10000, 'x');
        // 10000 bytes exceed the 4096-byte limit, so no BIG.svg is left and NEW.KVU keeps its
        // earlier records.
        EXPECT_EQ(create_file(d / "BIG.svg", big), EFBIG);
        EXPECT_EQ(replace_file(d / "NEW.KVU", big), EFBIG);
    }
    EXPECT_FALSE(d.has("BIG.svg"));
    EXPECT_EQ(d.get("NEW.KVU"), "records\n");
    // Three entries: outside.txt, LINK.TIT and NEW.KVU.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 3);
}

// The single message, number 108, goes to the error file and is fatal; its layout yields the
// error-file text expected below, once filled with the file name and the IOSTAT.
constexpr Message kMessages[] = {
    {108, 108, Dest::ErrorFile, Effect::Fatal,
     "(\" ERROR: \" A \" cannot be written;\" / \"        error number IOSTAT = \" I4 \"; run terminated\")", "XC"},
};
// The "LBE" suffix joins the run's name to make the error file, so CUT and FULL give CUT.LBE and
// FULL.LBE.
constexpr Catalogue kCatalogue{
    "LBE", kMessages,
    {101, 101, Dest::Console, Effect::Fatal, "(\" title\")"},
    {102, 102, Dest::Console, Effect::Fatal, "(\" ERROR: \" A \".LBE error file cannot be opened;\" I4)", "nC"},
    {0, 0, Dest::Report, Effect::Premature, "(\" unknown\")"},
    "(\" premature end\")",
    108,
};

TEST(FileFaults, ACutReportIsTheProgramsWriteErrorNamingTheFile) {
    ScratchDir d;
    std::string console;
    {
        niv::Run run(kCatalogue, d.path());
        run.console().capture(&console);
        run.set_name("CUT");
        ASSERT_EQ(run.open(run.report(), "LBR", OpenStatus::New), 0);
        FileSizeLimit limit(8192);
        // The loop stops at the first abort, so no write follows the failure; 200 lines of 100
        // bytes exceed the 8192-byte limit.
        for (int i = 0; i < 200 && !run.aborted(); ++i) run.report().write(std::string(99, 'r') + "\n");
        EXPECT_TRUE(run.aborted());
        run.close_files();
    }
    // The I4 item right-justifies 27, EFBIG's number on Linux, as two blanks then the digits.
    EXPECT_EQ(d.get("CUT.LBE"), " ERROR: CUT.LBR cannot be written;\n        error number IOSTAT =   27; run terminated\n");
    EXPECT_FALSE(d.has("CUT.LBR"));
    // The error file took the message, so nothing reaches the console.
    EXPECT_EQ(console, "");
}

TEST(FileFaults, WhenTheErrorFileCannotTakeTheMessageItGoesToTheConsole) {
    // As on a full disk: the error file cannot be written either (a limit of 10 bytes).
    ScratchDir d;
    std::string console;
    {
        niv::Run run(kCatalogue, d.path());
        run.console().capture(&console);
        run.set_name("FULL");
        ASSERT_EQ(run.open(run.report(), "LBR", OpenStatus::New), 0);
        FileSizeLimit limit(10);
        run.report().write(std::string(5000, 'r'));
        EXPECT_TRUE(run.aborted());
        run.close_files();
    }
    // Two messages reach the console: first the failure of FULL.LBE itself, then the report
    // failure that it could not record.
    EXPECT_EQ(console,
              " ERROR: FULL.LBE cannot be written;\n        error number IOSTAT =   27; run terminated\n"
              " ERROR: FULL.LBR cannot be written;\n        error number IOSTAT =   27; run terminated\n");
    EXPECT_FALSE(d.has("FULL.LBR"));
    EXPECT_FALSE(d.has("FULL.LBE"));  // cut, so removed
}

TEST(FileFaults, AnInterruptedRunRemovesTheEmptyFilesItCreatedAndEndsWithTheSignal) {
    ScratchDir d;
    d.put("USER.KVR", "");  // empty, but not this run's
    for (const int sig : {SIGINT, SIGTERM}) {
        // Each signal runs in its own child, so the installed handlers and the death by signal
        // never touch the test process.
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            install_run_signals();
            File empty, written, replaced;
            // This file is opened New and never written; it is the empty file the run is expected
            // to remove.
            empty.open(d / "RUN.KVR", OpenStatus::New);
            written.open(d / "RUN.KVO", OpenStatus::New);
            written.write("footprint\n");
            // The flush puts the bytes on disk before the signal, so RUN.KVO is not empty and is
            // expected to stay.
            written.flush();
            replaced.open(d / "RUN.mmo", OpenStatus::Unknown);
            replaced.write("options\n");
            replaced.flush();
            ::raise(sig);
            ::_exit(0);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        // WIFSIGNALED distinguishes an ending by the signal from the child reaching _exit(0).
        ASSERT_TRUE(WIFSIGNALED(status));
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_FALSE(d.has("RUN.KVR"));
        EXPECT_EQ(d.get("RUN.KVO"), "footprint\n");
        EXPECT_FALSE(d.has("RUN.mmo"));  // its temporary went too
        EXPECT_TRUE(d.has("USER.KVR"));
        // Two entries remain: USER.KVR and RUN.KVO.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(d.path()), {}), 2);
        // Removed so that the next pass starts with USER.KVR alone and its count of two holds
        // again.
        std::filesystem::remove(d / "RUN.KVO");
    }
}

}  // namespace
}  // namespace niv
