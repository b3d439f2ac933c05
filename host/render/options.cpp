/*
 * One table, kOptions, drives the command line: parseOptions builds the getopt_long tables from
 * it, finds the row for each option that getopt_long returns, and runs that row's apply function,
 * which writes into the caller's RenderOptions through a ParseState. Once the arguments run out,
 * checkTogether judges the options as a whole and fills in what follows from them: the plug-in
 * path, a single input's path and the output format. usageText and optionsMarkdown print the same
 * rows, so the help follows the parser. The first problem ends the parse with one message and
 * kError.
 */
#include "host/render/options.h"

#include <getopt.h>
#include <sndfile.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <set>

#include "host/render/pitch_picture.h"
#include "host/render/transport.h"

namespace korvelin::render {

namespace {

// The --block message spells this limit out as text, so the two must change together.
constexpr int kMaxBlockSize = 65536;

// Numbers are read the same whatever the locale says.
bool toDouble(const std::string& text, double* value) {
    // The whole text has to be a number: "1.5" passes, while "1.5s", "" and a number too large for
    // a double fail.
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    // from_chars takes a leading '-' but no '+', so the plus is stepped over here.
    if (begin != end && *begin == '+') ++begin;
    const auto [next, failure] = std::from_chars(begin, end, *value);
    // from_chars also reads "inf" and "nan". isfinite turns them away, which the range checks of
    // the callers rely on: every comparison with a NaN is false, so a test such as `*seconds < 0`
    // would let one through.
    return failure == std::errc() && next == end && begin != end && std::isfinite(*value);
}

bool toInt(const std::string& text, int* value) {
    const char* begin = text.c_str();
    const char* end = begin + text.size();
    const auto [next, failure] = std::from_chars(begin, end, *value);
    return failure == std::errc() && next == end && begin != end;
}

// Gives one part more than there are separators, empty parts included: "1,,2" gives "1", "" and
// "2", and an empty text gives one empty part. The callers therefore see a doubled or trailing
// comma as an empty item and can refuse it.
std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> parts;
    std::size_t start = 0;
    while (true) {
        const std::size_t at = text.find(separator, start);
        // For the last part `at` is npos, and npos - start is still larger than what is left, so
        // substr takes everything to the end.
        parts.push_back(text.substr(start, at - start));
        if (at == std::string::npos) return parts;
        start = at + 1;
    }
}

// Reads "C4,0.5,2,90" as note 60 from 0.5 s for 2 s at velocity 90. The general message is put in
// *error before the count is checked and stays there on success, so callers go by the result and
// not by whether *error is empty.
bool parseNote(const std::string& text, NoteOption* note, std::string* error) {
    const std::vector<std::string> parts = split(text, ',');
    *error = "--note needs NOTE,START,LENGTH[,VELOCITY[,CHANNEL]] (got \"" + text + "\")";
    // With fewer than three parts the lines below would index past the end of the vector.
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
    // A velocity or channel that is left out keeps the value the caller's NoteOption came with.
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

// Strips spaces and tabs at both ends; a text of nothing else becomes empty, which parseParameter
// reports as a missing key.
std::string trimmed(const std::string& text) {
    const std::size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "";
    const std::size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// Splits "Mix=Wet=0.5" into the name "Mix=Wet" and the value 0.5. The result identifies the
// parameter in one of two ways: an index from 0 with an empty name, or index -1 with a name.
// Whether the value lies in 0 to 1 is not judged here.
bool parseParameter(const std::string& text, ParameterOption* parameter, std::string* error) {
    // The value follows the last '=', so that a name may hold one.
    const std::size_t equals = text.find_last_of('=');
    double value = 0.0;
    // The npos test has to come first: npos + 1 wraps to 0, so a text without '=' such as "0.5"
    // would otherwise be read as a value with no key.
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
    // A key that is a number as a whole is an index, so a parameter whose name is just "3" cannot
    // be reached by that name.
    if (toInt(key, &parameter->index)) {
        // Negative indices are refused because -1 marks a parameter given by name.
        if (parameter->index < 0) {
            *error = "--param: parameter indices start at 0 (got " + key + ")";
            return false;
        }
        parameter->name.clear();
    } else {
        // Needed even though toInt failed: for a key such as "3 Band" it has already stored 3 in
        // the index.
        parameter->index = -1;
        parameter->name = key;
    }
    return true;
}

// Turns "1,1" into {1, 1}: the position is the plug-in input, the number the input channel that
// feeds it, with 0 for silence. No upper limit is applied to the numbers here.
bool parseChannelMap(const std::string& text, std::vector<int>* map, std::string* error) {
    // Clearing first makes a second --map replace the earlier one, where appending would join the
    // two lists.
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
        // Setting bit 0x20 folds ASCII capitals onto small letters, so ".PNG" matches ".png"; the
        // dot has that bit already and stays itself.
        if ((c | 0x20) != (suffix[i] | 0x20)) return false;
    }
    return true;
}

}  // namespace

// Accepts a plain number, or a letter in either case, an optional '#' or 'b', and an octave in
// which C4 is 60.
bool parseNoteName(const std::string& text, int* note) {
    // A text that is a number is settled here: "60" is accepted, and "128" is refused without
    // being tried as a name.
    if (toInt(text, note)) return *note >= 0 && *note <= 127;
    static const int kPitchClass[] = {9, 11, 0, 2, 4, 5, 7};  // A B C D E F G
    if (text.empty()) return false;
    // Clearing bit 0x20 makes a small letter a capital. Only the first character is folded, so a
    // flat must be a small 'b' while the note B may be written either way: "bb3" is B flat.
    const char letter = static_cast<char>(text[0] & ~0x20);
    if (letter < 'A' || letter > 'G') return false;
    // The table starts at A but the semitones count from C, because octave numbers change at C and
    // not at A.
    int value = kPitchClass[letter - 'A'];
    std::size_t at = 1;
    if (at < text.size() && text[at] == '#') {
        // The value may leave 0 to 11 here and is not wrapped, which carries it into the next
        // octave as it should: "B#4" gives 12 * 5 + 12 = 72, the same as C5, and "Cb4" gives 12 *
        // 5 - 1 = 59.
        ++value;
        ++at;
    } else if (at < text.size() && text[at] == 'b') {
        --value;
        ++at;
    }
    int octave = 0;
    // The octave is required and may be negative. A bare "C" fails since toInt refuses an empty
    // text, and so does a second accidental as in "C##4".
    if (!toInt(text.substr(at), &octave)) return false;
    // The + 1 puts octave -1 at the bottom: "C-1" is 0, "C4" is 12 * 5 + 0 = 60 and "G9" is 12 *
    // 10 + 7 = 127. "G#9" would be 128 and is refused below.
    const int number = 12 * (octave + 1) + value;
    if (number < 0 || number > 127) return false;
    *note = number;
    return true;
}

namespace {

// What the parser carries from one argument to the next.
struct ParseState {
    ParseState(RenderOptions& o, std::string& e) : options(o), error(e) {}
    // Both references point at parseOptions's own output arguments, so an apply function writes
    // straight into the caller's objects, and they may be partly filled when the parse fails.
    RenderOptions& options;
    std::string& error;
    ParseResult result = ParseResult::kRun;
    // Names that do not belong to -i. checkTogether wants exactly one, the plug-in, or none with
    // --scan.
    std::vector<std::string> positional;
    bool inputList = false;  // names that follow -i are more input files
    // Long names, without dashes, of the options seen so far, even when the short form was typed:
    // -o is recorded as "output". It catches repeats of `once` rows and tells checkTogether that
    // an option was given when its value alone cannot.
    std::set<std::string> given;
};

using Apply = bool (*)(const std::string& value, ParseState& state);

// One row per option: the parser, the usage text and the README read this
// table alone. `help` lines are joined by '\n'; a row with no names is a
// heading that starts a group.
struct OptionRow {
    // Besides being what the user types, this is the key under which the option is stored in
    // `given`. checkTogether looks for "scan", "json", "quiet", "max-tail" and "frequency-range",
    // and parseOptions for "input", so renaming one of those rows means changing the name there
    // too.
    const char* longName;
    char shortName;     // 0: none
    const char* value;  // the value's name in the usage; nullptr: takes none
    bool once;          // naming it twice is an error, since one file would be dropped
    const char* help;
    Apply apply;
};

// `zero` says whether 0 itself is allowed: a tail may be 0 seconds long, a generated signal may
// not. The number is stored before its range is checked, so a caller must stop on false.
bool setSeconds(const std::string& value, double* seconds, const char* name, bool zero,
                std::string& error) {
    if (!toDouble(value, seconds) || *seconds < 0 || (!zero && *seconds == 0) ||
        *seconds > kMaxSeconds) {
        error = std::string(name) + " needs seconds " + (zero ? "from 0" : "above 0") + " (got \"" +
                value + "\")";
        return false;
    }
    return true;
}

// Accepts .png in any case and stores the path only when it passes.
bool setPicture(const std::string& value, std::string* path, const char* name, std::string& error) {
    if (!endsWith(value, ".png")) {
        error = std::string(name) + " draws a PNG picture: name it .png (got \"" + value + "\")";
        return false;
    }
    *path = value;
    return true;
}

// clang-format off
const OptionRow kOptions[] = {
    {nullptr, 0, nullptr, false, "input (one of; with none, the plug-in gets silence)", nullptr},
    {"input", 'i', "FILE...", false,
     "WAV, AIFF, FLAC or any file libsndfile reads, \"-\" for a WAV\n"
     "on standard input; its sample rate is the render's. Several\n"
     "files (the names after -i, or -i again) make a batch",
     [](const std::string& v, ParseState& s) {
         // Appends, so repeated -i options add up to one list.
         s.options.inputPaths.push_back(v);
         // Lets parseOptions's positional() treat the bare names that follow as further inputs.
         s.inputList = true;
         return true;
     }},
    {"excitation", 0, "KINDS", false,
     "a generated signal: bursts, clicks, noise, joined by commas",
     [](const std::string& v, ParseState& s) {
         // An empty item, as in "bursts,", matches none of the kinds and is refused. A second
         // --excitation adds to the kinds of the first.
         for (const std::string& kind : split(v, ',')) {
             if (kind != "bursts" && kind != "clicks" && kind != "noise") {
                 s.error = "--excitation takes bursts, clicks and noise, joined by commas (got \"" +
                           v + "\")";
                 return false;
             }
             s.options.excitation.push_back(kind);
         }
         return true;
     }},
    {"length", 0, "SECONDS", false, "length of generated or silent input",
     [](const std::string& v, ParseState& s) {
         return setSeconds(v, &s.options.lengthSeconds, "--length", false, s.error);
     }},
    {"allow-long", 0, nullptr, false,
     "let an input file (audio, or MIDI to its last event) last up\n"
     "to 24 hours; without it a file over an hour is refused",
     [](const std::string&, ParseState& s) {
         s.options.allowLong = true;
         return true;
     }},
    {"channels", 0, "N", false, "channels of generated input (default: the plug-in's inputs)",
     [](const std::string& v, ParseState& s) {
         if (!toInt(v, &s.options.channels) || s.options.channels < 1 || s.options.channels > 64) {
             s.error = "--channels needs a count from 1 to 64 (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"map", 0, "LIST", false,
     "input channel (from 1, 0 for silence) for each plug-in input,\n"
     "e.g. 1,1 feeds a mono file to both inputs of a stereo plug-in\n"
     "(default: channel i to input i; a mono file feeds every input)",
     [](const std::string& v, ParseState& s) {
         return parseChannelMap(v, &s.options.channelMap, &s.error);
     }},

    {nullptr, 0, nullptr, false, "MIDI", nullptr},
    {"midi", 0, "FILE", true, "a Standard MIDI File (format 0 or 1); its tempo map is honoured",
     [](const std::string& v, ParseState& s) {
         s.options.midiPath = v;
         return true;
     }},
    {"note", 0, "N,START,LEN[,VEL[,CH]]", false,
     "a note (number or name, C4 = 60) at START seconds for LEN\n"
     "seconds, velocity 1-127 (100), channel 1-16 (1); repeatable",
     [](const std::string& v, ParseState& s) {
         NoteOption note;
         // A fresh NoteOption for each --note keeps one note's velocity and channel from leaking
         // into the next.
         if (!parseNote(v, &note, &s.error)) return false;
         s.options.notes.push_back(note);
         return true;
     }},
    {"tempo", 0, "BPM", false,
     "the tempo the plug-in's transport reports without a MIDI\n"
     "file's tempo map (default 120)",
     [](const std::string& v, ParseState& s) {
         if (!toDouble(v, &s.options.tempo) || s.options.tempo < 1 || s.options.tempo > 1000) {
             s.error = "--tempo needs quarter notes a minute from 1 to 1000 (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"meter", 0, "N/D", false,
     "the time signature the transport reports until the MIDI\n"
     "file sets one (default 4/4)",
     [](const std::string& v, ParseState& s) {
         if (!parseMeter(v, &s.options.meterNumerator, &s.options.meterDenominator)) {
             s.error = "--meter needs a time signature such as 3/4 or 7/8 (got \"" + v + "\")";
             return false;
         }
         return true;
     }},

    {nullptr, 0, nullptr, false,
     "plug-in state, applied in this order: banks, --program, programs, --param", nullptr},
    {"load-preset", 0, "FILE", false,
     "load a .fxb bank (it selects its current program) or a .fxp\n"
     "program (into the current program); repeatable",
     [](const std::string& v, ParseState& s) {
         // Kept in command-line order; files are not opened while options are parsed.
         s.options.loadPresets.push_back(v);
         return true;
     }},
    {"program", 0, "N", false, "select program N (from 0)",
     [](const std::string& v, ParseState& s) {
         if (!toInt(v, &s.options.program) || s.options.program < 0) {
             s.error = "--program needs a program number from 0 (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"param", 0, "I=V", false,
     "set parameter I (from 0), or the one named NAME (NAME=V),\n"
     "to V, from 0 to 1; repeatable",
     [](const std::string& v, ParseState& s) {
         ParameterOption parameter;
         if (!parseParameter(v, &parameter, &s.error)) return false;
         s.options.parameters.push_back(parameter);
         return true;
     }},
    {"unchecked-params", 0, nullptr, false,
     "let --param values outside 0 to 1 through, to see how a\n"
     "plug-in copes with them",
     [](const std::string&, ParseState& s) {
         s.options.uncheckedParameters = true;
         return true;
     }},
    {"save-preset", 0, "FILE", true, "after the render, save the program (.fxp) or bank (.fxb)",
     [](const std::string& v, ParseState& s) {
         if (!endsWith(v, ".fxp") && !endsWith(v, ".fxb")) {
             s.error = "--save-preset needs a name ending in .fxp (the program) or .fxb (the "
                       "bank) (got \"" + v + "\")";
             return false;
         }
         s.options.savePreset = v;
         return true;
     }},

    {nullptr, 0, nullptr, false, "processing", nullptr},
    {"rate", 0, "HZ", false,
     "the render's sample rate; an input file at another rate is\n"
     "converted to it (default: the input's, else 44100)",
     [](const std::string& v, ParseState& s) {
         // The message spells the upper limit out as 768000, as --out-rate's does, and tickToFrame
         // is specified for rates up to that same number.
         if (!toInt(v, &s.options.sampleRate) || s.options.sampleRate < 1 ||
             s.options.sampleRate > kMaxSampleRate) {
             s.error = "--rate needs a sample rate in Hz from 1 to 768000 (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"out-rate", 0, "HZ", false,
     "the output file's sample rate, converted from the render's\n"
     "(default: the render's)",
     [](const std::string& v, ParseState& s) {
         if (!toInt(v, &s.options.outputRate) || s.options.outputRate < 1 ||
             s.options.outputRate > kMaxSampleRate) {
             s.error = "--out-rate needs a sample rate in Hz from 1 to 768000 (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"block", 0, "N", false, "frames per process call (default 512)",
     [](const std::string& v, ParseState& s) {
         if (!toInt(v, &s.options.blockSize) || s.options.blockSize < 1 ||
             s.options.blockSize > kMaxBlockSize) {
             s.error = "--block needs a block size from 1 to 65536 frames (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"tail", 0, "auto|SECONDS", false,
     "after the input and the MIDI end: auto (the default) renders on\n"
     "until the output stays below -90 dBFS for half a second and ends\n"
     "it at its last sound; SECONDS renders exactly that much more",
     [](const std::string& v, ParseState& s) {
         // The last --tail wins, in either direction: "--tail 2" turns the automatic tail off and
         // a later "--tail auto" turns it back on. For "auto" the || stops before setSeconds,
         // which would refuse the word as a number.
         s.options.tailAuto = v == "auto";
         return s.options.tailAuto ||
                setSeconds(v, &s.options.tailSeconds, "--tail", true, s.error);
     }},
    {"max-tail", 0, "SECONDS", false, "the longest automatic tail (default 30)",
     [](const std::string& v, ParseState& s) {
         return setSeconds(v, &s.options.maxTailSeconds, "--max-tail", true, s.error);
     }},

    {nullptr, 0, nullptr, false, "output", nullptr},
    {"output", 'o', "FILE", true, ".wav, .aiff or .flac; \"-\" writes a WAV to standard output",
     [](const std::string& v, ParseState& s) {
         s.options.outputPath = v;
         return true;
     }},
    {"out-dir", 0, "FOLDER", true,
     "where a batch goes (made when missing): each input's name,\n"
     "with the output format's extension (that of --format, else\n"
     "the input's own)",
     [](const std::string& v, ParseState& s) {
         s.options.outputDir = v;
         return true;
     }},
    {"format", 0, "wav|aiff|flac", false, "the output format, whatever the name says",
     [](const std::string& v, ParseState& s) {
         if (!fileFormatFromName(v, &s.options.fileFormat)) {
             s.error = "--format takes wav, aiff or flac (got \"" + v + "\")";
             return false;
         }
         // Tells checkTogether to leave the format alone; without this flag it would be worked out
         // again from the file name.
         s.options.formatGiven = true;
         return true;
     }},
    {"bits", 0, "16|24|32|float", false,
     "sample format (default 24); 16-bit samples are dithered\n"
     "(TPDF, one step peak) and rounded",
     [](const std::string& v, ParseState& s) {
         if (!sampleFormatFromName(v, &s.options.sampleFormat)) {
             s.error = "--bits takes 16, 24, 32 or float (got \"" + v + "\")";
             return false;
         }
         return true;
     }},
    {"no-dither", 0, nullptr, false, "16-bit samples are rounded with no dither",
     [](const std::string&, ParseState& s) {
         s.options.dither = false;
         return true;
     }},
    {"spectrogram", 0, "FILE.png", true, "a spectrogram of the output (drawn by sox)",
     [](const std::string& v, ParseState& s) {
         return setPicture(v, &s.options.spectrogramPath, "--spectrogram", s.error);
     }},
    {"waveform", 0, "FILE.png", true,
     "the waveform of what was written, clipped stretches in red\n"
     "(drawn by gnuplot)",
     [](const std::string& v, ParseState& s) {
         return setPicture(v, &s.options.waveformPath, "--waveform", s.error);
     }},
    {"log-spectrogram", 0, "FILE.png", true,
     "a spectrogram of the output on a log frequency axis with\n"
     "note names, channels averaged (FFTW, drawn by gnuplot)",
     [](const std::string& v, ParseState& s) {
         return setPicture(v, &s.options.logSpectrogramPath, "--log-spectrogram", s.error);
     }},
    {"frequency-range", 0, "LOW:HIGH", false,
     "the log spectrogram's range in Hz (default 20:20000)",
     [](const std::string& v, ParseState& s) {
         // Read into a local range first, so the two limits are stored together and only after the
         // pair has been accepted.
         FrequencyRange range;
         if (!parseFrequencyRange(v, &range)) {
             s.error = "--frequency-range needs LOW:HIGH in Hz with 0 < LOW < HIGH (got \"" + v +
                       "\")";
             return false;
         }
         s.options.frequencyLow = range.low;
         s.options.frequencyHigh = range.high;
         return true;
     }},

    {nullptr, 0, nullptr, false, "other", nullptr},
    {"info", 0, nullptr, false, "print the plug-in's identity, parameters and programs",
     [](const std::string&, ParseState& s) {
         s.options.info = true;
         return true;
     }},
    {"scan", 0, "FOLDER", true,
     "list the VST 2 plug-ins in FOLDER and its subfolders, each\n"
     "probed in a process of its own, so one that crashes is named\n"
     "and the scan goes on; no PLUGIN is given",
     [](const std::string& v, ParseState& s) {
         s.options.scanFolder = v;
         return true;
     }},
    {"json", 0, nullptr, false,
     "one JSON document on standard output (standard error when\n"
     "the audio goes there) in place of the text: every render's\n"
     "summary (a batch's all in one), or --info, or --scan; -q\n"
     "leaves it on",
     [](const std::string&, ParseState& s) {
         s.options.json = true;
         return true;
     }},
    {"quiet", 'q', nullptr, false,
     "no progress bar and no summary (warnings and errors still show)",
     [](const std::string&, ParseState& s) {
         s.options.quiet = true;
         return true;
     }},
    {"version", 0, nullptr, false, "the version of vst-render",
     [](const std::string&, ParseState& s) {
         // parseOptions looks at the result right after apply and returns it, so the rest of the
         // command line is not read.
         s.result = ParseResult::kVersion;
         return true;
     }},
    {"help", 'h', nullptr, false, "this text",
     [](const std::string&, ParseState& s) {
         s.result = ParseResult::kHelp;
         return true;
     }},
};
// clang-format on

constexpr int kLongOnly = 256;  // getopt_long values of rows without a short name

std::string displayName(const OptionRow& row) {
    return row.shortName != 0 ? std::string("-") + row.shortName : std::string("--") + row.longName;
}

// Maps a getopt_long value back to its row: the short letter if there is one, else kLongOnly plus
// the row's index. --excitation is row 2, counting the heading at row 0, so its value is 258.
// parseOptions must compute the value the same way. Starting at 256 keeps these clear of the
// letters and of 1, which getopt_long returns for a plain name. Null for a value no row has.
const OptionRow* rowOf(int value) {
    for (const OptionRow& row : kOptions) {
        if (row.longName == nullptr) continue;
        const int index = static_cast<int>(&row - kOptions);
        if (value == (row.shortName != 0 ? row.shortName : kLongOnly + index)) return &row;
    }
    return nullptr;
}

// The checks that need the whole command line.
bool checkTogether(ParseState& state) {
    RenderOptions& o = state.options;
    std::string& error = state.error;
    // --scan and --info are settled before the output checks, since neither writes an audio file.
    // With --scan the plug-in path is not set, and with --info neither the single input path nor
    // the output format is worked out.
    if (!o.scanFolder.empty()) {
        if (!state.positional.empty()) {
            error = "--scan lists the plug-ins in a folder; give no plug-in besides (got \"" +
                    state.positional.front() + "\")";
            return false;
        }
        // This lists what may go with --scan, so a newly added option is refused here until it is
        // named.
        for (const std::string& name : state.given) {
            if (name != "scan" && name != "json" && name != "quiet") {
                error = "--scan renders nothing, so --" + name + " does not go with it";
                return false;
            }
        }
        return true;
    }
    if (state.positional.empty()) {
        error = "no plug-in given (see --help)";
        // Covers "vst-render -i a.wav synth.so", where synth.so was taken as a second input and no
        // plug-in is left.
        if (o.inputPaths.size() > 1) {
            error += "; every name after -i is an input file, so give the plug-in first";
        }
        return false;
    }
    if (state.positional.size() > 1) {
        error = "one plug-in only; unexpected \"" + state.positional[1] +
                "\" (input files go after -i)";
        return false;
    }
    o.pluginPath = state.positional.front();
    if (o.info) {
        // This lists what may not go with --info, so a new option that writes a file has to be
        // added here, and to the list of single files and to `outputs` further down. The pairs
        // hold references to the options and copy no strings.
        const std::pair<const std::string&, const char*> outputs[] = {
            {o.outputPath, "-o"},
            {o.outputDir, "--out-dir"},
            {o.savePreset, "--save-preset"},
            {o.spectrogramPath, "--spectrogram"},
            {o.waveformPath, "--waveform"},
            {o.logSpectrogramPath, "--log-spectrogram"}};
        for (const auto& [path, name] : outputs) {
            if (!path.empty()) {
                error = std::string("--info renders nothing, so ") + name +
                        " would write nothing; give one or the other";
                return false;
            }
        }
        return true;
    }

    int fromStandardInput = 0;
    // Each comparison adds 1 or 0. A second "-" would find the stream already used up.
    for (const std::string& input : o.inputPaths) fromStandardInput += input == "-";
    if (fromStandardInput > 1) {
        error = "standard input (\"-\") can be read once only";
        return false;
    }
    // Giving --out-dir makes even a single input a batch, with the output named after the input.
    // Several inputs are a batch whether or not the folder was given, which the checks below then
    // insist on.
    const bool batch = o.inputPaths.size() > 1 || !o.outputDir.empty();
    if (batch) {
        if (!o.outputPath.empty()) {
            error = o.inputPaths.size() > 1
                        ? "several inputs make one output each: give --out-dir FOLDER, not -o"
                        : "give either -o FILE or --out-dir FOLDER, not both";
            return false;
        }
        if (o.outputDir.empty()) {
            error = "several inputs make one output each: give --out-dir FOLDER";
            return false;
        }
        if (o.inputPaths.empty()) {
            error = "--out-dir is for input files (-i FILE...); give -o for one output";
            return false;
        }
        if (fromStandardInput > 0) {
            error = "standard input has no name to name an output after: give -o";
            return false;
        }
        // Each of these would be written once per input under the same name, every render
        // replacing the last one's file.
        const std::pair<const std::string&, const char*> single[] = {
            {o.savePreset, "--save-preset"},
            {o.spectrogramPath, "--spectrogram"},
            {o.waveformPath, "--waveform"},
            {o.logSpectrogramPath, "--log-spectrogram"}};
        for (const auto& [path, name] : single) {
            if (!path.empty()) {
                error = std::string(name) + " names one file, which a batch cannot share";
                return false;
            }
        }
    } else if (o.outputPath.empty()) {
        error = "no output file given (-o FILE)";
        return false;
    }
    // Outside a batch there is at most one input, and it is copied to inputPath; in a batch the
    // names stay in inputPaths alone.
    if (o.inputPaths.size() == 1 && !batch) o.inputPath = o.inputPaths.front();

    // The formats of every output this call will write.
    std::vector<std::string> outputs;
    // Catches inputs from different folders with the same name: a/x.wav and b/x.wav with --out-dir
    // out both become out/x.wav.
    std::set<std::string> seen;
    // Outside a batch the loop runs once, over a single empty name that is not used, so one body
    // checks both cases. The list is a temporary that the range-based for keeps alive until the
    // loop ends.
    for (const std::string& input : batch ? o.inputPaths : std::vector<std::string>{""}) {
        FileFormat format = o.fileFormat;
        std::string path = o.outputPath;
        if (batch) {
            // Without --format each input keeps the format its name shows, and a name that shows
            // none gets WAV. A lone output is stricter: unless it is "-", a name without a known
            // format is an error.
            if (!o.formatGiven && !fileFormatFromPath(input, &format)) format = FileFormat::kWav;
            path = batchOutputPath(o.outputDir, input, format);
            if (!seen.insert(path).second) {
                error = "two inputs would both be written to \"" + path + "\"";
                return false;
            }
        } else if (!o.formatGiven && path != "-" && !fileFormatFromPath(path, &format)) {
            error = "cannot tell the output format from \"" + path +
                    "\": name it .wav, .aiff or .flac, or give --format";
            return false;
        } else if (!o.formatGiven && path == "-") {
            format = FileFormat::kWav;
        }
        // In a batch the format may differ from file to file, so it is not stored: fileFormat
        // keeps its earlier value and has to be read together with formatGiven.
        if (!batch) o.fileFormat = format;
        // The message says FLAC whatever the format is, so it fits only as long as FLAC is the one
        // format with unsupported sample formats. substr(6) cuts the start off describe()'s text
        // and throws if that text is shorter than six characters.
        if (!formatSupports(format, o.sampleFormat)) {
            error = "FLAC holds 16 or 24 bits, not " + describe(format, o.sampleFormat).substr(6);
            return false;
        }
        // Compared with every input, not just the current one, since one file's output can be
        // another's source: with in/a.aiff and in/a.wav, --out-dir in and --format wav, the first
        // would overwrite the second. "-" is exempt because it names standard input on one side
        // and standard output on the other.
        for (const std::string& other : o.inputPaths) {
            if (other == path && path != "-") {
                error = "the output would replace the input file " + other;
                return false;
            }
        }
        outputs.push_back(path);
    }

    const bool hasInput = !o.inputPaths.empty();
    if (hasInput && !o.excitation.empty()) {
        error = "give either an input file (-i) or --excitation, not both";
        return false;
    }
    if (hasInput && o.lengthSeconds > 0) {
        error = "--length applies to generated or silent input; an input file has its own length";
        return false;
    }
    if (hasInput && o.channels > 0) {
        error = "--channels applies to generated input; use --map to route an input file";
        return false;
    }
    if (!o.excitation.empty() && o.lengthSeconds <= 0) {
        error = "--excitation needs --length SECONDS";
        return false;
    }
    // A MIDI file or a single --note is enough to render, without audio input or a length.
    if (!hasInput && o.excitation.empty() && o.lengthSeconds <= 0 && o.midiPath.empty() &&
        o.notes.empty()) {
        error = "nothing to render: give an input file (-i), --excitation, --length or MIDI";
        return false;
    }
    // Asks `given` and not the value, because maxTailSeconds has a default and so cannot show
    // whether the option was typed.
    if (!o.tailAuto && state.given.count("max-tail") > 0) {
        error = "--max-tail bounds --tail auto; a tail of SECONDS is exact";
        return false;
    }
    if (state.given.count("frequency-range") > 0 && o.logSpectrogramPath.empty()) {
        error = "--frequency-range sets the range of --log-spectrogram, which is not asked for";
        return false;
    }
    // The side files join the audio outputs, so that any two equal names are found. With --format
    // wav, "-o x.png --waveform x.png" gets past the earlier checks and is caught here. Options
    // not given are empty strings, which the comparison skips.
    outputs.insert(outputs.end(),
                   {o.spectrogramPath, o.waveformPath, o.logSpectrogramPath, o.savePreset});
    for (std::size_t a = 0; a < outputs.size(); ++a) {
        for (std::size_t b = a + 1; b < outputs.size(); ++b) {
            if (!outputs[a].empty() && outputs[a] == outputs[b]) {
                error = "\"" + outputs[a] + "\" is named for two outputs";
                return false;
            }
        }
    }
    return true;
}

// Sets the option's name at column 2 and its help at column 26. "-q, --quiet" makes a 13-character
// line that is padded to 26. "--note N,START,LEN[,VEL[,CH]]" makes 31, which leaves no room for a
// gap of two spaces, so it gets a line of its own and the help starts on the next.
void appendWrapped(std::string& out, const std::string& left, const char* help) {
    constexpr std::size_t kHelpColumn = 26;
    std::string line = "  " + left;
    bool first = true;
    for (const std::string& part : split(help, '\n')) {
        if (first && line.size() + 2 > kHelpColumn) {
            out += line + "\n";
            // The empty line makes the next test fill it with 26 spaces, just as for the second
            // and later lines of the help.
            line.clear();
        }
        if (!first || line.empty()) line.assign(kHelpColumn, ' ');
        line.resize(std::max(line.size(), kHelpColumn), ' ');
        out += line + part + "\n";
        line.clear();
        first = false;
    }
}

std::string usageName(const OptionRow& row) {
    std::string text = row.shortName != 0 ? std::string("-") + row.shortName + ", " : "";
    text += std::string("--") + row.longName;
    if (row.value != nullptr) text += std::string(" ") + row.value;
    return text;
}

constexpr const char* kExitText =
    "Exit status: 0 done, 1 other failure, 2 command line, 3 plug-in, 4 input audio,\n"
    "5 MIDI file, 6 preset file, 7 parameter or program, 8 output file, 9 some files\n"
    "of a batch failed (each one's line says why).";

}  // namespace

ParseResult parseOptions(int argc, char** argv, RenderOptions* options, std::string* error) {
    *options = RenderOptions{};
    // The state refers to *options and *error, so everything apply and checkTogether store or
    // report lands with the caller directly.
    ParseState state{*options, *error};

    // The getopt_long tables, made from the option table.
    std::string shortOptions = "-:";  // '-': names in order; ':': a missing value is reported
    std::vector<option> longOptions;
    // With the rows as they stand the short option string comes out as "-:i:o:qh". Headings are
    // skipped but still count in the index, as they do in rowOf.
    for (const OptionRow& row : kOptions) {
        if (row.longName == nullptr) continue;
        const int index = static_cast<int>(&row - kOptions);
        const int value = row.shortName != 0 ? row.shortName : kLongOnly + index;
        longOptions.push_back(
            {row.longName, row.value != nullptr ? required_argument : no_argument, nullptr, value});
        if (row.shortName != 0) {
            shortOptions += row.shortName;
            if (row.value != nullptr) shortOptions += ':';
        }
    }
    // getopt_long finds the end of the table by this all-zero row.
    longOptions.push_back({nullptr, 0, nullptr, 0});

    // Decides what a bare name is by the option before it. In "-i a.wav b.wav -q synth.so" the
    // first two are inputs; -q ends the list, so synth.so is the plug-in.
    auto positional = [&](const std::string& name) {
        if (state.inputList) {
            options->inputPaths.push_back(name);
        } else {
            state.positional.push_back(name);
        }
    };

    // In glibc 0 also resets the scanner's hidden position inside a group of short options, which
    // setting 1 does not. The scanner's state is global, so two threads must not run parseOptions
    // at once.
    optind = 0;  // a fresh scan of a new argv
    opterr = 0;  // the messages are ours
    while (true) {
        const int value =
            getopt_long(argc, argv, shortOptions.c_str(), longOptions.data(), nullptr);
        if (value == -1) break;
        // optind is already past the argument just scanned, so the one before it is what the
        // message should quote; min keeps the index inside argv.
        const std::string argument = argv[std::min(optind, argc) - 1];
        // The leading '-' in the short options makes getopt_long hand over each plain name as
        // value 1, in its place among the options. Its default of moving names to the end would
        // lose which of them follow -i.
        if (value == 1) {
            positional(optarg);
            continue;
        }
        if (value == '?' || value == ':') {
            // optopt tells the cases apart. It is 0 for a long name that is unknown or ambiguous,
            // the letter for an unknown short option, and the row's own value when an option lacks
            // its value or was given one it does not take. Only the last two find a row.
            const OptionRow* row = optopt != 0 ? rowOf(optopt) : nullptr;
            if (row == nullptr) {
                const std::string given = optopt != 0 && optopt < kLongOnly
                                              ? std::string("-") + static_cast<char>(optopt)
                                              : argument.substr(0, argument.find('='));
                std::string candidates;
                for (const OptionRow& r : kOptions) {
                    // Long names may be shortened while they stay unique, so a long name that
                    // failed yet begins some rows' names was ambiguous: "--in" lists --input and
                    // --info. The size test keeps a bare "--" from matching every row.
                    if (r.longName != nullptr && given.size() > 2 && given.rfind("--", 0) == 0 &&
                        std::string(r.longName).rfind(given.substr(2), 0) == 0) {
                        candidates +=
                            (candidates.empty() ? "--" : ", --") + std::string(r.longName);
                    }
                }
                *error = candidates.empty()
                             ? "unknown option " + given + " (see --help)"
                             : given + " is short for more than one option (" + candidates + ")";
            } else {
                *error = displayName(*row) + (value == ':' ? " needs a value" : " takes no value");
            }
            return ParseResult::kError;
        }
        const OptionRow* row = rowOf(value);
        if (row == nullptr) {
            *error = "unknown option " + argument + " (see --help)";
            return ParseResult::kError;
        }
        // Any option ends the list of names after -i. This must come before apply, which turns it
        // on again for -i itself.
        state.inputList = false;
        // For a `once` row the insertion itself is the test: it fails when the name is already
        // there. Other rows are recorded just below, where a repeat does no harm.
        if (row->once && !state.given.insert(row->longName).second) {
            *error = displayName(*row) + " is given twice; one render writes one such file";
            return ParseResult::kError;
        }
        state.given.insert(row->longName);
        // optarg is null for options that take no value, and a std::string must not be built from
        // a null pointer.
        if (!row->apply(optarg != nullptr ? optarg : "", state)) return ParseResult::kError;
        // Returning before checkTogether lets --help and --version work with no plug-in or output
        // named. A problem earlier on the command line is still reported first.
        if (state.result != ParseResult::kRun) return state.result;  // --help, --version
        if (row->longName == std::string("input")) state.inputList = true;
    }
    // After "--", every argument is a name, even one that starts with '-'.
    for (int i = optind; i < argc; ++i) positional(argv[i]);

    return checkTogether(state) ? ParseResult::kRun : ParseResult::kError;
}

// Prints the table in its own order, heading rows as group titles, so moving a row there moves it
// in the help.
std::string usageText() {
    std::string out =
        "usage: vst-render PLUGIN [options] -o OUTPUT\n"
        "       vst-render PLUGIN [options] -i FILE... --out-dir FOLDER\n"
        "       vst-render PLUGIN --info [--json] [program, preset and parameter options]\n"
        "       vst-render --scan FOLDER [--json]\n"
        "\n"
        "Renders audio through a VST 2 plug-in (a .so file) or a CLAP plug-in (a\n"
        ".clap file). Values follow an option as the next argument, after '='\n"
        "(--tail=2) or attached to a short option (-oout.wav); \"--\" ends the options.\n";
    for (const OptionRow& row : kOptions) {
        if (row.longName == nullptr) {
            out += std::string("\n") + row.help + ":\n";
        } else {
            appendWrapped(out, usageName(row), row.help);
        }
    }
    out += "\nFiles appear under their names only when complete.\n";
    out += kExitText;
    out += "\n";
    return out;
}

void printUsage(std::FILE* out) { std::fputs(usageText().c_str(), out); }

std::string optionsMarkdown() {
    // A bare '|' would end the Markdown table cell, so "auto|SECONDS" becomes "auto\|SECONDS".
    // Stepping by 2 passes both the backslash and the bar; a smaller step would find the same bar
    // again without end.
    auto escaped = [](std::string text) {
        for (std::size_t at = 0; (at = text.find('|', at)) != std::string::npos; at += 2) {
            text.replace(at, 1, "\\|");
        }
        return text;
    };
    std::string out;
    for (const OptionRow& row : kOptions) {
        if (row.longName == nullptr) {
            std::string heading = row.help;
            // toupper is defined for unsigned char values and EOF only, hence the inner cast.
            heading[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(heading[0])));
            // Appended piece by piece: GCC 12 warns of a text put before a string.
            if (!out.empty()) out += '\n';
            out.append("**").append(heading).append("**\n\n| Option | What it does |\n|---|---|\n");
            continue;
        }
        std::string help;
        // The help's line breaks suit the usage text's column; here they become spaces, because a
        // line break would end the table row.
        for (const std::string& part : split(row.help, '\n')) {
            help += (help.empty() ? "" : " ") + part;
        }
        out += "| `" + escaped(usageName(row)) + "` | " + escaped(help) + " |\n";
    }
    std::string exits = kExitText;
    for (char& c : exits) {
        if (c == '\n') c = ' ';
    }
    return out + "\n" + exits + "\n";
}

std::string versionText() {
    return std::string("vst-render ") + KORVELIN_VERSION + " (" + sf_version_string() + ")";
}

// Swaps folder and extension: "takes/kick.v2.wav" with folder "out/" and FLAC gives
// "out/kick.v2.flac". The input's own folder is dropped, which is why checkTogether looks for two
// inputs that end up with one path.
std::string batchOutputPath(const std::string& folder, const std::string& input,
                            FileFormat format) {
    const std::size_t slash = input.find_last_of('/');
    std::string name = slash == std::string::npos ? input : input.substr(slash + 1);
    const std::size_t dot = name.find_last_of('.');
    // Only the last extension goes. A dot at the very start belongs to the name, so ".wav" keeps
    // it and is not left empty.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
    const char* extension = format == FileFormat::kWav    ? ".wav"
                            : format == FileFormat::kAiff ? ".aiff"
                                                          : ".flac";
    // Trailing slashes are removed so that "out" and "out/" give equal paths, which the text
    // comparisons in checkTogether depend on. The root "/" shrinks to an empty base, and the slash
    // added below restores it.
    std::string base = folder;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base + "/" + name + extension;
}

}  // namespace korvelin::render
