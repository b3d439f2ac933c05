// The batch runner: one render, a batch of them on all cores with one plug-in
// instance each, and the scan of a folder; the command's entry.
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

namespace {

// Runs one render in the calling thread and returns its exit code, which also goes into the
// summary.
int runSingle(const RenderOptions& options) {
    RenderSummary summary;
    summary.input = options.inputPath;
    summary.output = options.outputPath;
    summary.fileFormat = options.fileFormat;
    summary.sampleFormat = options.sampleFormat;
    // When the audio goes to standard output, everything else goes to standard error.
    std::FILE* report = options.outputPath == "-" ? stderr : stdout;
    // The bar appears with the first block, so that an early error stays one line.
    const bool showBar = !options.quiet && !options.info && ProgressBar::wanted(stderr);
    std::optional<ProgressBar> bar;
    std::int64_t inputFrames = 0;
    int rate = 1;
    std::int64_t done = 0;
    // Keeps the latest figures for the closing line of the bar. The bar exists only after a first
    // call here, so the starting values of these variables are never shown.
    const ProgressFunction progress = [&](std::int64_t frames, std::int64_t input, int r) {
        if (!bar) bar.emplace(stderr, showBar);
        done = frames;
        inputFrames = input;
        rate = r;
        // An input of no frames counts as complete, which avoids a division by zero.
        bar->update(input > 0 ? static_cast<double>(frames) / input : 1.0,
                    ProgressBar::audioDetail(frames, input, r));
    };
    Failure failure;
    summary.exitCode = Render(options, &failure, &summary, progress, "").run();
    if (summary.exitCode != kExitOk) {
        summary.error = failure.message();
        // The bar is given up before the error line goes to the same stream.
        if (bar) bar->abandon();
        std::fprintf(stderr, "vst-render: %s\n", summary.error.c_str());
        // --json still tells a script what happened; the error line is for people.
        if (options.json && !options.info) printJson(options, {summary}, report);
        return summary.exitCode;
    }
    if (options.info) return kExitOk;
    if (bar) bar->finish(ProgressBar::audioDetail(done, inputFrames, rate));
    // JSON is printed even with the quiet option, which holds back only the readable summary.
    if (options.json) {
        printJson(options, {summary}, report);
    } else if (!options.quiet) {
        printSummary(summary, report);
    }
    return kExitOk;
}

// Every input in parallel, one plug-in instance each, on all cores.
int runBatch(const RenderOptions& options) {
    const std::size_t count = options.inputPaths.size();
    // The folder is made when missing, with those above it.
    std::error_code made;
    // The error code overload does not throw, and its result alone decides nothing: the checks
    // below look at the folder itself, and the code serves only to explain a missing one.
    std::filesystem::create_directories(options.outputDir, made);
    struct stat folder {};
    // Creating files in a folder takes both write and search permission, so both are tested once
    // here instead of failing in every job.
    if (::stat(options.outputDir.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode) ||
        ::access(options.outputDir.c_str(), W_OK | X_OK) != 0) {
        std::fprintf(stderr, "vst-render: cannot write into %s: %s\n", options.outputDir.c_str(),
                     ::access(options.outputDir.c_str(), F_OK) != 0
                         ? (made ? made.message().c_str() : "no such folder")
                     : !S_ISDIR(folder.st_mode) ? "not a folder"
                                                : "not writable");
        return kExitOutput;
    }
    // Each job gets its own copy of the options, so workers share no settings they could change.
    std::vector<RenderOptions> jobs(count, options);
    std::vector<RenderSummary> summaries(count);
    for (std::size_t i = 0; i < count; ++i) {
        RenderOptions& job = jobs[i];
        job.inputPath = options.inputPaths[i];
        job.inputPaths = {job.inputPath};
        // Without a chosen format the output follows the input's extension: "take.aif" gives AIFF,
        // while "take.mp3" is not a format written here and gives WAV.
        if (!options.formatGiven && !fileFormatFromPath(job.inputPath, &job.fileFormat)) {
            job.fileFormat = FileFormat::kWav;
        }
        job.outputPath = batchOutputPath(options.outputDir, job.inputPath, job.fileFormat);
        // With one input and no output folder the job now reads as a single render.
        job.outputDir.clear();
        summaries[i].input = job.inputPath;
        summaries[i].output = job.outputPath;
        summaries[i].fileFormat = job.fileFormat;
        summaries[i].sampleFormat = job.sampleFormat;
    }

    // Each file's progress as a fraction in thousandths, for the one bar.
    std::vector<std::atomic<int>> permille(count);
    // Each worker claims an index with next++, so no input is rendered twice and each slot of jobs
    // and summaries belongs to one thread. That is why the slots need no lock, as long as the
    // vectors are not resized while the threads run.
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> finished{0};
    std::mutex mutex;
    std::condition_variable allDone;
    // hardware_concurrency may answer 0 when the count is unknown. There are never more threads
    // than files: 8 cores and 3 files make 3 workers.
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());
    const std::size_t workers = std::min<std::size_t>(cores, count);
    std::vector<std::thread> threads;
    for (std::size_t w = 0; w < workers; ++w) {
        threads.emplace_back([&] {
            for (std::size_t i = next++; i < count; i = next++) {
                const ProgressFunction progress = [&, i](std::int64_t done, std::int64_t input,
                                                         int) {
                    // 33075 of 44100 frames give 750. The cap at 999 holds back the full mark
                    // until run has returned, also when more frames are reported than the input
                    // has.
                    permille[i] =
                        input > 0
                            ? static_cast<int>(std::min<std::int64_t>(999, 1000 * done / input))
                            : 999;
                };
                Failure failure;
                const std::string prefix = jobs[i].inputPath + ": ";
                summaries[i].exitCode =
                    Render(jobs[i], &failure, &summaries[i], progress, prefix).run();
                if (summaries[i].exitCode != kExitOk) summaries[i].error = failure.message();
                // Set after a failure too, so that the bar still reaches its end.
                permille[i] = 1000;
                // The count changes under the mutex, so the main thread cannot miss the last
                // notification between testing it and starting to wait.
                std::lock_guard<std::mutex> lock(mutex);
                ++finished;
                allDone.notify_all();
            }
        });
    }
    ProgressBar bar(stderr, !options.quiet && ProgressBar::wanted(stderr));
    auto detail = [&] {
        return std::to_string(finished.load()) + " of " + std::to_string(count) + " files done";
    };
    {
        std::unique_lock<std::mutex> lock(mutex);
        while (finished < count) {
            // Wakes when a file finishes or after a tenth of a second, so the bar also moves
            // during long files. The lock is released while waiting, and an early wake only
            // redraws the bar.
            allDone.wait_for(lock, std::chrono::milliseconds(100));
            double sum = 0;
            for (const auto& p : permille) sum += p.load();
            bar.update(sum / (1000.0 * static_cast<double>(count)), detail());
        }
    }
    // Must come before the summaries are read and before the locals the workers hold by reference
    // go away; destroying a thread that was not joined would end the program.
    for (std::thread& thread : threads) thread.join();
    bar.finish(detail());

    // Errors are collected until the bar is done and then listed in input order, not in the order
    // the renders ended.
    int failed = 0;
    for (const RenderSummary& s : summaries) {
        if (s.exitCode == kExitOk) continue;
        ++failed;
        std::fprintf(stderr, "vst-render: %s: %s\n", s.input.c_str(), s.error.c_str());
    }
    if (options.json) {
        printJson(options, summaries, stdout);
    } else if (!options.quiet) {
        for (const RenderSummary& s : summaries) {
            if (s.exitCode == kExitOk) {
                printSummary(s, stdout);
            } else {
                std::printf("failed %s (%s)\n", s.input.c_str(), s.error.c_str());
            }
        }
        std::printf("%zu of %zu files rendered%s\n", count - static_cast<std::size_t>(failed),
                    count, failed > 0 ? "; see the errors above" : "");
    }
    if (failed == 0) return kExitOk;
    // A lone input keeps its own exit code, as if rendered singly; with several, one failure is
    // enough for kExitBatch.
    return count == 1 ? summaries.front().exitCode : kExitBatch;
}

// Lists the plug-ins in a folder; a file that is no plug-in, or one that
// crashes or hangs while loading, is a line of the list, not a failure.
int runScan(const RenderOptions& options) {
    constexpr double kProbeSeconds = 10.0;
    std::vector<ScanEntry> entries;
    std::string error;
    // Only a scan that fails as a whole changes the exit code; a list without entries still counts
    // as success.
    if (!scanFolder(options.scanFolder, probeProgramPath(), kProbeSeconds, &entries, &error)) {
        std::fprintf(stderr, "vst-render: %s\n", error.c_str());
        return kExitUsage;
    }
    if (options.json) {
        std::fputs(scanJson(entries).c_str(), stdout);
    } else {
        printScan(entries, stdout);
    }
    return kExitOk;
}

}  // namespace

// Does for one set of options what a batch worker does, without printing anything itself. The
// summary must not be null; its error is set only on failure.
int renderOne(const RenderOptions& options, RenderSummary* summary,
              const ProgressFunction& progress, const std::string& warningPrefix) {
    Failure failure;
    summary->exitCode = Render(options, &failure, summary, progress, warningPrefix).run();
    if (summary->exitCode != kExitOk) summary->error = failure.message();
    return summary->exitCode;
}

// A scan folder takes precedence over everything else. One input with an output folder is already
// a batch, whereas the info option goes to runSingle even when several inputs are given.
int runCommand(const RenderOptions& options) {
    if (!options.scanFolder.empty()) return runScan(options);
    const bool batch =
        !options.info && (options.inputPaths.size() > 1 || !options.outputDir.empty());
    return batch ? runBatch(options) : runSingle(options);
}

}  // namespace korvelin::render
