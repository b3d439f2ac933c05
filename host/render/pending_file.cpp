#include "host/render/pending_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace korvelin::render {

namespace {

// Paths the signal handler may remove: fixed storage, since a handler can
// neither allocate nor take a lock. A slot is live while its flag is set; the
// flags are lock-free atomics, which a handler may read.
constexpr int kSlots = 64;  // a batch keeps one pending file per core
constexpr std::size_t kPathCapacity = 4096;
char gPaths[kSlots][kPathCapacity];
std::atomic<bool> gLive[kSlots];
std::atomic<bool> gClaimed[kSlots];
static_assert(std::atomic<bool>::is_always_lock_free);

int claimSlot(const std::string& path) {
    if (path.size() >= kPathCapacity) return -1;
    // A slot is claimed before its path is written and marked live after, so
    // that renders on several threads never share one and the handler never
    // reads a half-written path.
    for (int i = 0; i < kSlots; ++i) {
        bool expected = false;
        if (gClaimed[i].compare_exchange_strong(expected, true)) {
            std::memcpy(gPaths[i], path.c_str(), path.size() + 1);
            gLive[i].store(true);
            return i;
        }
    }
    return -1;  // more than kSlots pending files: this one is not removed on interrupt
}

void releaseSlot(int slot) {
    if (slot < 0) return;
    gLive[slot].store(false);
    gClaimed[slot].store(false);
}

// Copies a whole file to standard output.
bool copyToStandardOutput(const std::string& path, std::string* error) {
    const int in = ::open(path.c_str(), O_RDONLY);
    if (in < 0) {
        *error = std::strerror(errno);
        return false;
    }
    char buffer[65536];
    bool ok = true;
    while (ok) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            ok = got == 0;
            break;
        }
        for (ssize_t done = 0; done < got && ok;) {
            const ssize_t wrote = ::write(STDOUT_FILENO, buffer + done, got - done);
            if (wrote < 0 && errno == EINTR) continue;
            ok = wrote > 0;
            if (ok) done += wrote;
        }
    }
    if (!ok) *error = std::strerror(errno);
    ::close(in);
    return ok;
}

extern "C" void removeAndDie(int signal) {
    for (int i = 0; i < kSlots; ++i) {
        if (gLive[i].load()) ::unlink(gPaths[i]);
    }
    std::signal(signal, SIG_DFL);
    std::raise(signal);
}

}  // namespace

PendingFile::~PendingFile() { discard(); }

bool PendingFile::create(const std::string& path, std::string* error) {
    discard();
    if (path == "-") {
        // Standard output takes the file whole when it is complete, from a
        // temporary file among the others (WAV and AIFF headers are written last).
        const char* base = std::getenv("TMPDIR");
        std::string folder = base != nullptr && *base != '\0' ? base : "/tmp";
        if (folder.back() != '/') folder += '/';
        if (!create(folder + "vst-render-output", error)) return false;
        path_.assign(1, '-');
        return true;
    }
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "" : path.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    if (name.empty()) {
        *error = "names a folder, not a file";
        return false;
    }
    struct stat existing {};
    if (::stat(path.c_str(), &existing) == 0 && S_ISDIR(existing.st_mode)) {
        *error = "is a folder";
        return false;
    }
    std::string pattern = folder + "." + name + ".partial-XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const int fd = ::mkstemp(buffer.data());
    if (fd < 0) {
        *error = std::string("cannot create a file in ") + (folder.empty() ? "." : folder) + ": " +
                 std::strerror(errno);
        return false;
    }
    // mkstemp makes the file private; give it the usual permissions.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::fchmod(fd, 0666 & ~mask);
    path_ = path;
    temporary_ = buffer.data();
    fd_ = fd;
    slot_ = claimSlot(temporary_);
    return true;
}

int PendingFile::takeDescriptor() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool PendingFile::commit(std::string* error) {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (path_ == "-") {
        const bool copied = copyToStandardOutput(temporary_, error);
        discard();
        return copied;
    }
    if (::rename(temporary_.c_str(), path_.c_str()) != 0) {
        *error = std::strerror(errno);
        discard();
        return false;
    }
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
    return true;
}

void PendingFile::discard() {
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.empty()) ::unlink(temporary_.c_str());
    releaseSlot(slot_);
    slot_ = -1;
    temporary_.clear();
}

void removePendingFilesOnInterrupt() {
    struct sigaction action {};
    action.sa_handler = removeAndDie;
    sigemptyset(&action.sa_mask);
    for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
}

}  // namespace korvelin::render
