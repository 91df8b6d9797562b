// What the commands write and what they refuse to: outputs that are devices, FIFOs or links keep
// their kind, no command writes over one of its inputs, a fatal signal leaves no temporary file,
// and an input that cannot be opened is named with the system's reason.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "support/generated_movie.h"
#include "support/run_command.h"

extern char** environ;

namespace kivo {
namespace {

using test_support::built_program;
using test_support::read_whole_file;
using test_support::run_bounded;
using test_support::TemporaryDirectory;
using test_support::write_text_file;

// Every name in the directory with the bytes of the regular files.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string name = entry.path().filename().string();
        files[name] = entry.is_regular_file() ? read_whole_file(entry.path().string()) : "";
    }
    return files;
}

bool any_temporary(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        if (entry.path().filename().string().find(".kivo-") != std::string::npos) return true;
    }
    return false;
}

mode_t kind_of(const std::string& path) {
    struct stat info {};
    EXPECT_EQ(lstat(path.c_str(), &info), 0) << path;
    return info.st_mode & S_IFMT;
}

test_support::CommandResult kivo(const std::vector<std::string>& arguments) {
    return run_bounded(120, built_program("kivo"), arguments);
}

// Reads everything written into a FIFO by a command. finish() returns what came, whether or not
// the command ever opened the FIFO (even when it was replaced by another file).
class FifoReader {
  public:
    explicit FifoReader(const std::string& path) : fd_(open(path.c_str(), O_RDONLY | O_NONBLOCK)) {
        EXPECT_GE(fd_, 0) << path;
        thread_ = std::thread([this] {
            char buffer[65536];
            for (;;) {
                pollfd ready{fd_, POLLIN, 0};
                if (poll(&ready, 1, -1) < 0) {
                    if (errno == EINTR) continue;
                    return;
                }
                const ssize_t got = read(fd_, buffer, sizeof buffer);
                if (got > 0)
                    data_.append(buffer, static_cast<size_t>(got));
                else if (got == 0 || errno != EAGAIN)
                    return;
            }
        });
    }
    ~FifoReader() {
        if (thread_.joinable()) finish();
    }
    std::string finish() {
        // A writer that comes and goes tells the reader the end has come; opened through our own
        // descriptor, so it is this FIFO even if its name now is another file's.
        const int writer = open(("/proc/self/fd/" + std::to_string(fd_)).c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0) close(writer);
        thread_.join();
        close(fd_);
        return data_;
    }

  private:
    int fd_;
    std::string data_;
    std::thread thread_;
};

TEST(KivoOutputs, DevicesFifosAndLinksKeepTheirKind) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie generated;
    generated.sample_rate = 8000;
    ASSERT_EQ(test_support::make_movie(generated, dir.file("m.kvo")), "");
    auto reference = kivo(
        {"decode", dir.file("m.kvo"), "--y4m", dir.file("ref.y4m"), "--wav", dir.file("ref.wav"), "--quiet"});
    ASSERT_EQ(reference.exit_code, 0) << reference.err;

    // A FIFO gets the very bytes a file gets, sound included (which cannot go back to finish its
    // header), and stays a FIFO.
    for (const char* option : {"--y4m", "--wav"}) {
        SCOPED_TRACE(option);
        const std::string fifo = dir.file("fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        FifoReader reader(fifo);
        auto run = kivo({"decode", dir.file("m.kvo"), option, fifo, "--quiet"});
        const std::string received = reader.finish();
        EXPECT_EQ(run.exit_code, 0) << run.err;
        EXPECT_EQ(kind_of(fifo), static_cast<mode_t>(S_IFIFO));
        EXPECT_TRUE(received ==
                    read_whole_file(dir.file(option == std::string("--y4m") ? "ref.y4m" : "ref.wav")));
        std::filesystem::remove(fifo);
    }

    // A character device: one made here where the system allows it, else the machine's own.
    std::string device = dir.file("null");
    const int made =
        mknod(device.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0 ? open(device.c_str(), O_WRONLY) : -1;
    if (made >= 0) {
        close(made);
    } else {
        std::filesystem::remove(device);  // a file system that refuses devices
        device = "/dev/null";
    }
    auto to_device = kivo({"decode", dir.file("m.kvo"), "--y4m", device, "--wav", device, "--quiet"});
    EXPECT_EQ(to_device.exit_code, 0) << to_device.err;
    EXPECT_EQ(kind_of(device), static_cast<mode_t>(S_IFCHR));

    // A link stays; the file it points to gets the bytes.
    ASSERT_TRUE(write_text_file(dir.file("target.y4m"), "old"));
    std::filesystem::create_symlink("target.y4m", dir.file("link.y4m"));
    auto to_link = kivo({"decode", dir.file("m.kvo"), "--y4m", dir.file("link.y4m"), "--quiet"});
    EXPECT_EQ(to_link.exit_code, 0) << to_link.err;
    EXPECT_EQ(kind_of(dir.file("link.y4m")), static_cast<mode_t>(S_IFLNK));
    EXPECT_TRUE(read_whole_file(dir.file("target.y4m")) == read_whole_file(dir.file("ref.y4m")));
    EXPECT_FALSE(any_temporary(dir.path));

    // A picture sequence that fails part way removes the pictures it wrote, but not a FIFO it
    // wrote into: here frame 2 would be the movie itself and is refused.
    ASSERT_EQ(mkfifo(dir.file("f1.png").c_str(), 0600), 0);
    ASSERT_EQ(link(dir.file("m.kvo").c_str(), dir.file("f2.png").c_str()), 0);
    FifoReader reader(dir.file("f1.png"));
    auto pictures = kivo({"decode", dir.file("m.kvo"), "--png", dir.file("f%d.png"), "--quiet"});
    const std::string picture = reader.finish();
    EXPECT_EQ(pictures.exit_code, 1) << pictures.err;
    EXPECT_NE(pictures.err.find("is the same file as the input"), std::string::npos) << pictures.err;
    EXPECT_EQ(picture.substr(0, 4), "\x89PNG");
    EXPECT_EQ(kind_of(dir.file("f1.png")), static_cast<mode_t>(S_IFIFO));
}

TEST(KivoOutputs, NoCommandWritesOverItsInput) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie generated;
    generated.sample_rate = 8000;
    ASSERT_EQ(test_support::make_movie(generated, dir.file("m.kvo")), "");
    // The inputs of encode: a picture of 2 x 2 and a short sound.
    ASSERT_TRUE(write_text_file(dir.file("in.y4m"), "YUV4MPEG2 W2 H2 F25:1 C420jpeg\nFRAME\nabcdef"));
    auto wav = kivo({"decode", dir.file("m.kvo"), "--wav", dir.file("s.wav"), "--quiet"});
    ASSERT_EQ(wav.exit_code, 0) << wav.err;
    std::filesystem::copy_file(built_program("ZivaRaro"), dir.file("player"));
    ASSERT_EQ(link(dir.file("m.kvo").c_str(), dir.file("hard.kvo").c_str()), 0);
    std::filesystem::create_symlink("in.y4m", dir.file("link.y4m"));
    const auto before = snapshot(dir.path);

    const std::vector<std::vector<std::string>> cases = {
        {"encode", dir.file("in.y4m"), "-o", dir.file("in.y4m")},
        {"encode", dir.file("in.y4m"), "-o", dir.file("link.y4m")},
        {"encode", dir.file("in.y4m"), "--wav", dir.file("s.wav"), "-o", dir.file("s.wav")},
        {"decode", dir.file("m.kvo"), "--y4m", dir.file("m.kvo")},
        {"decode", dir.file("m.kvo"), "--y4m", dir.file("hard.kvo")},
        {"decode", dir.file("m.kvo"), "--wav", dir.file("m.kvo")},
        {"decode", dir.file("m.kvo"), "--y4m", dir.file("out.y4m"), "--raw",
         dir.path + "/../" + std::filesystem::path(dir.path).filename().string() + "/m.kvo", "--surface",
         "rgb24"},
        {"decode", dir.file("m.kvo"), "--frame", "0", "-o", dir.file("m.kvo")},
        {"selfrun", dir.file("player"), dir.file("m.kvo"), "-o", dir.file("player")},
        {"selfrun", dir.file("player"), dir.file("m.kvo"), "-o", dir.file("hard.kvo")},
    };
    for (const auto& arguments : cases) {
        auto run = kivo(arguments);
        EXPECT_EQ(run.exit_code, 1) << arguments[0] << " " << arguments.back();
        EXPECT_NE(run.err.find("is the same file as the input"), std::string::npos) << run.err;
        EXPECT_TRUE(snapshot(dir.path) == before)
            << "something was touched by " << arguments[0] << " ... " << arguments.back();
    }
}

// kivo decode writing a regular file while it blocks on a FIFO nobody reads: the run is stopped
// by each signal exactly while its temporary file exists.
TEST(KivoOutputs, AFatalSignalLeavesNoTemporaryAndTheTargetUntouched) {
    TemporaryDirectory dir;
    test_support::GeneratedMovie generated;
    generated.frames = 120;  // 1.4 MB of pictures: more than any pipe holds
    ASSERT_EQ(test_support::make_movie(generated, dir.file("m.kvo")), "");
    const std::string program = built_program("kivo");

    for (const int signal_number : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) {
        SCOPED_TRACE(strsignal(signal_number));
        ASSERT_TRUE(write_text_file(dir.file("out.y4m"), "old"));
        const std::string fifo = dir.file("raw.fifo");
        ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
        int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);

        std::vector<std::string> words = {program, "decode", dir.file("m.kvo"), "--y4m",  dir.file("out.y4m"),
                                          "--raw", fifo,     "--surface",       "bgrx32", "--quiet"};
        std::vector<char*> argv;
        for (std::string& w : words) argv.push_back(w.data());
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t defaults, none;
        sigemptyset(&defaults);
        for (int s : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXFSZ}) sigaddset(&defaults, s);
        sigemptyset(&none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF | POSIX_SPAWN_SETSIGMASK);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addclose(&actions, reader);
        pid_t child = -1;
        const int spawned = posix_spawn(&child, program.c_str(), &actions, &attributes, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        ASSERT_EQ(spawned, 0);

        // Pictures in the pipe: the run is past creating its outputs and now waits for a reader
        // that never reads, so it cannot finish.
        bool writing = false;
        int status = 0;
        pid_t ended = 0;
        for (int slice = 0; slice < 1200 && !writing && ended == 0; ++slice) {
            pollfd ready{reader, POLLIN, 0};
            writing = poll(&ready, 1, 100) == 1 && (ready.revents & POLLIN) != 0;
            if (!writing) ended = waitpid(child, &status, WNOHANG);
        }
        if (!writing) {
            ADD_FAILURE() << "the run never wrote to the FIFO; it " << (ended != 0 ? "ended" : "hangs");
            if (ended == 0) kill(child, SIGKILL);
            if (ended == 0) waitpid(child, &status, 0);
            close(reader);
            std::filesystem::remove(fifo);
            continue;
        }
        EXPECT_TRUE(any_temporary(dir.path)) << "the output is not being written under a temporary name";

        // SIGPIPE comes as it comes in use: the reader goes away.
        if (signal_number == SIGPIPE) {
            close(reader);
            reader = -1;
        } else {
            kill(child, signal_number);
        }
        for (int waited = 0; waited < 1200 && ended == 0; ++waited) {
            ended = waitpid(child, &status, WNOHANG);
            if (ended == 0) usleep(100000);
        }
        if (ended == 0) {
            kill(child, SIGKILL);
            waitpid(child, &status, 0);
            ADD_FAILURE() << "the run did not end on the signal";
        }
        if (reader >= 0) close(reader);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal_number) << "status " << status;
        EXPECT_FALSE(any_temporary(dir.path));
        EXPECT_EQ(read_whole_file(dir.file("out.y4m")), "old");
        std::filesystem::remove(fifo);
    }
}

// Every input of every command: a missing file, a directory and a file nobody may read are named
// with the system's reason, and nothing is written.
TEST(KivoInputs, AnInputThatCannotBeOpenedIsNamedWithTheReason) {
    TemporaryDirectory dir;
    ASSERT_EQ(test_support::make_movie(test_support::GeneratedMovie{}, dir.file("m.kvo")), "");
    ASSERT_TRUE(write_text_file(dir.file("in.y4m"), "YUV4MPEG2 W2 H2 F25:1 C420jpeg\nFRAME\nabcdef"));
    std::filesystem::create_directory(dir.file("folder"));
    ASSERT_TRUE(write_text_file(dir.file("locked"), "secret"));
    std::filesystem::permissions(dir.file("locked"), std::filesystem::perms::none);
    // Root reads the file whatever its permissions say: then there is no refusal to see.
    const bool permissions_hold = !std::ifstream(dir.file("locked"));
    const auto before = snapshot(dir.path);

    const struct {
        std::string path;
        std::string reason;
    } inputs[] = {
        {dir.file("missing"), "No such file or directory"},
        {dir.file("folder"), "Is a directory"},
        {dir.file("locked"), "Permission denied"},
    };
    for (const auto& input : inputs) {
        if (input.reason == "Permission denied" && !permissions_hold) continue;
        const std::string& x = input.path;
        const std::vector<std::vector<std::string>> commands = {
            {"info", x},
            {"decode", x, "--y4m", dir.file("out.y4m")},
            {"decode", x, "--wav", dir.file("out.wav")},
            {"bench", x},
            {"encode", x, "-o", dir.file("out.kvo")},
            {"encode", dir.file("in.y4m"), "--wav", x, "-o", dir.file("out.kvo")},
            {"encode", dir.file("in.y4m"), "--alpha", x, "-o", dir.file("out.kvo")},
            {"selfrun", x, dir.file("m.kvo"), "-o", dir.file("out")},
            {"selfrun", built_program("ZivaRaro"), x, "-o", dir.file("out")},
        };
        for (const auto& arguments : commands) {
            auto run = kivo(arguments);
            EXPECT_EQ(run.exit_code, 1) << arguments[0] << " with " << x;
            EXPECT_NE(run.err.find("kivo: " + x + ": " + input.reason + "\n"), std::string::npos)
                << arguments[0] << ": " << run.err;
            EXPECT_TRUE(snapshot(dir.path) == before) << arguments[0] << " with " << x << " left a file";
        }
    }
}

}  // namespace
}  // namespace kivo
