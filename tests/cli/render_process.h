// Runs velkaro-render as a separate process in a fresh folder per test and captures its
// exit status and output.
#pragma once

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace velkaro::testing {

namespace fs = std::filesystem;

// What velkaro-render prints after every usage error's line.
inline constexpr const char* kUsageAndHint =
    "usage: velkaro-render [options] -o OUT PANEL...\n"
    "       velkaro-render [options] --figure FILE.velkaro -o OUT\n"
    "       velkaro-render [options] --save-layout FILE\n"
    "       velkaro-render [options] --save-figure FILE.velkaro [-o OUT] PANEL...\n"
    "Try 'velkaro-render --help'.\n";

struct Result {
    int status = -1;
    int signal = 0;  // the signal that ended the program, if one did
    std::string out;
    std::string err;
};

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

class RenderProcessTest : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() /
               ("velkaro_render_" + std::to_string(::getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->test_suite_name() + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        io_ = dir_.string() + ".io";
        fs::remove_all(dir_);
        fs::remove_all(io_);
        fs::create_directories(dir_);
        fs::create_directories(io_);
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(dir_, ec);
        fs::remove_all(io_, ec);
    }

    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream(path(name), std::ios::binary) << bytes;
    }

    // file_size_limit: RLIMIT_FSIZE of the program, as a full disk would cut its writes; the
    // program gets the default SIGXFSZ disposition, so it must take care of the signal itself.
    // memory_limit: RLIMIT_AS of the program, so that a fault cannot take the machine's memory.
    Result run(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY,
               rlim_t memory_limit = RLIM_INFINITY) const {
        return finish(start(args, file_size_limit, memory_limit));
    }

    // The program started, running on while the test goes on; finish() waits for it. Its
    // signals have their default dispositions, as from a terminal.
    pid_t start(const std::vector<std::string>& args, rlim_t file_size_limit = RLIM_INFINITY,
                rlim_t memory_limit = RLIM_INFINITY) const {
        // Beside the test's folder, which holds only what the program writes.
        const fs::path out = io_ / ("stdout" + std::to_string(started_)), err = io_ / ("stderr" + std::to_string(started_));
        ++started_;
        std::vector<std::string> all = {VELKARO_RENDER_EXE};
        all.insert(all.end(), args.begin(), args.end());
        std::vector<char*> argv;
        for (auto& a : all) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(o, 1);
            ::dup2(e, 2);
            for (const auto& [name, value] : env_) ::setenv(name.c_str(), value.c_str(), 1);
            for (const int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::signal(sig, SIG_DFL);
            if (file_size_limit != RLIM_INFINITY) {
                ::signal(SIGXFSZ, SIG_DFL);
                const rlimit limit{file_size_limit, file_size_limit};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (memory_limit != RLIM_INFINITY) {
                const rlimit limit{memory_limit, memory_limit};
                ::setrlimit(RLIMIT_AS, &limit);
            }
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        outputs_.emplace_back(pid, std::make_pair(out, err));
        return pid;
    }

    Result finish(pid_t pid) const {
        int status = 0;
        ::waitpid(pid, &status, 0);
        Result r;
        r.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        r.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
        for (auto it = outputs_.begin(); it != outputs_.end(); ++it) {
            if (it->first != pid) continue;
            r.out = slurp(it->second.first);
            r.err = slurp(it->second.second);
            fs::remove(it->second.first);
            fs::remove(it->second.second);
            outputs_.erase(it);
            break;
        }
        return r;
    }

    // The names in a folder (the test's folder unless named), sorted: shows leftover temporary
    // files.
    std::vector<std::string> files(const std::string& sub = {}) const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_ / sub)) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // What a run onto a disk of its own left there.
    struct DiskRun {
        Result result;
        std::vector<std::string> names;  // on the disk after the run, sorted
        std::string kept;                // the content of the file `keep` after the run
    };

    // Runs the program while the folder `disk` of the test's folder is a file system of `bytes`
    // bytes holding only the file `keep` with `content`: a tmpfs mounted in a mount namespace of
    // a child process, so that it goes with the child whatever happens. Nothing (the test
    // should skip) where mounting is not allowed.
    std::optional<DiskRun> run_on_small_disk(const std::vector<std::string>& args, const std::string& disk,
                                             std::size_t bytes, const std::string& keep,
                                             const std::string& content) const {
        const fs::path mount_point = dir_ / disk, report = io_ / "disk";
        fs::create_directories(mount_point);
        fs::remove_all(report);
        const pid_t pid = ::fork();
        if (pid == 0) {
            const std::string options = "size=" + std::to_string(bytes);
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("tmpfs", mount_point.c_str(), "tmpfs", 0, options.c_str()) != 0) {
                ::_exit(77);
            }
            std::ofstream(mount_point / keep, std::ios::binary) << content;
            const Result r = run(args);
            fs::create_directories(report);
            std::ofstream(report / "status") << r.status << ' ' << r.signal;
            std::ofstream(report / "out", std::ios::binary) << r.out;
            std::ofstream(report / "err", std::ios::binary) << r.err;
            std::ofstream names(report / "names");
            for (const std::string& n : files(disk)) names << n << '\n';
            names.close();
            std::ofstream(report / "kept", std::ios::binary) << slurp(mount_point / keep);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
        DiskRun d;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            ADD_FAILURE() << "the run on a disk of its own failed (status " << status << ")";
            return d;
        }
        std::istringstream(slurp(report / "status")) >> d.result.status >> d.result.signal;
        d.result.out = slurp(report / "out");
        d.result.err = slurp(report / "err");
        std::istringstream names(slurp(report / "names"));
        for (std::string n; std::getline(names, n);) d.names.push_back(n);
        d.kept = slurp(report / "kept");
        fs::remove_all(report);
        return d;
    }

    fs::path dir_;
    // Variables set for the program, such as HOME for a settings folder of the test's own.
    std::vector<std::pair<std::string, std::string>> env_;

private:
    fs::path io_;
    mutable int started_ = 0;
    mutable std::vector<std::pair<pid_t, std::pair<fs::path, fs::path>>> outputs_;
};

}  // namespace velkaro::testing
