#include "tuning/tuning_file.h"

#include <atomic>
#include <cstdio>
#include <string>
#include <string_view>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace korvelin {
namespace {

// Reads go in pieces of this size, whatever size the file says it has.
constexpr std::size_t kPiece = 64 * 1024;

std::atomic<FileReadObserver> observer{nullptr};

// What making a write's own file came to.
enum class NewFile {
    kWritten,      // made and written whole
    kNameTaken,    // something is there already: not opened, nothing made
    kNotMade,      // the folder would not take it: nothing made
    kWriteFailed,  // made, but not written whole
};

void notifyObserver(const char* path) {
    if (const FileReadObserver seen = observer.load(std::memory_order_acquire)) seen(path);
}

#ifdef _WIN32

class Handle {
public:
    explicit Handle(HANDLE h) : h_(h) {}
    ~Handle() {
        if (h_ != INVALID_HANDLE_VALUE) CloseHandle(h_);
    }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    HANDLE get() const { return h_; }

private:
    HANDLE h_;
};

char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// Whether the path's last part is one of the names Windows keeps for devices in
// every folder: CON, PRN, AUX, NUL, COM0-9 and LPT0-9, with any extension or a
// colon after them. Opening a serial port can wait on its line, so these are
// refused by name, before any open.
bool namesReservedDevice(const char* path) {
    const char* name = path;
    for (const char* p = path; *p != '\0'; ++p) {
        if (*p == '\\' || *p == '/' || (*p == ':' && p == path + 1)) name = p + 1;
    }
    std::size_t n = 0;
    while (name[n] != '\0' && name[n] != '.' && name[n] != ':') ++n;
    while (n > 0 && name[n - 1] == ' ') --n;
    if (n != 3 && n != 4) return false;
    char base[5] = {};
    for (std::size_t i = 0; i < n; ++i) base[i] = upper(name[i]);
    const std::string_view b(base, n);
    if (n == 3) return b == "CON" || b == "PRN" || b == "AUX" || b == "NUL";
    return (b.substr(0, 3) == "COM" || b.substr(0, 3) == "LPT") && base[3] >= '0' && base[3] <= '9';
}

FileRead readFile(const char* path, std::size_t maxBytes, std::string* contents) {
    if (namesReservedDevice(path)) return FileRead::kNotRegularFile;
    // Opening does not wait: a pipe with no free instance refuses at once, and a device is
    // opened but never read from. Folders do not open without backup semantics.
    Handle file(CreateFileA(path, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                            OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD attributes = GetFileAttributesA(path);
        if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
            return FileRead::kNotRegularFile;
        }
        return FileRead::kCannotOpen;
    }
    // NUL, CON and the serial ports are character devices, \\.\pipe\... are pipes.
    if (GetFileType(file.get()) != FILE_TYPE_DISK) return FileRead::kNotRegularFile;
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file.get(), &info)) return FileRead::kCannotOpen;
    if (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE)) {
        return FileRead::kNotRegularFile;
    }
    const unsigned long long size =
        (static_cast<unsigned long long>(info.nFileSizeHigh) << 32) | info.nFileSizeLow;
    if (size > maxBytes) return FileRead::kTooLarge;

    notifyObserver(path);
    contents->reserve(static_cast<std::size_t>(size));
    std::size_t used = 0;
    for (;;) {
        // One byte past the limit tells a file that grew since it was measured.
        const std::size_t room = maxBytes + 1 - used;
        const std::size_t piece = room < kPiece ? room : kPiece;
        contents->resize(used + piece);
        DWORD got = 0;
        if (!ReadFile(file.get(), contents->data() + used, static_cast<DWORD>(piece), &got,
                      nullptr)) {
            return FileRead::kReadFailed;
        }
        used += got;
        contents->resize(used);
        if (got == 0) return FileRead::kRead;
        if (used > maxBytes) return FileRead::kTooLarge;
    }
}

NewFile writeNewFile(const char* path, const void* data, std::size_t size) {
    // CREATE_NEW never opens what exists, whatever it is.
    Handle file(
        CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (file.get() == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        return error == ERROR_FILE_EXISTS || error == ERROR_ALREADY_EXISTS ? NewFile::kNameTaken
                                                                           : NewFile::kNotMade;
    }
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const DWORD piece = static_cast<DWORD>(size < kPiece ? size : kPiece);
        DWORD put = 0;
        if (!WriteFile(file.get(), bytes, piece, &put, nullptr) || put == 0) {
            return NewFile::kWriteFailed;
        }
        bytes += put;
        size -= put;
    }
    return NewFile::kWritten;
}

bool replacePath(const char* from, const char* to) {
    return MoveFileExA(from, to, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

void removeFile(const char* path) { DeleteFileA(path); }

unsigned long processNumber() { return GetCurrentProcessId(); }

#else

class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() {
        const int fd = fd_;
        fd_ = -1;
        return fd;
    }

private:
    int fd_;
};

FileRead readFile(const char* path, std::size_t maxBytes, std::string* contents) {
    // Looked at before it is opened: opening some devices already does something (a serial
    // line raises its modem lines), and opening a pipe for reading waits for a writer.
    struct stat info;
    if (::stat(path, &info) != 0) return FileRead::kCannotOpen;
    if (!S_ISREG(info.st_mode)) return FileRead::kNotRegularFile;
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) return FileRead::kTooLarge;

    // The path may name something else by now: the open never waits, and what it opened is
    // looked at again.
    Descriptor file(::open(path, O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0) return FileRead::kCannotOpen;
    if (::fstat(file.get(), &info) != 0) return FileRead::kCannotOpen;
    if (!S_ISREG(info.st_mode)) return FileRead::kNotRegularFile;
    if (static_cast<unsigned long long>(info.st_size) > maxBytes) return FileRead::kTooLarge;

    notifyObserver(path);
    contents->reserve(static_cast<std::size_t>(info.st_size));
    std::size_t used = 0;
    for (;;) {
        // One byte past the limit tells a file that grew since it was measured.
        const std::size_t room = maxBytes + 1 - used;
        const std::size_t piece = room < kPiece ? room : kPiece;
        contents->resize(used + piece);
        const ssize_t got = ::read(file.get(), contents->data() + used, piece);
        if (got < 0) {
            contents->resize(used);
            if (errno == EINTR) continue;
            return FileRead::kReadFailed;
        }
        used += static_cast<std::size_t>(got);
        contents->resize(used);
        if (got == 0) return FileRead::kRead;
        if (used > maxBytes) return FileRead::kTooLarge;
    }
}

NewFile writeNewFile(const char* path, const void* data, std::size_t size) {
    // O_EXCL never opens what exists, whatever it is, and a link there is not followed.
    Descriptor file(::open(path, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (file.get() < 0) return errno == EEXIST ? NewFile::kNameTaken : NewFile::kNotMade;
    const auto* bytes = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t put = ::write(file.get(), bytes, size < kPiece ? size : kPiece);
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) return NewFile::kWriteFailed;
        bytes += put;
        size -= static_cast<std::size_t>(put);
    }
    return ::close(file.release()) == 0 ? NewFile::kWritten : NewFile::kWriteFailed;
}

bool replacePath(const char* from, const char* to) { return std::rename(from, to) == 0; }

void removeFile(const char* path) { ::unlink(path); }

unsigned long processNumber() { return static_cast<unsigned long>(::getpid()); }

#endif

std::atomic<unsigned> writesBegun{0};

}  // namespace

FileRead readRegularFile(const char* path, std::size_t maxBytes, std::string* contents) {
    contents->clear();
    if (path == nullptr || path[0] == '\0') return FileRead::kCannotOpen;
    const FileRead result = readFile(path, maxBytes, contents);
    if (result != FileRead::kRead) contents->clear();
    return result;
}

bool replaceFileContents(const char* path, const void* data, std::size_t size) {
    if (path == nullptr || path[0] == '\0') return false;
#ifdef _WIN32
    if (namesReservedDevice(path)) return false;
#endif
    // A name no other write uses, in this process or another; one left by a write that never
    // ended is passed over.
    for (int attempt = 0; attempt < 8; ++attempt) {
        const std::string temporary = std::string(path) + ".part" +
                                      std::to_string(processNumber()) + "-" +
                                      std::to_string(writesBegun.fetch_add(1));
        const NewFile made = writeNewFile(temporary.c_str(), data, size);
        if (made == NewFile::kNameTaken) continue;
        if (made == NewFile::kNotMade) return false;
        if (made == NewFile::kWritten && replacePath(temporary.c_str(), path)) return true;
        removeFile(temporary.c_str());
        return false;
    }
    return false;
}

void setFileReadObserver(FileReadObserver seen) { observer.store(seen, std::memory_order_release); }

}  // namespace korvelin
