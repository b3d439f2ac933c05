/*
 * Runs the render command and other programs as child processes and builds or reads the files the
 * tests exchange with them. A run goes through runProgram, which sends the child's output to a
 * temporary folder and returns it with the exit code; the JSON helpers use the same path to run
 * Python. The byte builder appends big-endian fields and is the base of the MIDI and plug-in
 * preset files. Most file helpers report failure by an empty result and not by an exception, so a
 * test has to check what it got. The signal functions measure level and frequency directly from
 * samples.
 */
#include "tests/render/render_support.h"

#include <dirent.h>
#include <fcntl.h>
#include <png.h>
#include <poll.h>
#include <pty.h>
#include <sndfile.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <numbers>

// POSIX leaves the declaration of this variable to the program that uses it.
extern char** environ;

namespace korvelin::testing {

namespace {

// A file that cannot be opened reads as an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// Inherited entries that are about to change are left out first, so the child never sees the same
// name twice because of a change. A variable can be replaced or added but not removed: an empty
// value still leaves NAME= in place.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::vector<std::string> out;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        const std::string name = entry.substr(0, entry.find('='));
        if (changes.count(name) == 0) out.push_back(entry);
    }
    for (const auto& [name, value] : changes) out.push_back(name + "=" + value);
    return out;
}

}  // namespace

CommandResult runRender(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment, bool terminal,
                        const std::string& standardInput) {
    std::vector<std::string> argv = {VST_RENDER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    return runProgram(argv, environment, terminal, standardInput);
}

// Needs at least the program name in argv. The list is taken by value because the spawn call wants
// pointers to writable characters. With terminal set, standard error is a pseudo-terminal, so the
// child can behave as it would for a user at a screen, while standard output still goes to a file.
CommandResult runProgram(std::vector<std::string> argv,
                         const std::map<std::string, std::string>& environment, bool terminal,
                         const std::string& standardInput) {
    // Capturing into files means that the child cannot stall on a full pipe while the parent waits
    // for it. The folder goes away on return, after both files have been read.
    TempFolder capture;
    const std::string outPath = capture.path("stdout");
    const std::string errPath = capture.path("stderr");

    std::vector<char*> args;
    // These pointers look into the strings of argv, as envp does into env, so neither list may
    // change before the spawn.
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    std::vector<std::string> env = environmentWith(environment);
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    int master = -1;
    int slave = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO,
                                     standardInput.empty() ? "/dev/null" : standardInput.c_str(),
                                     O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (terminal) {
        if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) return {};
        // Only standard error is joined to the terminal. The child also closes its copy of the
        // master end, which belongs to the parent alone.
        posix_spawn_file_actions_adddup2(&actions, slave, STDERR_FILENO);
        posix_spawn_file_actions_addclose(&actions, master);
    } else {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errPath.c_str(),
                                         O_WRONLY | O_CREAT | O_TRUNC, 0644);
    }
    pid_t child = 0;
    // The p variant searches PATH when the name has no slash. The error comes back as the return
    // value and not in errno.
    const int spawned = posix_spawnp(&child, args[0], &actions, nullptr, args.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // The parent must give up its copy of the slave end, or the master would never report that the
    // command's side has closed.
    if (slave >= 0) ::close(slave);

    CommandResult result;
    if (spawned != 0) {
        if (master >= 0) ::close(master);
        result.err = std::string("cannot start the command: ") + std::strerror(spawned);
        return result;
    }
    int status = 0;
    if (terminal) {
        // Read the terminal while the command runs, so that it never blocks on it.
        std::string text;
        bool exited = false;
        // Each round takes whatever text is waiting, and looks for the child's exit only when
        // there is none or the read fails. The 50 ms limit on the poll keeps a silent child's exit
        // from going unnoticed.
        while (true) {
            pollfd p{master, POLLIN, 0};
            if (::poll(&p, 1, 50) > 0) {
                char buffer[4096];
                const ssize_t got = ::read(master, buffer, sizeof buffer);
                if (got > 0) {
                    text.append(buffer, static_cast<std::size_t>(got));
                    continue;
                }
                if (exited) break;  // EIO once the command's side is closed
            }
            // Once the child has been reaped its pid is no longer ours to wait for, so the flag
            // stops further calls.
            if (!exited && ::waitpid(child, &status, WNOHANG) == child) exited = true;
            // Text written just before the exit may still be in the terminal, so the loop ends
            // only when a poll without delay finds nothing more.
            if (exited && ::poll(&p, 1, 0) <= 0) break;
        }
        ::close(master);
        result.err = text;
    } else {
        while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
        }
        result.err = readFile(errPath);
    }
    // Follows the shell's convention for a child killed by a signal: signal 11 gives 139.
    result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    result.out = readFile(outPath);
    return result;
}

// Starts the command and returns at once, for tests that act while it runs. Its output is
// discarded and it inherits the environment unchanged. A failed start is recorded as pid -1, which
// wait() turns into a result of -1.
RunningCommand startRender(const std::vector<std::string>& arguments) {
    std::vector<std::string> argv = {VST_RENDER_PATH};
    argv.insert(argv.end(), arguments.begin(), arguments.end());
    std::vector<char*> args;
    for (std::string& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    pid_t child = -1;
    if (posix_spawn(&child, args[0], &actions, nullptr, args.data(), environ) != 0) child = -1;
    posix_spawn_file_actions_destroy(&actions);
    return RunningCommand{child};
}

int RunningCommand::wait() {
    if (pid < 0) return -1;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // Forgetting the pid makes a second call return -1 instead of waiting for a number the system
    // may have given to another process.
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// ---------------------------------------------------------------------------

TempFolder::TempFolder() {
    // An empty TMPDIR counts as unset.
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/vst-render-test-XXXXXX";
    // mkdtemp writes the chosen name over the X characters, so it needs a writable buffer with its
    // own terminator. If it fails, the folder name stays empty and the destructor removes nothing.
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    const char* made = ::mkdtemp(buffer.data());
    folder_ = made != nullptr ? made : "";
}

TempFolder::~TempFolder() {
    // The error code form keeps a failed removal from throwing out of the destructor.
    std::error_code ignored;
    if (!folder_.empty()) std::filesystem::remove_all(folder_, ignored);
}

// Directory order is unspecified, so the names are sorted to let tests compare whole lists.
// Subfolders appear by name, but their contents do not.
std::vector<std::string> TempFolder::names() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder_)) {
        out.push_back(entry.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
}

// ---------------------------------------------------------------------------

void writeAudio(const std::string& path, const Audio& audio, int format) {
    SF_INFO info{};
    info.channels = static_cast<int>(audio.channels.size());
    info.samplerate = audio.sampleRate;
    // Format 0 stands for the default, a WAV file of 32-bit floats, which stores the samples
    // without rounding.
    info.format = format != 0 ? format : (SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
    if (file == nullptr) return;
    std::vector<float> interleaved(audio.frames() * audio.channels.size());
    for (std::size_t f = 0; f < audio.frames(); ++f) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c) {
            // Samples are stored frame by frame: with two channels, frame 3 of channel 1 goes to
            // index 3 * 2 + 1 = 7. Every channel must hold at least audio.frames() samples.
            interleaved[f * audio.channels.size() + c] = audio.channels[c][f];
        }
    }
    sf_writef_float(file, interleaved.data(), static_cast<sf_count_t>(audio.frames()));
    sf_close(file);
}

Audio readAudio(const std::string& path) {
    Audio audio;
    // libsndfile expects a zeroed format when it opens a file for reading, and then fills in the
    // real one.
    SF_INFO info{};
    SNDFILE* file = sf_open(path.c_str(), SFM_READ, &info);
    if (file == nullptr) return audio;
    audio.sampleRate = info.samplerate;
    audio.format = info.format;
    std::vector<float> interleaved(static_cast<std::size_t>(info.frames * info.channels));
    // The channels are sized by the frames actually decoded, so a file shorter than its header
    // claims does not gain a tail of zeros.
    const sf_count_t got = sf_readf_float(file, interleaved.data(), info.frames);
    sf_close(file);
    audio.channels.assign(static_cast<std::size_t>(info.channels),
                          std::vector<float>(static_cast<std::size_t>(got)));
    for (std::size_t f = 0; f < static_cast<std::size_t>(got); ++f) {
        for (std::size_t c = 0; c < audio.channels.size(); ++c) {
            audio.channels[c][f] = interleaved[f * audio.channels.size() + c];
        }
    }
    return audio;
}

std::vector<std::uint8_t> readBytes(const std::string& path) {
    const std::string text = readFile(path);
    return std::vector<std::uint8_t>(text.begin(), text.end());
}

void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

void writeText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

// ---------------------------------------------------------------------------

Bytes& Bytes::text(const std::string& s) {
    // Adds the characters alone, with no terminator or length, as four-letter chunk tags need.
    bytes_.insert(bytes_.end(), s.begin(), s.end());
    return *this;
}
Bytes& Bytes::u8(unsigned v) {
    // Keeps the low eight bits, so 0x1FF is stored as 0xFF.
    bytes_.push_back(static_cast<std::uint8_t>(v));
    return *this;
}
Bytes& Bytes::u8(std::initializer_list<unsigned> values) {
    for (unsigned v : values) u8(v);
    return *this;
}
// High byte first, as MIDI and preset files require: 0x1234 becomes 12 34. u32 builds on this and
// f32 on u32, so the byte order is decided here and in u32.
Bytes& Bytes::u16(unsigned v) { return u8(v >> 8).u8(v & 0xFF); }
Bytes& Bytes::u32(std::uint32_t v) { return u16(v >> 16).u16(v & 0xFFFF); }
// Stores the float's IEEE bit pattern, so 1.0 becomes 3F 80 00 00.
Bytes& Bytes::f32(float v) { return u32(std::bit_cast<std::uint32_t>(v)); }
// MIDI's variable-length number: seven bits a byte, highest group first, with the top bit set on
// all but the last byte. 3840 is 30 * 128 + 0 and becomes 9E 00. MIDI allows four bytes, so values
// should stay at or below 0x0FFFFFFF.
Bytes& Bytes::varLength(std::uint32_t v) {
    std::vector<std::uint8_t> groups = {static_cast<std::uint8_t>(v & 0x7F)};
    while ((v >>= 7) != 0) groups.push_back(static_cast<std::uint8_t>(0x80 | (v & 0x7F)));
    // The groups were collected lowest first, so they are appended in reverse.
    bytes_.insert(bytes_.end(), groups.rbegin(), groups.rend());
    return *this;
}
Bytes& Bytes::raw(const std::vector<std::uint8_t>& b) {
    bytes_.insert(bytes_.end(), b.begin(), b.end());
    return *this;
}
Bytes& Bytes::zeros(std::size_t n) {
    bytes_.insert(bytes_.end(), n, 0);
    return *this;
}
// Always fills exactly the field's width: a longer name is cut, a shorter one padded with zeros. A
// name of full width has no terminator.
Bytes& Bytes::name(const std::string& s, std::size_t field) {
    text(s.substr(0, field));
    return zeros(field - std::min(field, s.size()));
}

// The header's length of 6 covers the three 16-bit numbers after it. Track lengths are taken from
// the bytes given, but the end-of-track event is left to the caller.
std::vector<std::uint8_t> midiFile(int format, int division,
                                   const std::vector<std::vector<std::uint8_t>>& tracks) {
    Bytes b;
    b.text("MThd")
        .u32(6)
        .u16(static_cast<unsigned>(format))
        .u16(static_cast<unsigned>(tracks.size()))
        .u16(static_cast<unsigned>(division));
    for (const auto& track : tracks) {
        b.text("MTrk").u32(static_cast<std::uint32_t>(track.size())).raw(track);
    }
    return b.get();
}

std::vector<std::uint8_t> programChunkFile(std::uint32_t fxId, std::int32_t fxVersion,
                                           int numParams, const std::string& name,
                                           const std::vector<std::uint8_t>& chunk) {
    // The body is built first because the outer size counts only what follows the size field. The
    // fixed part is 52 bytes, so a 10-byte chunk gives a size of 62 and a file of 70 bytes.
    Bytes body;
    body.text("FPCh")
        .u32(1)
        .u32(fxId)
        .u32(static_cast<std::uint32_t>(fxVersion))
        .u32(static_cast<std::uint32_t>(numParams))
        .name(name, 28)
        .u32(static_cast<std::uint32_t>(chunk.size()))
        .raw(chunk);
    return Bytes().text("CcnK").u32(static_cast<std::uint32_t>(body.size())).raw(body.get()).get();
}

std::vector<std::uint8_t> bankChunkFile(std::uint32_t fxId, std::int32_t fxVersion, int numPrograms,
                                        int currentProgram,
                                        const std::vector<std::uint8_t>& chunk) {
    // Here the fixed part is 152 bytes: six 32-bit fields, 124 reserved zeros and the chunk's
    // length.
    Bytes body;
    body.text("FBCh")
        .u32(2)
        .u32(fxId)
        .u32(static_cast<std::uint32_t>(fxVersion))
        .u32(static_cast<std::uint32_t>(numPrograms))
        .u32(static_cast<std::uint32_t>(currentProgram))
        .zeros(124)
        .u32(static_cast<std::uint32_t>(chunk.size()))
        .raw(chunk);
    return Bytes().text("CcnK").u32(static_cast<std::uint32_t>(body.size())).raw(body.get()).get();
}

std::vector<std::uint8_t> programParameterFile(std::uint32_t fxId, std::int32_t fxVersion,
                                               const std::string& name,
                                               const std::vector<float>& values) {
    // The parameter count comes from the values, and each takes four bytes after a fixed part of
    // 48: 41 values give a size of 212.
    Bytes body;
    body.text("FxCk")
        .u32(1)
        .u32(fxId)
        .u32(static_cast<std::uint32_t>(fxVersion))
        .u32(static_cast<std::uint32_t>(values.size()))
        .name(name, 28);
    for (float v : values) body.f32(v);
    return Bytes().text("CcnK").u32(static_cast<std::uint32_t>(body.size())).raw(body.get()).get();
}

std::vector<std::uint8_t> bankParameterFile(std::uint32_t fxId, std::int32_t fxVersion,
                                            int currentProgram,
                                            const std::vector<std::vector<float>>& programs,
                                            const std::vector<std::string>& names) {
    Bytes body;
    body.text("FxBk")
        .u32(2)
        .u32(fxId)
        .u32(static_cast<std::uint32_t>(fxVersion))
        .u32(static_cast<std::uint32_t>(programs.size()))
        .u32(static_cast<std::uint32_t>(currentProgram))
        .zeros(124);
    for (std::size_t p = 0; p < programs.size(); ++p) {
        // Each program is nested as a complete program file with its own outer tag and size. The
        // names list must be at least as long as the programs list.
        body.raw(programParameterFile(fxId, fxVersion, names[p], programs[p]));
    }
    return Bytes().text("CcnK").u32(static_cast<std::uint32_t>(body.size())).raw(body.get()).get();
}

// ---------------------------------------------------------------------------

double magnitudeAt(const std::vector<float>& x, std::size_t start, std::size_t length,
                   double frequency, int sampleRate) {
    // Correlates the stretch with one frequency, which need not fall on an FFT bin. The result is
    // not normalised: a sine of amplitude A gives about A * length / 4, so only stretches of equal
    // length compare directly. The stretch must lie inside x and hold at least two samples,
    // because the window divides by length - 1.
    double re = 0.0;
    double im = 0.0;
    const double w = 2.0 * std::numbers::pi * frequency / sampleRate;
    for (std::size_t n = 0; n < length; ++n) {
        // The Hann window fades both ends to zero, so a tone that does not fit a whole number of
        // periods spills less into distant frequencies.
        const double window = 0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(n) /
                                                   static_cast<double>(length - 1));
        const double v = window * x[start + n];
        re += v * std::cos(w * static_cast<double>(n));
        im -= v * std::sin(w * static_cast<double>(n));
    }
    return std::sqrt(re * re + im * im);
}

double peakFrequency(const std::vector<float>& x, std::size_t start, std::size_t length, double low,
                     double high, double step, int sampleRate) {
    // Tries a grid of frequencies, so the answer is only as fine as the step, and every point
    // rereads the whole stretch. Of equal peaks the lowest wins. The step must be positive.
    double best = low;
    // Below any real magnitude, so the first point is taken even for silence.
    double bestMagnitude = -1.0;
    for (double f = low; f <= high; f += step) {
        const double m = magnitudeAt(x, start, length, f, sampleRate);
        if (m > bestMagnitude) {
            bestMagnitude = m;
            best = f;
        }
    }
    return best;
}

double rms(const std::vector<float>& x, std::size_t start, std::size_t length) {
    double sum = 0.0;
    // Samples past the end of x are skipped but still counted in the divisor, so they act as
    // silence and lower the result.
    for (std::size_t n = start; n < start + length && n < x.size(); ++n) sum += double(x[n]) * x[n];
    return length > 0 ? std::sqrt(sum / static_cast<double>(length)) : 0.0;
}

bool programOnPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    if (path == nullptr) return false;
    std::string folders = path;
    std::size_t start = 0;
    while (start <= folders.size()) {
        // When no colon is left, find gives its largest value and the clamp turns it into the end
        // of the string. The last folder is then tried, and start moves past the end to stop the
        // loop.
        const std::size_t end = std::min(folders.find(':', start), folders.size());
        const std::string candidate = folders.substr(start, end - start) + "/" + name;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

namespace {

// Debian's interpreter, with Debian's python3-jsonschema (tools/setup.sh).
constexpr const char* kPython = "/usr/bin/python3";

}  // namespace

// Both the interpreter and its jsonschema module are needed. The cheap file check comes first, and
// the import test starts a process on every call.
bool jsonToolsInstalled() {
    return ::access(kPython, X_OK) == 0 &&
           runProgram({kPython, "-c", "import jsonschema"}).exitCode == 0;
}

std::string schemaViolation(const std::string& json, const std::string& schemaPath) {
    TempFolder dir;
    writeText(dir.path("document.json"), json);
    const CommandResult run = runProgram(
        {kPython, "-c",
         "import json, sys, jsonschema\n"
         "schema = json.load(open(sys.argv[1]))\n"
         "document = json.load(open(sys.argv[2]))\n"
         "errors = list(jsonschema.Draft7Validator(schema).iter_errors(document))\n"
         "for e in errors: print('/'.join(map(str, e.absolute_path)) + ': ' + e.message)\n"
         "sys.exit(1 if errors else 0)\n",
         schemaPath, dir.path("document.json")});
    // An empty string means the document is valid. Otherwise the result lists each violation as
    // path and message, or the interpreter's error text if it stopped before printing any, as it
    // does on malformed JSON.
    if (run.exitCode == 0) return "";
    return run.out.empty() ? "the validator failed: " + run.err : run.out;
}

// The expression runs as Python with the parsed document bound to d, and its value comes back as
// JSON without a newline: strings keep their double quotes and the number 41 reads "41". A failure
// returns the error text in angle brackets, so it shows in the failed comparison.
std::string jsonQuery(const std::string& json, const std::string& expression) {
    TempFolder dir;
    writeText(dir.path("document.json"), json);
    const CommandResult run = runProgram({kPython, "-c",
                                          "import json, sys\n"
                                          "d = json.load(open(sys.argv[1]))\n"
                                          "print(json.dumps(eval(sys.argv[2])), end='')\n",
                                          dir.path("document.json"), expression});
    return run.exitCode == 0 ? run.out : "<" + run.err + ">";
}

Picture readPng(const std::string& path) {
    png_image image{};
    // libpng's simplified interface requires the version to be set before the first call.
    image.version = PNG_IMAGE_VERSION;
    Picture picture;
    if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return picture;
    // Asks for 8-bit red, green and blue whatever the file holds. It must come before the buffer
    // is sized, because PNG_IMAGE_SIZE depends on the format.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> pixels(PNG_IMAGE_SIZE(image));
    // A row stride of 0 means tightly packed rows, so pixel (x, y) starts at 3 * (y * width + x).
    // The picture is filled in only after this succeeds, so a damaged file returns it untouched.
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        return picture;
    }
    picture.width = static_cast<int>(image.width);
    picture.height = static_cast<int>(image.height);
    picture.rgb = std::move(pixels);
    return picture;
}

}  // namespace korvelin::testing
