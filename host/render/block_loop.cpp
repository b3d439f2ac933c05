// The block loop of one render: input in, events at their frames, the
// plug-in's output out, the latency taken off the front and the automatic tail
// ended at its last sound.
#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <thread>

#include "effect/program_record.h"
#include "host/excitation.h"
#include "host/plugin_host.h"
#include "host/render/audio_file.h"
#include "host/render/automatic_tail.h"
#include "host/render/json.h"
#include "host/render/midi_file.h"
#include "host/render/pending_file.h"
#include "host/render/pictures.h"
#include "host/render/pitch_picture.h"
#include "host/render/plugin_state.h"
#include "host/render/preset_file.h"
#include "host/render/progress.h"
#include "host/render/render_job.h"
#include "host/render/resampler.h"
#include "host/render/scan.h"
#include "host/render/subprocess.h"
#include "host/render/transport.h"
#include "tuning/map_search.h"
#include "tuning/tuning_field.h"

namespace korvelin::render {

// Drives the plug-in one block at a time between a single resume and suspend, until the kept
// frames reach the input length plus the tail limit or the automatic tail has been quiet long
// enough. Each pass fills the source buffers, hands over the block's events, processes, drops what
// is left of the latency and interleaves the rest for emit or the tail. Two positions run side by
// side: processed counts frames given to the plug-in, kept counts frames past the latency. The
// error returns inside the loop suspend the plug-in first, and failures go through failure_.
int Render::process() {
    using Clock = std::chrono::steady_clock;
    host::Plugin& plugin = *plugin_;
    const int block = options_.blockSize;
    const int inputs = plugin.effect()->numInputs;
    const int outputs = plugin.effect()->numOutputs;
    const auto blockSize = static_cast<std::size_t>(block);
    const auto width = static_cast<std::size_t>(outputs);

    std::vector<std::vector<float>> source(static_cast<std::size_t>(sourceChannels_),
                                           std::vector<float>(blockSize));
    std::vector<float> interleavedInput(blockSize * static_cast<std::size_t>(sourceChannels_));
    std::vector<float> silence(blockSize, 0.0f);
    // A plug-in with fewer outputs still gets kMinimumChannelSlots buffers to write into; the
    // extra ones are never interleaved, since the loops below stop at outputs.
    const int outputSlots = std::max(outputs, kMinimumChannelSlots);
    std::vector<std::vector<float>> output(static_cast<std::size_t>(outputSlots),
                                           std::vector<float>(blockSize));
    std::vector<float> interleavedOutput(blockSize * width);
    // Each slot starts on the shared zero buffer, so slots past the plug-in's inputs read silence.
    std::vector<float*> inputPointers(
        static_cast<std::size_t>(std::max(inputs, kMinimumChannelSlots)), silence.data());
    for (int i = 0; i < inputs; ++i) {
        const int from = route_[static_cast<std::size_t>(i)];
        // A negative route leaves this input on silence. The pointers stay valid because source is
        // not resized after this.
        if (from >= 0)
            inputPointers[static_cast<std::size_t>(i)] =
                source[static_cast<std::size_t>(from)].data();
    }
    std::vector<float*> outputPointers;
    for (auto& channel : output) outputPointers.push_back(channel.data());
    std::vector<float*> sourcePointers;
    for (auto& channel : source) sourcePointers.push_back(channel.data());

    std::optional<host::Excitation> excitation;
    if (!options_.excitation.empty())
        excitation.emplace(options_.excitation, sourceChannels_, rate_);
    envelope_.emplace(outputs, clipsAtFullScale(options_.sampleFormat)
                                   ? 1.0f
                                   : std::numeric_limits<float>::infinity());

    std::optional<AutomaticTail> tail;
    if (options_.tailAuto) tail.emplace(rate_, width, block);
    const std::int64_t outputLimit = inputFrames_ + tailLimit_;

    std::size_t nextEvent = 0;
    std::int64_t blocks = 0;
    std::int64_t kept = 0;  // frames after the latency, written or held
    std::string why;
    Clock::duration inPlugin{};
    const Clock::time_point start = Clock::now();

    plugin.resume();
    while (kept < outputLimit) {
        const std::int64_t processed = blocks * static_cast<std::int64_t>(block);
        // The latency is added because that many frames are dropped again below. With blocks of
        // 512, an output limit of 1000 and a latency of 100, the passes process 512, 512 and 76
        // frames and keep 412, 512 and 76, which makes 1000.
        const int frames =
            static_cast<int>(std::min<std::int64_t>(block, outputLimit + latency_ - processed));
        // The input for these frames; silence past its end.
        const std::int64_t inputLeft = std::max<std::int64_t>(0, inputFrames_ - processed);
        const int fromInput = static_cast<int>(std::min<std::int64_t>(frames, inputLeft));
        // Cleared on each pass because the input may fill only part of the block, or none of it in
        // the tail; otherwise samples of the previous block would sound again.
        for (auto& channel : source) std::fill(channel.begin(), channel.end(), 0.0f);
        if (reader_ && fromInput > 0) {
            const long got = reader_->read(interleavedInput.data(), fromInput, &why);
            if (got < 0) {
                plugin.suspend();
                const std::string name =
                    options_.inputPath == "-" ? "standard input" : options_.inputPath;
                return failure_.fail(kExitAudioInput, name + ": " + why);
            }
            // A short read is no error: only the frames that arrived are copied, and the rest of
            // the block stays silent.
            for (long f = 0; f < got; ++f) {
                for (int c = 0; c < sourceChannels_; ++c) {
                    source[static_cast<std::size_t>(c)][static_cast<std::size_t>(f)] =
                        interleavedInput[static_cast<std::size_t>(f * sourceChannels_ + c)];
                }
            }
        } else if (excitation && fromInput > 0) {
            excitation->generate(sourcePointers.data(), fromInput);
        }

        // This block's events, each at its offset within the block.
        const Clock::time_point before = Clock::now();
        // Relies on events_ being in frame order, as the scan stops at the first event past this
        // block and nextEvent never moves back. With blocks of 512, an event at frame 1300 falls
        // in the third block and gets the offset 1300 - 1024 = 276.
        if (nextEvent < events_.size() && events_[nextEvent].frame < processed + frames) {
            host::EventList list;
            while (nextEvent < events_.size() && events_[nextEvent].frame < processed + frames) {
                host::MidiMessage message = events_[nextEvent].message;
                message.deltaFrames = static_cast<int>(events_[nextEvent].frame - processed);
                list.add(message);
                ++nextEvent;
            }
            // Delivered before processAudio, because the offsets refer to the block that call is
            // about to process.
            plugin.processEvents(list);
        }
        plugin.processAudio(inputPointers.data(), outputPointers.data(), frames);
        // Covers building and delivering the events as well as the audio call, but not reading the
        // input or writing the output.
        inPlugin += Clock::now() - before;
        ++blocks;

        // The plug-in's latency is taken off the front, so that the output
        // lines up with the input.
        const int skip =
            static_cast<int>(std::clamp<std::int64_t>(latency_ - processed, 0, frames));
        // With a latency of 700 and blocks of 512, the first block is skipped whole and count is
        // 0; the second skips 188 frames and keeps 324.
        const int count = frames - skip;
        bool quietLongEnough = false;
        if (count > 0) {
            for (int c = 0; c < outputs; ++c) {
                float* channel = output[static_cast<std::size_t>(c)].data() + skip;
                for (int f = 0; f < count; ++f) {
                    // Replaced before emit or the tail sees it, so neither is handed a NaN or an
                    // infinity from here. The count is per sample and channel, and leaves out
                    // skipped latency frames.
                    if (!std::isfinite(channel[f])) {
                        channel[f] = 0.0f;
                        ++nonFinite_;
                    }
                    interleavedOutput[static_cast<std::size_t>(f) * width +
                                      static_cast<std::size_t>(c)] = channel[f];
                }
            }
            // Frames within the input are written; the tail's as it goes.
            const int withinInput =
                static_cast<int>(std::clamp<std::int64_t>(inputFrames_ - kept, 0, count));
            // A block may straddle the end of the input: with 1000 input frames, 924 kept and a
            // count of 512, 76 frames are written here and 436 go to the tail.
            bool ok = emit(interleavedOutput.data(), withinInput, &why);
            // Without an automatic tail, the frames after the input are written at once, up to the
            // fixed output limit.
            if (ok && !tail) {
                ok =
                    emit(interleavedOutput.data() + withinInput * width, count - withinInput, &why);
            } else if (ok) {
                // The tail writes through the callback, so a failed emit has its reason in why,
                // like the direct calls above. The call is also made with zero frames while the
                // block lies within the input.
                ok = tail->take(
                    interleavedOutput.data() + withinInput * width, count - withinInput,
                    [&](const float* frames, std::int64_t n) { return emit(frames, n, &why); });
                quietLongEnough = tail->quietLongEnough();
            }
            if (!ok) {
                plugin.suspend();
                return failure_.fail(kExitOutput,
                                     "cannot write " + options_.outputPath + ": " + why);
            }
            kept += count;
        }
        if (progress_) progress_(kept, inputFrames_, rate_);
        // The host library records every callback; a long render need not keep them.
        if (blocks % 1024 == 0) plugin.clearCalls();
        if (quietLongEnough) break;
    }
    // What is still held is quiet: the file ends at its last sound.
    plugin.suspend();
    // Wall time of the whole loop, reading and writing included; finishing the converter and
    // closing the writer come later and are not counted.
    summary_.processingSeconds = std::chrono::duration<double>(Clock::now() - start).count();
    summary_.pluginSeconds = std::chrono::duration<double>(inPlugin).count();
    // The converter is finished before the writer closes, and close is tried only if that
    // succeeded. A failed close counts as an output error, so success is reported only once the
    // file has closed.
    if ((converter_ && !converter_->finish(&why)) || !writer_.close(&why)) {
        return failure_.fail(kExitOutput, "cannot write " + options_.outputPath + ": " + why);
    }
    return kExitOk;
}

}  // namespace korvelin::render
