// Helpers of the render tests: runs the command as a user would, writes and
// reads audio files, builds MIDI and preset files byte by byte (independently
// of the tool's own writers), and measures what the output holds.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

namespace korvelin::testing {

struct CommandResult {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs vst-render with `arguments`; `environment` entries replace variables of
// the same name. With `terminal`, standard error is a pseudo-terminal;
// `standardInput` names a file to read as standard input (else /dev/null).
CommandResult runRender(const std::vector<std::string>& arguments,
                        const std::map<std::string, std::string>& environment = {},
                        bool terminal = false, const std::string& standardInput = "");
// The same for any program (argv[0] looked up on PATH).
CommandResult runProgram(std::vector<std::string> argv,
                         const std::map<std::string, std::string>& environment = {},
                         bool terminal = false, const std::string& standardInput = "");

// JSON through Debian's python3 and python3-jsonschema: whether they are
// there; what in `json` breaks the Draft 7 schema (empty when it is valid);
// and the value of a Python expression over the document `d`, as JSON text.
bool jsonToolsInstalled();
std::string schemaViolation(const std::string& json, const std::string& schemaPath);
std::string jsonQuery(const std::string& json, const std::string& expression);

// A render started in the background, for tests that interrupt it.
struct RunningCommand {
    int pid = -1;
    int wait();  // the exit status, or 128 + the signal that ended it
};
RunningCommand startRender(const std::vector<std::string>& arguments);

// A folder of its own for one test, removed with everything in it.
class TempFolder {
public:
    TempFolder();
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    std::string path(const std::string& name) const { return folder_ + "/" + name; }
    std::vector<std::string> names() const;  // what the folder holds, sorted

private:
    std::string folder_;
};

struct Audio {
    int sampleRate = 0;
    int format = 0;  // libsndfile's format code
    std::vector<std::vector<float>> channels;
    std::size_t frames() const { return channels.empty() ? 0 : channels.front().size(); }
};

// Writes planar channels as a 32-bit float WAV (or `format`, a libsndfile code).
void writeAudio(const std::string& path, const Audio& audio, int format = 0);
Audio readAudio(const std::string& path);  // empty channels when it cannot be read

std::vector<std::uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void writeText(const std::string& path, const std::string& text);

// Big-endian byte building for the container formats.
class Bytes {
public:
    Bytes& text(const std::string& s);
    Bytes& u8(unsigned v);
    Bytes& u8(std::initializer_list<unsigned> values);  // one byte each
    Bytes& u16(unsigned v);
    Bytes& u32(std::uint32_t v);
    Bytes& f32(float v);
    Bytes& varLength(std::uint32_t v);  // MIDI variable-length quantity
    Bytes& raw(const std::vector<std::uint8_t>& b);
    Bytes& zeros(std::size_t n);
    Bytes& name(const std::string& s, std::size_t field);  // zero-padded
    std::size_t size() const { return bytes_.size(); }
    const std::vector<std::uint8_t>& get() const { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

// A whole MIDI file: header, then each track's event bytes wrapped in MTrk.
std::vector<std::uint8_t> midiFile(int format, int division,
                                   const std::vector<std::vector<std::uint8_t>>& tracks);

// Preset containers as the format defines them.
std::vector<std::uint8_t> programChunkFile(std::uint32_t fxId, std::int32_t fxVersion,
                                           int numParams, const std::string& name,
                                           const std::vector<std::uint8_t>& chunk);
std::vector<std::uint8_t> bankChunkFile(std::uint32_t fxId, std::int32_t fxVersion, int numPrograms,
                                        int currentProgram, const std::vector<std::uint8_t>& chunk);
std::vector<std::uint8_t> programParameterFile(std::uint32_t fxId, std::int32_t fxVersion,
                                               const std::string& name,
                                               const std::vector<float>& values);
std::vector<std::uint8_t> bankParameterFile(std::uint32_t fxId, std::int32_t fxVersion,
                                            int currentProgram,
                                            const std::vector<std::vector<float>>& programs,
                                            const std::vector<std::string>& names);

// Magnitude of the Hann-windowed spectrum of x at `frequency`.
double magnitudeAt(const std::vector<float>& x, std::size_t start, std::size_t length,
                   double frequency, int sampleRate);
// The frequency of the largest magnitude in [low, high], searched in `step` Hz steps.
double peakFrequency(const std::vector<float>& x, std::size_t start, std::size_t length, double low,
                     double high, double step, int sampleRate);

double rms(const std::vector<float>& x, std::size_t start, std::size_t length);

bool programOnPath(const std::string& name);

// A PNG file's pixels, 8-bit RGB row by row; empty when it cannot be read.
struct Picture {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    const std::uint8_t* at(int x, int y) const {
        return rgb.data() + (static_cast<std::size_t>(y) * width + x) * 3;
    }
};
Picture readPng(const std::string& path);

}  // namespace korvelin::testing
