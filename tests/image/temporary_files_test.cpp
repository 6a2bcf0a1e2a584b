// The temporaries of atomic writes: their names, the sweep of what interrupted writes left,
// and signals that end a write.
#include "velkaro/image/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "files/temp_dir.h"
#include "velkaro/image/atomic_file.h"

namespace velkaro {
namespace {

namespace fs = std::filesystem;
using testing_support::read_bytes;
using testing_support::TempDir;
using testing_support::write_bytes;

std::vector<std::string> names_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// The name of the temporary file a write of `target` uses, seen while it writes.
std::string temporary_name_of(const std::string& target) {
    std::string seen;
    write_file_atomically(target, [&](std::FILE*) {
        for (const std::string& n : names_in(fs::path(target).parent_path()))
            if (is_temporary_file_name(n)) seen = n;
    });
    return seen;
}

TEST(TemporaryFiles, NamesTellTheirTemporariesFromOtherFiles) {
    struct Case {
        const char* name;
        bool temporary;
    };
    for (const Case c :
         {Case{".fig.png.velkaro-aB3dE9", true}, Case{".x.velkaro-000000", true},
          Case{"fig.png.velkaro-aB3dE9", false}, Case{".fig.png.aB3dE9", false},
          Case{".fig.png.velkaro-aB3dE", false}, Case{".fig.png.velkaro-aB3dE9x", false},
          Case{".fig.png.velkaro-aB3d.9", false}, Case{"..velkaro-aB3dE9", false},
          Case{".velkaro-aB3dE9", false}, Case{"", false}}) {
        EXPECT_EQ(is_temporary_file_name(c.name), c.temporary) << c.name;
    }
    TempDir dir;
    const std::string name = temporary_name_of(dir.file("figure.png"));
    EXPECT_TRUE(name.starts_with(".figure.png.velkaro-")) << name;
    // A name as long as a folder takes still has room for its temporary.
    const std::string longest(255, 'n');
    const std::string long_name = temporary_name_of(dir.file(longest));
    EXPECT_TRUE(is_temporary_file_name(long_name)) << long_name;
    EXPECT_LE(long_name.size(), 255u);
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"figure.png", longest}));
}

TEST(TemporaryFiles, AWriteRemovesWhatNoWriterHoldsAndNothingElse) {
    TempDir dir;
    const std::string stale = ".old.png.velkaro-aB3dE9", held = ".b.tif.velkaro-Zz09Qq";
    write_bytes(dir.file(stale), "left by a killed export");
    write_bytes(dir.file(held), "being written");
    // Held as a writer in another process holds it: locked through a description of its own.
    const int holder = ::open(dir.file(held).c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);
    // Named like a temporary but not a file of ours to remove.
    fs::create_directory(dir.file(".d.png.velkaro-aaaaaa"));
    fs::create_symlink(dir.file("old.png"), dir.file(".l.png.velkaro-bbbbbb"));
    ASSERT_EQ(::mkfifo(dir.file(".f.png.velkaro-cccccc").c_str(), 0600), 0);
    for (const char* other : {"old.png", ".old.png.aB3dE9", "old.png.velkaro-aB3dE9"})
        write_bytes(dir.file(other), "keep");

    write_file_atomically(dir.file("new.png"), std::string_view("figure"));
    std::vector<std::string> expected = {".b.tif.velkaro-Zz09Qq",
                                         ".d.png.velkaro-aaaaaa",
                                         ".f.png.velkaro-cccccc",
                                         ".l.png.velkaro-bbbbbb",
                                         ".old.png.aB3dE9",
                                         "new.png",
                                         "old.png",
                                         "old.png.velkaro-aB3dE9"};
    EXPECT_EQ(names_in(dir.path()), expected);
    EXPECT_EQ(read_bytes(dir.file(held)), "being written");

    // Once its writer is gone, it is left over too.
    ::close(holder);
    remove_stale_temporaries(dir.path());
    expected.erase(expected.begin());
    EXPECT_EQ(names_in(dir.path()), expected);
}

TEST(TemporaryFiles, AWriteInTheSameFolderLeavesTheTemporaryBeingWritten) {
    TempDir dir;
    std::string outer;
    write_file_atomically(dir.file("a.png"), [&](std::FILE* f) {
        std::fputs("first", f);
        for (const std::string& n : names_in(dir.path()))
            if (is_temporary_file_name(n)) outer = n;
        // A save on another thread of this program, into the same folder, while it writes.
        write_file_atomically(dir.file("b.json"), std::string_view("{}"));
        EXPECT_TRUE(fs::exists(dir.file(outer))) << outer;
    });
    EXPECT_NE(outer, "");
    EXPECT_EQ(names_in(dir.path()), (std::vector<std::string>{"a.png", "b.json"}));
    EXPECT_EQ(read_bytes(dir.file("a.png")), "first");
}

TEST(TemporaryFiles, ASignalThatEndsTheWriterRemovesItsTemporary) {
    for (const int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        TempDir dir;
        write_bytes(dir.file("figure.png"), "previous figure");
        int ready[2], never[2];
        ASSERT_EQ(::pipe(ready), 0);
        ASSERT_EQ(::pipe(never), 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            for (const int s : {SIGTERM, SIGINT, SIGHUP}) ::signal(s, SIG_DFL);
            remove_temporaries_on_termination_signals();
            try {
                write_file_atomically(dir.file("figure.png"), [&](std::FILE* f) {
                    std::fputs("half a figure", f);
                    std::fflush(f);
                    (void)::write(ready[1], "w", 1);
                    char c;
                    (void)::read(never[0], &c, 1);  // until the signal comes
                });
            } catch (...) {
            }
            ::_exit(0);
        }
        char c = 0;
        ASSERT_EQ(::read(ready[0], &c, 1), 1);
        EXPECT_EQ(names_in(dir.path()).size(), 2u);
        ::kill(pid, sig);
        int status = 0;
        ::waitpid(pid, &status, 0);
        for (const int fd : {ready[0], ready[1], never[0], never[1]}) ::close(fd);
        ASSERT_TRUE(WIFSIGNALED(status)) << status;
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_EQ(names_in(dir.path()), std::vector<std::string>{"figure.png"});
        EXPECT_EQ(read_bytes(dir.file("figure.png")), "previous figure");
    }
}

TEST(TemporaryFiles, SignalsThatAreIgnoredStayIgnored) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::signal(SIGHUP, SIG_IGN);
        ::signal(SIGTERM, SIG_DFL);
        remove_temporaries_on_termination_signals();
        struct sigaction hup {
        }, term{};
        ::sigaction(SIGHUP, nullptr, &hup);
        ::sigaction(SIGTERM, nullptr, &term);
        ::_exit(hup.sa_handler == SIG_IGN && term.sa_handler != SIG_DFL ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace velkaro
