// Resident memory of one plug-in instance: loads the built plug-in, makes one
// instance (so that the library's own pages are counted before), then 100 more,
// each resumed and run for one block so that its memory is touched, and prints
// the growth of the resident set divided by 100.
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "host/plugin_host.h"

namespace {

constexpr int kInstances = 100;
constexpr int kFrames = 512;

long residentKiB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return -1;
}

std::unique_ptr<korvelin::host::Plugin> instance(std::vector<float>& buffer) {
    std::string error;
    auto plugin = korvelin::host::Plugin::load(KORVELIN_PLUGIN_PATH, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load the plug-in: %s\n", error.c_str());
        return nullptr;
    }
    plugin->open();
    plugin->setSampleRate(44100.0f);
    plugin->setBlockSize(kFrames);
    plugin->resume();
    float* in[2] = {buffer.data(), buffer.data()};
    float* out[2] = {buffer.data() + kFrames, buffer.data() + 2 * kFrames};
    plugin->processReplacing(in, out, kFrames);
    return plugin;
}

}  // namespace

int main() {
    std::vector<float> buffer(3 * kFrames, 0.0f);
    std::vector<std::unique_ptr<korvelin::host::Plugin>> plugins;
    plugins.push_back(instance(buffer));
    if (!plugins.back()) return 1;
    const long before = residentKiB();
    for (int i = 0; i < kInstances; ++i) {
        plugins.push_back(instance(buffer));
        if (!plugins.back()) return 1;
    }
    const long after = residentKiB();
    std::printf(
        "resident memory: %ld KiB with 1 instance, %ld KiB with %d more: %.1f KiB per instance\n",
        before, after, kInstances, static_cast<double>(after - before) / kInstances);
    return 0;
}
