/*
 * Reads a regular file into a string, with one branch for Windows and one for other systems. Each
 * checks the kind of file before reading, then appends pieces of up to 4096 bytes until the input
 * ends or a piece would pass the limit. Both lead to the same size check, which empties the string
 * before refusing.
 */
#include "tuning/whole_file.h"

#include <cstdio>

#if defined(_WIN32)
#include <sys/stat.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvelin {

bool readWholeTuningFile(const char* path, std::string& bytes, std::string& message) {
    bytes.clear();
    if (path == nullptr || path[0] == '\0') {
        message = "No file named";
        return false;
    }
#if defined(_WIN32)
    struct _stat64 info;
    if (::_stat64(path, &info) != 0 || (info.st_mode & _S_IFMT) != _S_IFREG) {
        message = "Not a readable file";
        return false;
    }
    std::FILE* file = std::fopen(path, "rb");
    if (file == nullptr) {
        message = "Not a readable file";
        return false;
    }
    char buffer[4096];
    std::size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
        // Leaving here keeps n above zero, while running out of input leaves it at zero; tooLarge
        // is taken from that difference.
        if (bytes.size() + n > kMaxTuningFileBytes) break;
        bytes.append(buffer, n);
    }
    const bool tooLarge = n > 0;
    std::fclose(file);
#else
    // Non-blocking, so that opening a FIFO with no writer returns at once.
    const int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) {
        message = "Not a readable file";
        return false;
    }
    struct stat info;
    // Asks about the open descriptor, not the path, so the file checked is the one read.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        ::close(fd);
        message = "Not a regular file";
        return false;
    }
    char buffer[4096];
    bool tooLarge = false;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the call before it read anything, so it is simply repeated.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (bytes.size() + static_cast<std::size_t>(n) > kMaxTuningFileBytes) {
            tooLarge = true;
            break;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
#endif
    if (tooLarge) {
        bytes.clear();
        message = "File larger than 1 MiB";
        return false;
    }
    return true;
}

}  // namespace korvelin
