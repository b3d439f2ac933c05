#include "host/render/options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace korvelin::render {

namespace {

constexpr int kMaxSampleRate = 768000;
constexpr int kMaxBlockSize = 65536;
constexpr double kMaxSeconds = 24 * 3600.0;

// Numbers are read the same whatever the locale says.
bool toDouble(const std::string& text, double* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    if (begin != end && *begin == '+') ++begin;
    const auto [next, failure] = std::from_chars(begin, end, *value);
    return failure == std::errc() && next == end && begin != end && std::isfinite(*value);
}

bool toInt(const std::string& text, int* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const auto [next, failure] = std::from_chars(begin, end, *value);
    return failure == std::errc() && next == end && begin != end;
}

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

bool parseNote(const std::string& text, NoteOption* note, std::string* error) {
    const std::vector<std::string> parts = split(text, ',');
    *error = "--note needs NOTE,START,LENGTH[,VELOCITY[,CHANNEL]] (got \"" + text + "\")";
    if (parts.size() < 3 || parts.size() > 5) return false;
    if (!parseNoteName(parts[0], &note->note)) {
        *error = "--note: \"" + parts[0] + "\" is not a note (0 to 127, or a name like C4 or F#2)";
        return false;
    }
    if (!toDouble(parts[1], &note->start) || note->start < 0 || note->start > kMaxSeconds) {
        *error = "--note: the start must be seconds from 0 (got \"" + parts[1] + "\")";
        return false;
    }
    if (!toDouble(parts[2], &note->length) || !(note->length > 0) || note->length > kMaxSeconds) {
        *error = "--note: the length must be seconds above 0 (got \"" + parts[2] + "\")";
        return false;
    }
    if (parts.size() > 3 &&
        (!toInt(parts[3], &note->velocity) || note->velocity < 1 || note->velocity > 127)) {
        *error = "--note: the velocity must be 1 to 127 (got \"" + parts[3] + "\")";
        return false;
    }
    if (parts.size() > 4 &&
        (!toInt(parts[4], &note->channel) || note->channel < 1 || note->channel > 16)) {
        *error = "--note: the channel must be 1 to 16 (got \"" + parts[4] + "\")";
        return false;
    }
    return true;
}

std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

bool parseParameter(const std::string& text, ParameterOption* parameter, std::string* error) {
    // The value follows the last '=', so that a name may hold one.
    const std::size_t equals = text.find_last_of('=');
    double value = 0.0;
    if (equals == std::string::npos || !toDouble(trimmed(text.substr(equals + 1)), &value)) {
        *error = "--param needs INDEX=VALUE or NAME=VALUE with a number (got \"" + text + "\")";
        return false;
    }
    const std::string key = trimmed(text.substr(0, equals));
    if (key.empty()) {
        *error = "--param needs a parameter index or name before '=' (got \"" + text + "\")";
        return false;
    }
    parameter->value = static_cast<float>(value);
    if (toInt(key, &parameter->index)) {
        if (parameter->index < 0) {
            *error = "--param: parameter indices start at 0 (got " + key + ")";
            return false;
        }
        parameter->name.clear();
    } else {
        parameter->index = -1;
        parameter->name = key;
    }
    return true;
}

bool parseChannelMap(const std::string& text, std::vector<int>* map, std::string* error) {
    map->clear();
    for (const std::string& part : split(text, ',')) {
        int channel = 0;
        if (!toInt(trimmed(part), &channel) || channel < 0) {
            *error =
                "--map needs input channel numbers from 1 (0 for silence), one per plug-in "
                "input, separated by commas (got \"" +
                text + "\")";
            return false;
        }
        map->push_back(channel);
    }
    return true;
}

bool endsWith(const std::string& text, const char* suffix) {
    const std::size_t n = std::strlen(suffix);
    if (text.size() < n) return false;
    for (std::size_t i = 0; i < n; ++i) {
        const char c = text[text.size() - n + i];
        if ((c | 0x20) != (suffix[i] | 0x20)) return false;
    }
    return true;
}

}  // namespace

bool parseNoteName(const std::string& text, int* note) {
    if (toInt(text, note)) return *note >= 0 && *note <= 127;
    static const int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.empty()) return false;
    const char letter = static_cast<char>(text[0] & ~0x20);
    if (letter < 'A' || letter > 'G') return false;
    int value = kPitchClass[letter - 'A'];
    std::size_t at = 1;
    if (at < text.size() && text[at] == '#') {
        ++value;
        ++at;
    } else if (at < text.size() && text[at] == 'b') {
        --value;
        ++at;
    }
    int octave = 0;
    if (!toInt(text.substr(at), &octave)) return false;
    const int number = 12 * (octave + 1) + value;
    if (number < 0 || number > 127) return false;
    *note = number;
    return true;
}

ParseResult parseOptions(int argc, char** argv, RenderOptions* options, std::string* error) {
    *options = RenderOptions{};
    bool formatGiven = false;
    std::vector<std::string> positional;

    for (int i = 1; i < argc; ++i) {
        const std::string argument = argv[i];
        // Options with a value take it from the next argument or after '='.
        std::string name = argument;
        std::string value;
        bool hasValue = false;
        if (argument.rfind("--", 0) == 0) {
            const std::size_t equals = argument.find('=');
            if (equals != std::string::npos) {
                name = argument.substr(0, equals);
                value = argument.substr(equals + 1);
                hasValue = true;
            }
        }
        auto takeValue = [&]() -> bool {
            if (hasValue) return true;
            if (i + 1 >= argc) {
                *error = name + " needs a value";
                return false;
            }
            value = argv[++i];
            return true;
        };
        auto flagOnly = [&]() -> bool {
            if (!hasValue) return true;
            *error = name + " takes no value";
            return false;
        };

        if (name == "-h" || name == "--help") {
            return ParseResult::kHelp;
        } else if (name == "--info") {
            if (!flagOnly()) return ParseResult::kError;
            options->info = true;
        } else if (name == "-q" || name == "--quiet") {
            if (!flagOnly()) return ParseResult::kError;
            options->quiet = true;
        } else if (name == "-i" || name == "--input") {
            if (!takeValue()) return ParseResult::kError;
            options->inputPath = value;
        } else if (name == "-o" || name == "--output") {
            if (!takeValue()) return ParseResult::kError;
            options->outputPath = value;
        } else if (name == "--excitation") {
            if (!takeValue()) return ParseResult::kError;
            for (const std::string& kind : split(value, ',')) {
                if (kind != "bursts" && kind != "clicks" && kind != "noise") {
                    *error =
                        "--excitation takes bursts, clicks and noise, joined by commas (got \"" +
                        value + "\")";
                    return ParseResult::kError;
                }
                options->excitation.push_back(kind);
            }
        } else if (name == "--length") {
            if (!takeValue()) return ParseResult::kError;
            if (!toDouble(value, &options->lengthSeconds) || !(options->lengthSeconds > 0) ||
                options->lengthSeconds > kMaxSeconds) {
                *error = "--length needs seconds above 0 (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--channels") {
            if (!takeValue()) return ParseResult::kError;
            if (!toInt(value, &options->channels) || options->channels < 1 ||
                options->channels > 64) {
                *error = "--channels needs a count from 1 to 64 (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--map") {
            if (!takeValue() || !parseChannelMap(value, &options->channelMap, error)) {
                return ParseResult::kError;
            }
        } else if (name == "--midi") {
            if (!takeValue()) return ParseResult::kError;
            options->midiPath = value;
        } else if (name == "--note") {
            NoteOption note;
            if (!takeValue() || !parseNote(value, &note, error)) return ParseResult::kError;
            options->notes.push_back(note);
        } else if (name == "--program") {
            if (!takeValue()) return ParseResult::kError;
            if (!toInt(value, &options->program) || options->program < 0) {
                *error = "--program needs a program number from 0 (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--param") {
            ParameterOption parameter;
            if (!takeValue() || !parseParameter(value, &parameter, error)) {
                return ParseResult::kError;
            }
            options->parameters.push_back(parameter);
        } else if (name == "--load-preset") {
            if (!takeValue()) return ParseResult::kError;
            options->loadPresets.push_back(value);
        } else if (name == "--save-preset") {
            if (!takeValue()) return ParseResult::kError;
            if (!endsWith(value, ".fxp") && !endsWith(value, ".fxb")) {
                *error =
                    "--save-preset needs a name ending in .fxp (the program) or .fxb (the "
                    "bank) (got \"" +
                    value + "\")";
                return ParseResult::kError;
            }
            options->savePreset = value;
        } else if (name == "--rate") {
            if (!takeValue()) return ParseResult::kError;
            if (!toInt(value, &options->sampleRate) || options->sampleRate < 1 ||
                options->sampleRate > kMaxSampleRate) {
                *error =
                    "--rate needs a sample rate in Hz from 1 to 768000 (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--block") {
            if (!takeValue()) return ParseResult::kError;
            if (!toInt(value, &options->blockSize) || options->blockSize < 1 ||
                options->blockSize > kMaxBlockSize) {
                *error =
                    "--block needs a block size from 1 to 65536 frames (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--tail") {
            if (!takeValue()) return ParseResult::kError;
            if (!toDouble(value, &options->tailSeconds) || options->tailSeconds < 0 ||
                options->tailSeconds > kMaxSeconds) {
                *error = "--tail needs seconds from 0 (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--format") {
            if (!takeValue()) return ParseResult::kError;
            if (!fileFormatFromName(value, &options->fileFormat)) {
                *error = "--format takes wav, aiff or flac (got \"" + value + "\")";
                return ParseResult::kError;
            }
            formatGiven = true;
        } else if (name == "--bits") {
            if (!takeValue()) return ParseResult::kError;
            if (!sampleFormatFromName(value, &options->sampleFormat)) {
                *error = "--bits takes 16, 24, 32 or float (got \"" + value + "\")";
                return ParseResult::kError;
            }
        } else if (name == "--spectrogram") {
            if (!takeValue()) return ParseResult::kError;
            options->spectrogramPath = value;
        } else if (name == "--waveform") {
            if (!takeValue()) return ParseResult::kError;
            options->waveformPath = value;
        } else if (argument.size() > 1 && argument[0] == '-') {
            *error = "unknown option " + argument + " (see --help)";
            return ParseResult::kError;
        } else {
            positional.push_back(argument);
        }
    }

    if (positional.empty()) {
        *error = "no plug-in given (see --help)";
        return ParseResult::kError;
    }
    if (positional.size() > 1) {
        *error = "one plug-in only; unexpected \"" + positional[1] + "\" (input files go after -i)";
        return ParseResult::kError;
    }
    options->pluginPath = positional.front();
    if (options->info) return ParseResult::kRun;

    if (options->outputPath.empty()) {
        *error = "no output file given (-o FILE)";
        return ParseResult::kError;
    }
    if (!formatGiven && !fileFormatFromPath(options->outputPath, &options->fileFormat)) {
        *error = "cannot tell the output format from \"" + options->outputPath +
                 "\": name it .wav, .aiff or .flac, or give --format";
        return ParseResult::kError;
    }
    if (!formatSupports(options->fileFormat, options->sampleFormat)) {
        *error = "FLAC holds 16 or 24 bits, not " +
                 describe(options->fileFormat, options->sampleFormat).substr(6);
        return ParseResult::kError;
    }
    if (!options->inputPath.empty() && !options->excitation.empty()) {
        *error = "give either an input file (-i) or --excitation, not both";
        return ParseResult::kError;
    }
    if (!options->inputPath.empty() && options->lengthSeconds > 0) {
        *error = "--length applies to generated or silent input; an input file has its own length";
        return ParseResult::kError;
    }
    if (!options->inputPath.empty() && options->channels > 0) {
        *error = "--channels applies to generated input; use --map to route an input file";
        return ParseResult::kError;
    }
    if (!options->excitation.empty() && options->lengthSeconds <= 0) {
        *error = "--excitation needs --length SECONDS";
        return ParseResult::kError;
    }
    if (options->inputPath.empty() && options->excitation.empty() && options->lengthSeconds <= 0 &&
        options->midiPath.empty() && options->notes.empty()) {
        *error = "nothing to render: give an input file (-i), --excitation, --length or MIDI";
        return ParseResult::kError;
    }
    const std::vector<std::string> outputs = {options->outputPath, options->spectrogramPath,
                                              options->waveformPath, options->savePreset};
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            if (!outputs[a].empty() && outputs[a] == outputs[b]) {
                *error = "\"" + outputs[a] + "\" is named for two outputs";
                return ParseResult::kError;
            }
        }
    }
    if (!options->inputPath.empty() && options->inputPath == options->outputPath) {
        *error = "the output would replace the input file";
        return ParseResult::kError;
    }
    return ParseResult::kRun;
}

void printUsage(std::FILE* out) {
    std::fputs(
        "usage: vst-render PLUGIN.so [options] -o OUTPUT\n"
        "       vst-render PLUGIN.so --info [program, preset and parameter options]\n"
        "\n"
        "Renders audio through a VST 2 plug-in.\n"
        "\n"
        "input (one of; with none, the plug-in gets silence):\n"
        "  -i, --input FILE        WAV, AIFF, FLAC or any file libsndfile reads; its sample\n"
        "                          rate is the render's\n"
        "  --excitation KINDS      a generated signal: bursts, clicks, noise, joined by commas\n"
        "  --length SECONDS        length of generated or silent input\n"
        "  --channels N            channels of generated input (default: the plug-in's inputs)\n"
        "  --map LIST              input channel (from 1, 0 for silence) for each plug-in input,\n"
        "                          e.g. 1,1 feeds a mono file to both inputs of a stereo plug-in\n"
        "                          (default: channel i to input i; a mono file feeds every input)\n"
        "MIDI:\n"
        "  --midi FILE             a Standard MIDI File (format 0 or 1); its tempo map is "
        "honoured\n"
        "  --note N,START,LEN[,VEL[,CH]]\n"
        "                          a note (number or name, C4 = 60) at START seconds for LEN\n"
        "                          seconds, velocity 1-127 (100), channel 1-16 (1); repeatable\n"
        "plug-in state, applied in this order: banks, --program, programs, --param\n"
        "  --load-preset FILE      load a .fxb bank (it selects its current program) or a .fxp\n"
        "                          program (into the current program); repeatable\n"
        "  --program N             select program N (from 0)\n"
        "  --param I=V, --param NAME=V\n"
        "                          set parameter I (from 0), or the one named NAME, to V\n"
        "                          (normally 0 to 1); repeatable\n"
        "  --save-preset FILE      after the render, save the program (.fxp) or bank (.fxb)\n"
        "processing:\n"
        "  --rate HZ               sample rate without an input file (default 44100)\n"
        "  --block N               frames per process call (default 512)\n"
        "  --tail SECONDS          render on after the input ends (default 0)\n"
        "output:\n"
        "  -o, --output FILE       .wav, .aiff or .flac\n"
        "  --format wav|aiff|flac  the output format, whatever the name says\n"
        "  --bits 16|24|32|float   sample format (default 24)\n"
        "  --spectrogram FILE.png  a spectrogram of the output (drawn by sox)\n"
        "  --waveform FILE.png     the output's waveform (drawn by gnuplot)\n"
        "other:\n"
        "  --info                  print the plug-in's identity, parameters and programs\n"
        "  -q, --quiet             print nothing but errors (no progress bar, no summary)\n"
        "  -h, --help              this text\n"
        "\n"
        "Files appear under their names only when complete. Exit status: 0 done, 1 other\n"
        "failure, 2 command line, 3 plug-in, 4 input audio, 5 MIDI file, 6 preset file,\n"
        "7 parameter or program, 8 output file.\n",
        out);
}

}  // namespace korvelin::render
