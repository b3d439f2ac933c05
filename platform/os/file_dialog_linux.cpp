// The open-file dialog on Linux: the desktop's own file chooser, run as a
// program of its own (zenity, or kdialog where zenity is missing), so that the
// plug-in links no window toolkit and cannot disturb the host's.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/os/file_dialog.h"

extern char** environ;

namespace platform {

namespace {

// More than any path the caller can hold; the rest of a longer answer is read and dropped.
constexpr std::size_t kMaxAnswer = 4096;

std::string text(const char* s) { return s != nullptr ? std::string(s) : std::string(); }

bool displayAvailable() {
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && value[0] != '\0') return true;
    }
    return false;
}

bool isRegularFile(const char* path) {
    struct stat info;
    return ::stat(path, &info) == 0 && S_ISREG(info.st_mode);
}

std::vector<std::string> zenityArguments(const FileDialogRequest& request) {
    std::vector<std::string> args = {
        "zenity",
        "--file-selection",
        "--title=" + text(request.title),
        "--file-filter=" + text(request.filterName) + " | " + text(request.pattern),
    };
    // Without a start the chooser opens where the desktop opens it by default.
    const std::string start = text(request.initialPath);
    if (!start.empty()) args.push_back("--filename=" + start);
    return args;
}

std::vector<std::string> kdialogArguments(const FileDialogRequest& request) {
    std::string start = text(request.initialPath);
    // The start is an argument of its own: one that begins with "-" would be read as an option.
    if (!start.empty() && start[0] == '-') start = "./" + start;
    return {
        "kdialog", "--getopenfilename",
        start,     text(request.pattern) + "|" + text(request.filterName),
        "--title", text(request.title),
    };
}

class SpawnSetup {
public:
    SpawnSetup() {
        actionsReady_ = ::posix_spawn_file_actions_init(&actions_) == 0;
        attributesReady_ = ::posix_spawnattr_init(&attributes_) == 0;
    }
    ~SpawnSetup() {
        if (actionsReady_) ::posix_spawn_file_actions_destroy(&actions_);
        if (attributesReady_) ::posix_spawnattr_destroy(&attributes_);
    }
    SpawnSetup(const SpawnSetup&) = delete;
    SpawnSetup& operator=(const SpawnSetup&) = delete;

    // The child's standard output goes to `output`, its input and error output to /dev/null,
    // and it keeps no other descriptor of the host's. Its signal mask is empty and every
    // signal has its default action, whatever the host set for its own threads; the host's
    // own dispositions are not touched.
    bool prepare(int output) {
        if (!actionsReady_ || !attributesReady_) return false;
        if (::posix_spawn_file_actions_adddup2(&actions_, output, STDOUT_FILENO) != 0) return false;
        if (::posix_spawn_file_actions_addopen(&actions_, STDIN_FILENO, "/dev/null", O_RDONLY, 0) !=
            0) {
            return false;
        }
        if (::posix_spawn_file_actions_addopen(&actions_, STDERR_FILENO, "/dev/null", O_WRONLY,
                                               0) != 0) {
            return false;
        }
#if defined(__GLIBC__) && (__GLIBC__ > 2 || (__GLIBC__ == 2 && __GLIBC_MINOR__ >= 34))
        if (::posix_spawn_file_actions_addclosefrom_np(&actions_, STDERR_FILENO + 1) != 0) {
            return false;
        }
#endif
        sigset_t none;
        sigset_t all;
        sigemptyset(&none);
        sigfillset(&all);
        return ::posix_spawnattr_setsigmask(&attributes_, &none) == 0 &&
               ::posix_spawnattr_setsigdefault(&attributes_, &all) == 0 &&
               ::posix_spawnattr_setflags(&attributes_,
                                          POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF) == 0;
    }
    const posix_spawn_file_actions_t* actions() const { return &actions_; }
    const posix_spawnattr_t* attributes() const { return &attributes_; }

private:
    posix_spawn_file_actions_t actions_;
    posix_spawnattr_t attributes_;
    bool actionsReady_ = false;
    bool attributesReady_ = false;
};

// Runs the chooser named by args[0], looked up on PATH, with the arguments as they stand
// (no shell sees them), reads its standard output to the end and waits for it. False when
// the program could not be started; otherwise *confirmed tells whether it ended with
// status 0 and *answer holds what it wrote.
bool runChooser(const std::vector<std::string>& args, std::string* answer, bool* confirmed) {
    std::vector<char*> argv;
    for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);

    // Both ends close on exec, so a program another thread of the host starts meanwhile
    // inherits neither; the child's copy on its standard output is made by the dup2 action.
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC) != 0) return false;
    SpawnSetup setup;
    pid_t child = -1;
    const bool started =
        setup.prepare(ends[1]) && ::posix_spawnp(&child, argv[0], setup.actions(),
                                                 setup.attributes(), argv.data(), environ) == 0;
    ::close(ends[1]);
    if (!started) {
        ::close(ends[0]);
        return false;
    }

    answer->clear();
    char buffer[512];
    for (;;) {
        const ssize_t n = ::read(ends[0], buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        const std::size_t room = kMaxAnswer - answer->size();
        answer->append(buffer,
                       static_cast<std::size_t>(n) < room ? static_cast<std::size_t>(n) : room);
    }
    ::close(ends[0]);

    int status = 0;
    pid_t waited;
    do {
        waited = ::waitpid(child, &status, 0);
    } while (waited < 0 && errno == EINTR);
    if (waited == child) {
        *confirmed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    } else {
        // A host that ignores SIGCHLD, or reaps every child itself, leaves no status to
        // collect. The choosers write a path only when the user confirms one, so the
        // answer decides.
        *confirmed = errno == ECHILD;
    }
    return true;
}

class DesktopFileDialog final : public FileDialog {
public:
    bool chooseFile(const FileDialogRequest& request, char* path, std::size_t size) override {
        if (path == nullptr || size == 0) return false;
        path[0] = '\0';
        // A headless host (a render server, a session restored without a desktop) gets its
        // answer at once instead of waiting on a window that cannot appear.
        if (!displayAvailable()) return false;

        std::string answer;
        bool confirmed = false;
        if (!runChooser(zenityArguments(request), &answer, &confirmed) &&
            !runChooser(kdialogArguments(request), &answer, &confirmed)) {
            return false;
        }
        if (!confirmed) return false;

        std::string chosen = answer.substr(0, answer.find('\n'));
        if (chosen.size() > size - 1) chosen.resize(size - 1);
        // The choice must name an existing file, as the dialog promises; a path cut to the
        // caller's buffer names another one, or none.
        if (chosen.empty() || !isRegularFile(chosen.c_str())) return false;
        std::memcpy(path, chosen.c_str(), chosen.size() + 1);
        return true;
    }
};

}  // namespace

FileDialog& systemFileDialog() {
    static DesktopFileDialog dialog;
    return dialog;
}

}  // namespace platform
