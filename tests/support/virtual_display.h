// An X server of our own for the tests that open the editor in a real window:
// Xvfb on a display number it picks itself, a host connection with a parent
// window, and the server's count of what its clients hold.
#pragma once

#include <sys/types.h>

#include <string>

namespace korvelin::testing {

// The program's full path if it is on PATH, else empty.
std::string findOnPath(const char* program);

class VirtualDisplay {
public:
    VirtualDisplay() = default;
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Starts Xvfb with a screen of that size and depth ("800x600x24"), points
    // DISPLAY at it and makes a mapped 640 x 420 parent window on a connection
    // of the host's. False when Xvfb is missing or fails.
    bool start(const char* screen = "800x600x24");
    const std::string& name() const { return name_; }

    // The parent window as effEditOpen takes it, and the host's connection.
    void* parent() const;
    void* hostDisplay() const { return display_; }
    unsigned long parentWindow() const { return parent_; }

    // The windows inside the parent, as the server sees them.
    int childWindows() const;

    // What the server holds for all its clients but the host's own connection.
    struct Resources {
        int clients = 0;     // connections besides the host's
        long resources = 0;  // windows, pixmaps, graphics contexts, fonts ... of those
    };
    Resources otherClients() const;

private:
    pid_t pid_ = -1;
    std::string name_;
    void* display_ = nullptr;
    unsigned long parent_ = 0;
};

}  // namespace korvelin::testing
