// The block-size axis of the benchmarks: the cost of a stereo sample at each
// size of kBlockAxis, from thread CPU time, and its closing table beside the
// cost at 512 frames per call. Shared by the engine benchmark and the plug-in
// benchmark.
#pragma once

#include <benchmark/benchmark.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace korvelin::bench {

// Nanoseconds of thread CPU time per stereo sample, over the timed iterations.
inline void setSampleCost(benchmark::State& state, int frames) {
    state.counters["ns_per_sample"] = benchmark::Counter(
        frames * 1e-9, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The counters of every benchmark: the median when the benchmarks run
// repeatedly, else the single run.
class CounterTable {
public:
    void add(const std::vector<benchmark::BenchmarkReporter::Run>& runs) {
        using Run = benchmark::BenchmarkReporter::Run;
        for (const Run& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type == Run::RT_Aggregate && !median) continue;
            const std::string name = run.run_name.str();
            if (!median && medians_.count(name) != 0) continue;
            for (const auto& [counter, value] : run.counters) values_[name][counter] = value.value;
            if (median) medians_.insert(name);
        }
    }

    // 0 where the benchmark did not run or has no such counter.
    double get(const std::string& name, const std::string& counter) const {
        const auto run = values_.find(name);
        if (run == values_.end()) return 0.0;
        const auto it = run->second.find(counter);
        return it == run->second.end() ? 0.0 : it->second;
    }

    // One line per benchmark family `prefix`/<frames>: ns per stereo sample at
    // each size of the axis and that cost over the cost at 512.
    template <std::size_t N>
    void printBlockTable(const char* title, const std::string& prefix, const int (&axis)[N]) const {
        const double at512 = get(prefix + "/512", "ns_per_sample");
        if (at512 <= 0.0) return;
        std::printf("\n%s\n%-26s", title, "frames per call");
        for (int frames : axis) std::printf(" %7d", frames);
        std::printf("\n%-26s", "ns per stereo sample");
        for (int frames : axis)
            std::printf(" %7.1f", get(prefix + "/" + std::to_string(frames), "ns_per_sample"));
        std::printf("\n%-26s", "cost / cost at 512");
        for (int frames : axis) {
            std::printf(" %7.2f",
                        get(prefix + "/" + std::to_string(frames), "ns_per_sample") / at512);
        }
        std::printf("\n");
    }

private:
    std::map<std::string, std::map<std::string, double>> values_;
    std::set<std::string> medians_;
};

// The console report, keeping every benchmark's counters for the closing tables.
class TableReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        table.add(runs);
        ConsoleReporter::ReportRuns(runs);
    }
    CounterTable table;
};

}  // namespace korvelin::bench
