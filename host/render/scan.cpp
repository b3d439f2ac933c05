/*
 * Finds out which files in a folder are loadable plug-ins by loading them in a child process, so
 * that a file that crashes or hangs costs one entry and not the scan. scanFolder collects the
 * paths and hands them one at a time to runProbe, which gathers the child's output and wait
 * status; from these two it chooses the outcome. probePluginToStream is the child's side: it loads
 * the plug-in and writes key, tab, value lines that parseFields turns back into a ScanEntry. The
 * two sides must agree on the keys and on the closing line. printScan and scanJson then present
 * the finished entries.
 */
#include "host/render/scan.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>

#include "host/plugin_host.h"
#include "host/render/json.h"
#include "host/text.h"

// POSIX leaves this declaration to the program. It is handed to posix_spawn so that the probe runs
// with the caller's environment.
extern char** environ;

namespace korvelin::render {

namespace {

// Exit status after a failed load. The parent does not compare with it: a nonzero exit of whatever
// value leads to the branch that reads the "error" field, so it only has to differ from 0.
constexpr int kProbeNotPlugin = 3;

// Texts on one line, so that each field stays one line of the protocol.
std::string oneLine(std::string text) {
    for (char& c : text) {
        // A line break inside a value would end its line early: "Big\nReverb" would come back as
        // "Big", and the rest would be dropped or taken for another field.
        if (c == '\n' || c == '\r' || c == '\t') c = ' ';
    }
    return text;
}

// What runProbe learned. startError is set only when started is false. status is the raw wait
// status, to be taken apart with WIFEXITED and its relatives, and out may be a partial answer
// after a timeout.
struct ChildResult {
    bool started = false;
    bool timedOut = false;
    int status = 0;
    std::string out;
    std::string startError;
};

// Reads what is in the pipe now, without waiting; false once it is closed.
bool drain(int fd, std::string* out) {
    char buffer[4096];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        // An empty pipe that still has a writer gives EAGAIN, which counts as open. This needs the
        // O_NONBLOCK that runProbe sets; without it the read would block and the deadline would go
        // unchecked. Other errors count as closed.
        if (got < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        if (got == 0) return false;
        out->append(buffer, static_cast<std::size_t>(got));
    }
}

// The probe runs in a process group of its own, which is ended whole however
// the probe ends: a plug-in whose entry forks leaves nothing behind, and the
// answer is complete when the probe itself exits, whoever else holds the pipe.
ChildResult runProbe(const std::string& program, const std::string& path, double timeoutSeconds) {
    ChildResult result;
    int ends[2];
    // Close-on-exec keeps both original descriptors out of the probe. The copy that dup2 makes on
    // its standard output does not carry the flag, so that one survives the exec.
    if (::pipe2(ends, O_CLOEXEC) != 0) {
        result.startError = std::strerror(errno);
        return result;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);  // a group named after the probe
    std::vector<char*> arguments = {const_cast<char*>(program.c_str()),
                                    const_cast<char*>(path.c_str()), nullptr};
    pid_t child = 0;
    // posix_spawn returns the error number itself and need not set errno, hence strerror(spawned)
    // below.
    const int spawned =
        posix_spawn(&child, program.c_str(), &actions, &attributes, arguments.data(), environ);
    // The parent's own write end is closed here as well: while it stayed open, read could never
    // report the end of the pipe.
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    ::close(ends[1]);
    if (spawned != 0) {
        ::close(ends[0]);
        result.startError = std::strerror(spawned);
        return result;
    }
    result.started = true;
    ::fcntl(ends[0], F_SETFL, ::fcntl(ends[0], F_GETFL) | O_NONBLOCK);

    // The probe's exit is looked for between reads; it is left unreaped (a
    // zombie keeps its number, and so its group's) until the group is ended.
    constexpr int kExitCheckMilliseconds = 20;
    // The steady clock keeps a change of the system time from stretching or cutting the limit. 2.5
    // seconds becomes 2500 ms; anything below a millisecond is dropped.
    const auto deadline = std::chrono::steady_clock::now() +
                          std::chrono::milliseconds(static_cast<long long>(timeoutSeconds * 1000));
    bool open = true;
    for (;;) {
        // Zeroed because waitid with WNOHANG also returns 0 when nothing has exited; si_pid then
        // stays 0 and differs from the child's number.
        siginfo_t exited{};
        const bool gone =
            ::waitid(P_PID, static_cast<id_t>(child), &exited, WEXITED | WNOHANG | WNOWAIT) == 0 &&
            exited.si_pid == child;
        // Looked at before the deadline, so a probe that has exited is not reported as timed out
        // however late this is noticed. The last drain picks up what was written between the
        // previous read and the exit.
        if (gone || !open) {
            if (open) drain(ends[0], &result.out);
            // A closed pipe with the probe still running is a probe about to exit.
            if (gone) break;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              deadline - std::chrono::steady_clock::now())
                              .count();
        if (left <= 0) {
            result.timedOut = true;
            break;
        }
        // With 7 ms left it waits 7, not 20, so the wait does not run past the deadline.
        const int wait = static_cast<int>(std::min<long long>(left, kExitCheckMilliseconds));
        // Polling a closed pipe would return at once and turn the loop into a busy one, so this is
        // a plain sleep.
        if (!open) {
            ::poll(nullptr, 0, wait);
            continue;
        }
        pollfd ready{ends[0], POLLIN, 0};
        // poll also reports a hang-up as ready; drain then reads 0 bytes and open becomes false.
        // An interrupted poll just goes round again.
        if (::poll(&ready, 1, wait) > 0) open = drain(ends[0], &result.out);
    }
    ::close(ends[0]);
    ::kill(-child, SIGKILL);
    // Reaped only after the kill, while the group number is still held. After a timeout the status
    // therefore shows the SIGKILL sent above.
    while (::waitpid(child, &result.status, 0) < 0 && errno == EINTR) {
    }
    return result;
}

// Splits at line ends, then at the first tab: "inputs\t2" gives the key "inputs" and the value
// "2". Lines without a tab are ignored, and a repeated key keeps its last value.
void parseFields(const std::string& text, ScanEntry* entry) {
    std::map<std::string, std::string> fields;
    std::size_t at = 0;
    while (at < text.size()) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        const std::size_t tab = line.find('\t');
        if (tab != std::string::npos) fields[line.substr(0, tab)] = line.substr(tab + 1);
        at = end + 1;
    }
    // A missing key gives an empty string, which atoll reads as 0, so a short answer leaves zeros
    // and empty texts.
    auto number = [&](const char* key) { return std::atoll(fields[key].c_str()); };
    entry->name = fields["name"];
    entry->vendor = fields["vendor"];
    entry->product = fields["product"];
    entry->vendorVersion = number("vendorVersion");
    entry->vstVersion = number("vstVersion");
    entry->uniqueId = static_cast<int>(number("uniqueId"));
    entry->version = static_cast<int>(number("version"));
    entry->category = static_cast<int>(number("category"));
    entry->inputs = static_cast<int>(number("inputs"));
    entry->outputs = static_cast<int>(number("outputs"));
    entry->parameters = static_cast<int>(number("parameters"));
    entry->programs = static_cast<int>(number("programs"));
    entry->flags = static_cast<int>(number("flags"));
    entry->reason = fields["error"];
}

// The probe's last line closes a complete answer.
constexpr const char* kAnswerEnd = "end\tanswer\n";

// Tests the very end of the output, which tells a full answer from a process that exited with
// status 0 part-way, for example through a plug-in calling exit(0) while loading.
bool answered(const std::string& out) {
    const std::string end = kAnswerEnd;
    return out.size() >= end.size() && out.compare(out.size() - end.size(), end.size(), end) == 0;
}

// The "status" values of the JSON output; programs that read it depend on these spellings.
const char* outcomeName(ScanEntry::Outcome outcome) {
    switch (outcome) {
        case ScanEntry::Outcome::kPlugin:
            return "plugin";
        case ScanEntry::Outcome::kNotPlugin:
            return "not-a-plugin";
        case ScanEntry::Outcome::kCrashed:
            return "crashed";
        case ScanEntry::Outcome::kTimedOut:
            return "timed-out";
    }
    return "";
}

}  // namespace

// Returns false only when the folder cannot be read or the probe cannot be started; a file that
// fails to load becomes an entry instead. Files are probed one after another, so ten that hang
// with a 5 second limit take about 50 seconds.
bool scanFolder(const std::string& folder, const std::string& probeProgram, double timeoutSeconds,
                std::vector<ScanEntry>* entries, std::string* error) {
    namespace fs = std::filesystem;
    std::error_code failure;
    if (!fs::is_directory(folder, failure)) {
        *error = folder + " is not a folder";
        return false;
    }
    std::vector<std::string> paths;
    fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied,
                                        failure);
    if (failure) {
        *error = "cannot read " + folder + ": " + failure.message();
        return false;
    }
    for (; it != fs::recursive_directory_iterator(); it.increment(failure)) {
        // An error part-way ends the walk; the paths found by then are still probed.
        if (failure) break;
        std::error_code kind;
        // No file extension is looked at: whatever is a regular file, or a link to one, gets
        // probed.
        if (it->is_regular_file(kind)) paths.push_back(it->path().string());
    }
    // Directory order is unspecified; sorting gives the same listing from run to run.
    std::sort(paths.begin(), paths.end());

    entries->clear();
    for (const std::string& path : paths) {
        ScanEntry entry;
        entry.path = path;
        const ChildResult child = runProbe(probeProgram, path, timeoutSeconds);
        if (!child.started) {
            *error = "cannot start " + probeProgram + ": " + child.startError;
            return false;
        }
        // Must come before the signal test, since runProbe kills a probe that timed out and its
        // status would read as a crash.
        if (child.timedOut) {
            entry.outcome = ScanEntry::Outcome::kTimedOut;
            char text[64];
            std::snprintf(text, sizeof text, "gave no answer within %g s", timeoutSeconds);
            entry.reason = text;
        } else if (WIFSIGNALED(child.status)) {
            entry.outcome = ScanEntry::Outcome::kCrashed;
            const int signal = WTERMSIG(child.status);
            entry.reason = "ended by signal " + std::to_string(signal) + " (" +
                           oneLine(strsignal(signal)) + ")";
        } else if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0 &&
                   answered(child.out)) {
            entry.outcome = ScanEntry::Outcome::kPlugin;
            parseFields(child.out, &entry);
        } else if (WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0) {
            // The entry ended the process before the probe could tell anything.
            entry.outcome = ScanEntry::Outcome::kNotPlugin;
            entry.reason = "the probe ended without an answer";
        } else {
            // A nonzero exit. A failed load sends its reason in the "error" field; a probe that
            // stopped without one is described by its status.
            entry.outcome = ScanEntry::Outcome::kNotPlugin;
            parseFields(child.out, &entry);
            if (entry.reason.empty()) {
                entry.reason =
                    "the probe ended with status " +
                    std::to_string(WIFEXITED(child.status) ? WEXITSTATUS(child.status) : -1);
            }
        }
        entries->push_back(std::move(entry));
    }
    return true;
}

int probePluginToStream(const std::string& path) {
    // The plug-in's own prints go to standard error; the answer keeps a
    // descriptor of its own.
    std::fflush(stdout);
    // Duplicated before standard error is put over descriptor 1, or the only way to the pipe would
    // be lost.
    const int answerFd = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    std::FILE* out = answerFd >= 0 ? fdopen(answerFd, "w") : nullptr;
    if (out == nullptr) return 1;
    // The parent tells a crash by the signal that ended the child, so no
    // handler (a sanitizer's, say) may turn it into an exit status.
    for (int signal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) std::signal(signal, SIG_DFL);

    std::string error;
    // Loading already runs the plug-in's code, so the answer's descriptor and the signal handling
    // have to be settled by now.
    std::unique_ptr<host::Plugin> plugin = host::Plugin::load(path, &error);
    if (!plugin) {
        std::fprintf(out, "error\t%s\n", oneLine(error).c_str());
        std::fclose(out);
        return kProbeNotPlugin;
    }
    plugin->open();
    const vst2::AEffect& effect = *plugin->effect();
    std::fprintf(out, "name\t%s\n", oneLine(plugin->effectName()).c_str());
    std::fprintf(out, "vendor\t%s\n", oneLine(plugin->vendorString()).c_str());
    std::fprintf(out, "product\t%s\n", oneLine(plugin->productString()).c_str());
    std::fprintf(out, "vendorVersion\t%lld\n", static_cast<long long>(plugin->vendorVersion()));
    std::fprintf(out, "vstVersion\t%lld\n", static_cast<long long>(plugin->vstVersion()));
    std::fprintf(out, "category\t%lld\n", static_cast<long long>(plugin->plugCategory()));
    std::fprintf(out, "uniqueId\t%d\n", effect.uniqueID);
    std::fprintf(out, "version\t%d\n", effect.version);
    std::fprintf(out, "inputs\t%d\n", effect.numInputs);
    std::fprintf(out, "outputs\t%d\n", effect.numOutputs);
    std::fprintf(out, "parameters\t%d\n", effect.numParams);
    std::fprintf(out, "programs\t%d\n", effect.numPrograms);
    std::fprintf(out, "flags\t%d\n", effect.flags);
    // Nothing may be written to out after this line, because answered looks for it at the very
    // end.
    std::fputs(kAnswerEnd, out);
    // Closed as a host closes it, after the answer is out: a plug-in that
    // crashes on closing is still listed with what it said.
    std::fflush(out);
    plugin->close();
    std::fclose(out);
    return 0;
}

// The probe is expected beside the running executable, whatever the current directory:
// /opt/tool/bin/render gives /opt/tool/bin/vst-render-probe. If the link cannot be read, the path
// is relative to the current directory.
std::string probeProgramPath() {
    std::error_code failure;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", failure);
    return (failure ? std::filesystem::path(".") : self.parent_path()) / "vst-render-probe";
}

void printScan(const std::vector<ScanEntry>& entries, std::FILE* out) {
    for (const ScanEntry& e : entries) {
        if (e.outcome == ScanEntry::Outcome::kPlugin) {
            std::fprintf(out, "%s: %s (%s), '%s', %s, %d in, %d out, %d parameters, %d programs\n",
                         e.path.c_str(), e.name.empty() ? "(no name)" : e.name.c_str(),
                         e.vendor.empty() ? "no vendor" : e.vendor.c_str(),
                         host::fourCharacters(e.uniqueId).c_str(),
                         (e.flags & vst2::kFlagIsSynth) != 0 ? "instrument" : "effect", e.inputs,
                         e.outputs, e.parameters, e.programs);
        } else {
            // Plug-ins were handled above, so the last arm is left with the timed-out entries.
            const char* what = e.outcome == ScanEntry::Outcome::kNotPlugin ? "not a plug-in"
                               : e.outcome == ScanEntry::Outcome::kCrashed ? "crashed while loading"
                                                                           : "hung while loading";
            std::fprintf(out, "%s: %s: %s\n", e.path.c_str(), what, e.reason.c_str());
        }
    }
}

// One array with an object per entry, in the order given. Which keys follow "status" depends on
// it: the plug-in's details for "plugin", otherwise just "reason".
std::string scanJson(const std::vector<ScanEntry>& entries) {
    JsonWriter json;
    json.beginArray();
    for (const ScanEntry& e : entries) {
        json.beginObject();
        json.key("path").value(e.path);
        json.key("status").value(outcomeName(e.outcome));
        if (e.outcome == ScanEntry::Outcome::kPlugin) {
            json.key("name").value(e.name);
            json.key("vendor").value(e.vendor);
            json.key("product").value(e.product);
            // The identifier is given twice, as four characters for people and as the plain number
            // for exact comparison.
            json.key("unique_id").value(host::fourCharacters(e.uniqueId));
            json.key("unique_id_number").value(e.uniqueId);
            json.key("version").value(e.version);
            json.key("vendor_version").value(static_cast<std::int64_t>(e.vendorVersion));
            json.key("vst_version").value(static_cast<std::int64_t>(e.vstVersion));
            json.key("category").value(e.category);
            json.key("instrument").value((e.flags & vst2::kFlagIsSynth) != 0);
            json.key("editor").value((e.flags & vst2::kFlagHasEditor) != 0);
            json.key("inputs").value(e.inputs);
            json.key("outputs").value(e.outputs);
            json.key("parameters").value(e.parameters);
            json.key("programs").value(e.programs);
        } else {
            json.key("reason").value(e.reason);
        }
        json.endObject();
    }
    json.endArray();
    return json.text() + "\n";
}

}  // namespace korvelin::render
