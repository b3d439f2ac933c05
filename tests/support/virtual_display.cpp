/*
 * Runs a private Xvfb as a child process and keeps one connection to it, used to make the parent
 * window and to ask the server what it holds. start() fills in pid_, display_ and parent_ as it
 * gets further, and the destructor undoes just the steps that were reached. The two counting
 * methods use the connection unchecked, so they need a start() that returned true.
 */
#include "tests/support/virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>

// Last: Xlib's macros (None, Bool, Status) would trip the headers above.
#include <X11/Xlib.h>
#include <X11/extensions/XRes.h>

namespace korvelin::testing {

std::string findOnPath(const char* program) {
    const char* path = std::getenv("PATH");
    std::string all = path != nullptr ? path : "/usr/bin:/bin";
    std::size_t from = 0;
    // `<=` lets a trailing colon yield one last empty entry; an empty entry stands for the current
    // directory.
    while (from <= all.size()) {
        const std::size_t end = all.find(':', from);
        const std::string dir = all.substr(from, end == std::string::npos ? end : end - from);
        const std::string candidate = (dir.empty() ? "." : dir) + "/" + program;
        if (access(candidate.c_str(), X_OK) == 0) return candidate;
        if (end == std::string::npos) break;
        from = end + 1;
    }
    return {};
}

VirtualDisplay::~VirtualDisplay() {
    if (display_ != nullptr) {
        auto* display = static_cast<Display*>(display_);
        if (parent_ != 0) XDestroyWindow(display, parent_);
        // The connection closes while the server still runs: Xlib ends the whole process when it
        // finds its server gone.
        XCloseDisplay(display);
    }
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        // Reaps the server, so no zombie is left behind.
        waitpid(pid_, &status, 0);
    }
}

bool VirtualDisplay::start(const char* screen) {
    const std::string program = findOnPath("Xvfb");
    if (program.empty()) return false;
    int fds[2];
    if (pipe(fds) != 0) return false;
    pid_ = fork();
    if (pid_ < 0) return false;
    if (pid_ == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        if (quiet >= 0) {
            dup2(quiet, 1);
            dup2(quiet, 2);
        }
        // The write end of the pipe stays open across execl, and the server gets its number as
        // text.
        const std::string fd = std::to_string(fds[1]);
        execl(program.c_str(), program.c_str(), "-displayfd", fd.c_str(), "-screen", "0", screen,
              "-nolisten", "tcp", static_cast<char*>(nullptr));
        // Reached only when execl fails; _exit skips the exit handlers and stdio buffers copied
        // from the test process.
        _exit(127);
    }
    // With this copy open, a server that dies early would never give end of file, and the read
    // below would wait out its timeout.
    close(fds[1]);
    // The server writes its display number when it is ready.
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // The 20 seconds apply to each byte, not to the whole number. "99" and a newline give ":99";
    // end of file before any digit means failure.
    while (poll(&p, 1, 20000) > 0) {
        char c = 0;
        if (read(fds[0], &c, 1) != 1 || c == '\n') break;
        number += c;
    }
    close(fds[0]);
    if (number.empty()) return false;
    name_ = ":" + number;
    setenv("DISPLAY", name_.c_str(), 1);

    Display* display = XOpenDisplay(name_.c_str());
    if (display == nullptr) return false;
    display_ = display;
    parent_ = XCreateSimpleWindow(display, DefaultRootWindow(display), 0, 0, 640, 420, 0,
                                  BlackPixel(display, 0), WhitePixel(display, 0));
    XMapWindow(display, parent_);
    // Waits until the server has handled the requests, so other connections find the window in
    // place.
    XSync(display, False);
    return true;
}

void* VirtualDisplay::parent() const {
    // The pointer carries the window's identifier as its value; it is not an address to follow.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(parent_));
}

int VirtualDisplay::childWindows() const {
    auto* display = static_cast<Display*>(display_);
    Window root = 0, up = 0, *children = nullptr;
    unsigned int count = 0;
    // Counts direct children only, not windows nested deeper; -1 means the query failed.
    if (XQueryTree(display, parent_, &root, &up, &children, &count) == 0) return -1;
    if (children != nullptr) XFree(children);
    return static_cast<int>(count);
}

VirtualDisplay::Resources VirtualDisplay::otherClients() const {
    auto* display = static_cast<Display*>(display_);
    Resources r;
    int eventBase = 0, errorBase = 0;
    if (!XResQueryExtension(display, &eventBase, &errorBase)) return {-1, -1};
    XResClient* clients = nullptr;
    int count = 0;
    if (XResQueryClients(display, &count, &clients) == 0) return {-1, -1};
    // The server names a client by the base of its resource identifiers; ours
    // contains the parent window.
    for (int i = 0; i < count; ++i) {
        // Clearing the mask bits leaves the owner's base: window 0x200001 with mask 0x1fffff gives
        // 0x200000.
        if ((parent_ & ~clients[i].resource_mask) == clients[i].resource_base) continue;
        ++r.clients;
        XResType* types = nullptr;
        int kinds = 0;
        // A client whose query fails still counts as a connection but adds no resources.
        if (XResQueryClientResources(display, clients[i].resource_base, &kinds, &types) != 0) {
            for (int k = 0; k < kinds; ++k) r.resources += types[k].count;
            XFree(types);
        }
    }
    XFree(clients);
    return r;
}

}  // namespace korvelin::testing
