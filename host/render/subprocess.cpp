/*
 * Starts a program with a pipe on its standard input, waits for it to end and turns a failure into
 * one line of text. runProgram sends the input through writeAll, closes the pipe, collects the
 * exit status and lets lastLine pick the message from a temporary file that took the program's
 * standard error. programInstalled stands apart and searches PATH without starting anything.
 */
#include "host/render/subprocess.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

extern char** environ;

namespace korvelin::render {

namespace {

// The last non-empty line of a file's text.
std::string lastLine(std::FILE* file) {
    // The child wrote through a copy of this descriptor, which shares the file position, so
    // reading has to start over from the beginning.
    std::rewind(file);
    std::string text;
    char buffer[4096];
    std::size_t got = 0;
    while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, got);
    // Trailing blank lines go first, so "reading\nbad font\n\n" yields "bad font" and not an empty
    // line.
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) {
        text.pop_back();
    }
    const std::size_t newline = text.find_last_of('\n');
    return newline == std::string::npos ? text : text.substr(newline + 1);
}

bool writeAll(int fd, const std::string& data) {
    std::size_t done = 0;
    while (done < data.size()) {
        // A pipe may take less than was offered, so the next write continues after the bytes
        // already accepted.
        const ssize_t wrote = ::write(fd, data.data() + done, data.size() - done);
        if (wrote < 0) {
            if (errno == EINTR) continue;
            return false;  // EPIPE: the program stopped reading; its exit status tells why
        }
        done += static_cast<std::size_t>(wrote);
    }
    return true;
}

}  // namespace

bool runProgram(const std::vector<std::string>& argv, const std::string& input,
                const std::string& package, std::string* error) {
    // The list must hold at least the program's name; front() on an empty one is undefined.
    const std::string& name = argv.front();
    // A file, unlike a second pipe, does not fill up while nobody reads it, so a talkative program
    // cannot block on its messages while the parent is still writing input.
    std::FILE* messages = std::tmpfile();
    int pipeEnds[2];
    if (messages == nullptr || ::pipe(pipeEnds) != 0) {
        if (messages != nullptr) std::fclose(messages);
        *error = std::string("cannot start ") + name + ": " + std::strerror(errno);
        return false;
    }

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], STDIN_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, fileno(messages), STDERR_FILENO);
    // If the child kept this write end, its own standard input would not reach end of file.
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);

    std::vector<char*> arguments;
    for (const std::string& argument : argv)
        arguments.push_back(const_cast<char*>(argument.c_str()));
    arguments.push_back(nullptr);

    pid_t child = 0;
    const int spawned =
        posix_spawnp(&child, name.c_str(), &actions, nullptr, arguments.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeEnds[0]);
    if (spawned != 0) {
        ::close(pipeEnds[1]);
        std::fclose(messages);
        *error = spawned == ENOENT ? name + " is not installed (Debian package " + package + ")"
                                   : "cannot start " + name + ": " + std::strerror(spawned);
        return false;
    }
    // The result is left aside because the exit status decides. The close that follows marks the
    // end of the input and has to precede waitpid, or a program reading to the end and this one
    // would wait for each other.
    writeAll(pipeEnds[1], input);
    ::close(pipeEnds[1]);

    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    const bool ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (!ok) {
        const std::string said = lastLine(messages);
        if (WIFSIGNALED(status)) {
            *error = name + " was ended by signal " + std::to_string(WTERMSIG(status));
        } else {
            *error = name + " failed" + (said.empty() ? std::string() : ": " + said);
        }
    }
    std::fclose(messages);
    return ok;
}

bool programInstalled(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    const std::string folders = path;
    // The <= lets an empty last part count: "/bin:" has size 5, so start 5 is still visited. An
    // empty part of PATH means the current folder.
    for (std::size_t start = 0; start <= folders.size();) {
        std::size_t end = folders.find(':', start);
        if (end == std::string::npos) end = folders.size();
        const std::string folder = end > start ? folders.substr(start, end - start) : ".";
        if (::access((folder + "/" + name).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

}  // namespace korvelin::render
