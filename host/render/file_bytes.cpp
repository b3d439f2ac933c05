/*
 * Opens input files and reads them into memory, turning down whatever stat shows to be no regular
 * file within the byte limit. openInputFile applies the same test to the name and then to the open
 * descriptor; readFileBytes builds on it and enforces the limit once more on the bytes that really
 * arrive. The caller owns a descriptor that openInputFile returns, while readFileBytes closes its
 * own.
 */
#include "host/render/file_bytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace korvelin::render {

namespace {

// Expects info that acceptable has turned down: the size message is simply what remains after the
// two type checks.
std::string refusal(const struct stat& info, std::uint64_t maxBytes) {
    if (S_ISDIR(info.st_mode)) return "is a folder, not a file";
    if (!S_ISREG(info.st_mode)) return "is not a regular file (a pipe, socket or device)";
    return "is larger than " + sizeText(maxBytes) + ", more than this tool reads";
}

// A file of exactly maxBytes passes.
bool acceptable(const struct stat& info, std::uint64_t maxBytes) {
    return S_ISREG(info.st_mode) && static_cast<std::uint64_t>(info.st_size) <= maxBytes;
}

}  // namespace

// A larger unit is used only when it divides evenly, so nothing is rounded: 1536 MiB stays "1536
// MiB" rather than becoming a fraction of a GiB.
std::string sizeText(std::uint64_t bytes) {
    if (bytes >= (std::uint64_t{1} << 30) && bytes % (std::uint64_t{1} << 30) == 0) {
        return std::to_string(bytes >> 30) + " GiB";
    }
    if (bytes >= (std::uint64_t{1} << 20) && bytes % (std::uint64_t{1} << 20) == 0) {
        return std::to_string(bytes >> 20) + " MiB";
    }
    return std::to_string(bytes) + " bytes";
}

int openInputFile(const std::string& path, std::uint64_t maxBytes, std::string* error) {
    // Looked at before it is opened: opening a pipe for reading waits for a
    // writer, and opening some devices already does something.
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
        *error = std::strerror(errno);
        return -1;
    }
    if (!acceptable(info, maxBytes)) {
        *error = refusal(info, maxBytes);
        return -1;
    }
    // The name may stand for something else by now: the open never waits, and
    // what it opened is looked at again.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = std::strerror(errno);
        return -1;
    }
    if (::fstat(fd, &info) != 0) {
        *error = std::strerror(errno);
        ::close(fd);
        return -1;
    }
    if (!acceptable(info, maxBytes)) {
        *error = refusal(info, maxBytes);
        ::close(fd);
        return -1;
    }
    // Non-blocking mode was wanted for the open alone; it is removed here, with the other flags
    // kept, so that later reads wait for their data.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    return fd;
}

bool readFileBytes(const std::string& path, std::uint64_t maxBytes,
                   std::vector<std::uint8_t>* bytes, std::string* error) {
    bytes->clear();
    const int fd = openInputFile(path, maxBytes, error);
    if (fd < 0) return false;
    constexpr std::size_t kPiece = 64 * 1024;
    std::size_t used = 0;
    bool ok = true;
    for (;;) {
        // One byte past the limit tells a file that grew since it was measured.
        const std::uint64_t room = maxBytes + 1 - used;
        // Here used is at most maxBytes, so room is at least 1. With a limit of 100000, full reads
        // ask for 65536 and then 34465 bytes, and the buffer never grows beyond 100001.
        const std::size_t piece = room < kPiece ? static_cast<std::size_t>(room) : kPiece;
        bytes->resize(used + piece);
        const ssize_t got = ::read(fd, bytes->data() + used, piece);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
            *error = std::string("cannot be read: ") + std::strerror(errno);
            ok = false;
            break;
        }
        used += static_cast<std::size_t>(got);
        // Cuts off the part that a short read left unfilled, so the size equals the bytes read
        // when the loop ends.
        bytes->resize(used);
        if (got == 0) break;
        // A file of exactly maxBytes does not stop here: the next pass asks for one byte, gets
        // none and ends well.
        if (used > maxBytes) {
            *error = "is larger than " + sizeText(maxBytes) + ", more than this tool reads";
            ok = false;
            break;
        }
    }
    ::close(fd);
    // Callers never see a partly read file.
    if (!ok) bytes->clear();
    return ok;
}

}  // namespace korvelin::render
