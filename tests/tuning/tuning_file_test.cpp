// The whole-file reader under the tuning readers: what it reads, and every kind of path it
// refuses before reading a byte (devices, pipes, sockets, folders, files too large).
#include "tuning/tuning_file.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

namespace korvelin {
namespace {

namespace fs = std::filesystem;

class TuningFile : public ::testing::Test {
protected:
    void SetUp() override {
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir_ = fs::path(::testing::TempDir()) / ("korvelin-file." + std::string(info->name()) +
                                                 "." + std::to_string(std::random_device{}()));
        fs::create_directories(dir_);
    }
    void TearDown() override {
        setFileReadObserver(nullptr);
        std::error_code ignored;
        fs::remove_all(dir_, ignored);
    }

    std::string write(const std::string& name, const std::string& bytes) {
        const std::string path = (dir_ / name).string();
        std::ofstream(path, std::ios::binary)
            .write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        return path;
    }
    // A file of `size` bytes that takes no room on the disk.
    std::string sparse(const std::string& name, std::uintmax_t size) {
        const std::string path = write(name, "");
        fs::resize_file(path, size);
        return path;
    }

    fs::path dir_;
};

std::string randomBytes(std::size_t n) {
    std::mt19937 rng(7);
    std::string bytes(n, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    return bytes;
}

TEST_F(TuningFile, ReadsRegularFilesWholeUpToTheLimit) {
    static constexpr char kWithZero[] = "[Tuning]\r\n\0note 1 = 2\n";
    const struct {
        const char* what;
        std::string bytes;
        std::size_t limit;
        FileRead result;
    } cases[] = {
        {"empty", "", 100, FileRead::kRead},
        {"text with zero bytes and line ends", std::string(kWithZero, sizeof kWithZero - 1), 100,
         FileRead::kRead},
        {"exactly the limit", std::string(100, 'x'), 100, FileRead::kRead},
        {"one byte over the limit", std::string(101, 'x'), 100, FileRead::kTooLarge},
        {"many pieces", randomBytes(300 * 1024 + 17), kTuningFileLimit, FileRead::kRead},
        {"many pieces, over", randomBytes(300 * 1024 + 17), 300 * 1024, FileRead::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string path = write("file.tun", c.bytes);
        std::string contents = "left from before";
        EXPECT_EQ(readRegularFile(path.c_str(), c.limit, &contents), c.result);
        EXPECT_EQ(contents, c.result == FileRead::kRead ? c.bytes : "");
    }
}

TEST_F(TuningFile, SizeIsJudgedBeforeReading) {
    // A gibibyte that is all hole would take seconds to read byte by byte.
    const struct {
        std::uintmax_t size;
        FileRead result;
    } cases[] = {
        {kTuningFileLimit, FileRead::kRead},
        {kTuningFileLimit + 1, FileRead::kTooLarge},
        {std::uintmax_t{1} << 30, FileRead::kTooLarge},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        const std::string path = sparse("big.tun", c.size);
        std::string contents;
        EXPECT_EQ(readRegularFile(path.c_str(), kTuningFileLimit, &contents), c.result);
        EXPECT_EQ(contents.size(), c.result == FileRead::kRead ? c.size : 0u);
    }
}

TEST_F(TuningFile, MissingAndEmptyPathsCannotBeOpened) {
    std::string contents;
    for (const std::string& path :
         {(dir_ / "missing.tun").string(), std::string(), (dir_ / "missing" / "x.tun").string()}) {
        EXPECT_EQ(readRegularFile(path.c_str(), kTuningFileLimit, &contents), FileRead::kCannotOpen)
            << path;
    }
    EXPECT_EQ(readRegularFile(nullptr, kTuningFileLimit, &contents), FileRead::kCannotOpen);
}

// What the observer saw: the reader holds on to nothing else, so a plain global does.
std::string observedPath;
int observedCalls = 0;

TEST_F(TuningFile, ObserverSeesOnlyFilesAboutToBeRead) {
    setFileReadObserver([](const char* path) {
        observedPath = path;
        ++observedCalls;
    });
    observedCalls = 0;
    std::string contents;
    const std::string path = write("file.tun", "[Tuning]\n");
    EXPECT_EQ(readRegularFile(path.c_str(), kTuningFileLimit, &contents), FileRead::kRead);
    EXPECT_EQ(observedCalls, 1);
    EXPECT_EQ(observedPath, path);

    const std::string big = sparse("big.tun", kTuningFileLimit + 1);
    for (const std::string& refused : {big, dir_.string(), (dir_ / "missing").string()}) {
        EXPECT_NE(readRegularFile(refused.c_str(), kTuningFileLimit, &contents), FileRead::kRead);
    }
    EXPECT_EQ(observedCalls, 1);

    setFileReadObserver(nullptr);
    EXPECT_EQ(readRegularFile(path.c_str(), kTuningFileLimit, &contents), FileRead::kRead);
    EXPECT_EQ(observedCalls, 1);
}

#ifndef _WIN32
// A Unix socket bound at `path`, gone with the object.
class BoundSocket {
public:
    explicit BoundSocket(const std::string& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address = {};
        address.sun_family = AF_UNIX;
        EXPECT_LT(path.size(), sizeof address.sun_path) << path;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        EXPECT_EQ(::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
        EXPECT_EQ(::listen(fd_, 1), 0);
    }
    ~BoundSocket() { ::close(fd_); }
    BoundSocket(const BoundSocket&) = delete;
    BoundSocket& operator=(const BoundSocket&) = delete;

private:
    int fd_;
};

TEST_F(TuningFile, RefusesWhatIsNotARegularFile) {
    // Each would keep a reader waiting or reading for ever: a pipe with no writer, a device
    // that never ends, a socket that only a connect can use.
    const std::string fifo = (dir_ / "pipe.tun").string();
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Socket paths are short: this one lies in the shortest temporary folder there is.
    const std::string socketPath = "/tmp/korvelin-" + std::to_string(::getpid()) + ".sock";
    ::unlink(socketPath.c_str());
    const BoundSocket socket(socketPath);
    const std::string link = (dir_ / "zero.tun").string();
    fs::create_symlink("/dev/zero", link);
    const std::string goodLink = (dir_ / "good-link.tun").string();
    fs::create_symlink(write("good.tun", "[Tuning]\n"), goodLink);

    const struct {
        std::string path;
        FileRead result;
    } cases[] = {
        {"/dev/zero", FileRead::kNotRegularFile},    {"/dev/null", FileRead::kNotRegularFile},
        {"/dev/urandom", FileRead::kNotRegularFile}, {"/dev/tty", FileRead::kNotRegularFile},
        {fifo, FileRead::kNotRegularFile},           {socketPath, FileRead::kNotRegularFile},
        {dir_.string(), FileRead::kNotRegularFile},  {"/", FileRead::kNotRegularFile},
        {link, FileRead::kNotRegularFile},           {goodLink, FileRead::kRead},
    };
    for (const auto& c : cases) {
        std::string contents;
        EXPECT_EQ(readRegularFile(c.path.c_str(), kTuningFileLimit, &contents), c.result) << c.path;
        if (c.result != FileRead::kRead) {
            EXPECT_EQ(contents, "") << c.path;
        }
    }
    ::unlink(socketPath.c_str());
}

#else
TEST_F(TuningFile, RefusesDevicesPipesAndFolders) {
    // A pipe with a server waiting: opening it succeeds at once, reading would wait.
    const std::string pipe =
        "\\\\.\\pipe\\korvelin-tuning-" + std::to_string(GetCurrentProcessId());
    const HANDLE server = CreateNamedPipeA(pipe.c_str(), PIPE_ACCESS_DUPLEX,
                                           PIPE_TYPE_BYTE | PIPE_WAIT, 4, 512, 512, 0, nullptr);
    ASSERT_NE(server, INVALID_HANDLE_VALUE);
    const struct {
        std::string path;
        FileRead result;
    } cases[] = {
        {"NUL", FileRead::kNotRegularFile},
        {pipe, FileRead::kNotRegularFile},
        {"\\\\.\\pipe\\korvelin-no-such-pipe", FileRead::kCannotOpen},
        {dir_.string(), FileRead::kNotRegularFile},
    };
    for (const auto& c : cases) {
        std::string contents;
        EXPECT_EQ(readRegularFile(c.path.c_str(), kTuningFileLimit, &contents), c.result) << c.path;
        EXPECT_EQ(contents, "") << c.path;
    }
    // The console is a character device, but a process without one cannot open it; a serial
    // port that exists is a character device, one that does not, does not open.
    for (const char* device : {"CON", "COM1"}) {
        std::string contents;
        const FileRead result = readRegularFile(device, kTuningFileLimit, &contents);
        EXPECT_TRUE(result == FileRead::kNotRegularFile || result == FileRead::kCannotOpen)
            << device;
        EXPECT_EQ(contents, "") << device;
    }
    CloseHandle(server);
}
#endif

}  // namespace
}  // namespace korvelin
