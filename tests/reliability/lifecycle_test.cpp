// Lifecycle: many create, resume, process, suspend, destroy cycles through the
// plug-in binary without a leak or growing memory, as many editor open and close
// cycles in an X server while audio runs, and sample-rate and block-size changes
// that keep the keys in tune.
#include <dirent.h>
#include <malloc.h>

#include <atomic>
#include <thread>

#include "tests/reliability/reliability_support.h"
#include "tests/support/virtual_display.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define KORVELIN_OWN_ALLOCATOR 0
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define KORVELIN_OWN_ALLOCATOR 0
#endif
#endif
#ifndef KORVELIN_OWN_ALLOCATOR
#define KORVELIN_OWN_ALLOCATOR 1
#endif

namespace korvelin::testing {
namespace {

void oneLife(int cycle) {
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->setSampleRate(cycle % 2 ? 48000.0f : 44100.0f);
    plugin->setBlockSize(256);
    plugin->resume();
    plugin->processEvents({{3, 0x90, static_cast<std::uint8_t>(40 + cycle % 40), 100}});
    StereoBuffer in(256);
    StereoBuffer out(256);
    in.left[0] = 1.0f;
    plugin->processReplacing(in.get(), out.get(), 256);
    plugin->process(in.get(), out.get(), 256);
    plugin->suspend();
    plugin->close();
}

// The allocator's bytes in use: what a leak or a cache that grows adds to.
std::size_t bytesInUse() { return mallinfo2().uordblks; }

TEST(Lifecycle, ThousandCyclesLeaveNoMemoryBehind) {
    const int cycles = 1000 * soakFactor();
    // The first lives load the library and fill the allocator's and loader's caches.
    for (int c = 0; c < 20; ++c) ASSERT_NO_FATAL_FAILURE(oneLife(c));
    const std::size_t settled = bytesInUse();
    for (int c = 20; c < cycles; ++c) ASSERT_NO_FATAL_FAILURE(oneLife(c));
    const std::size_t after = bytesInUse();
    std::printf("lifecycle: %d cycles, bytes in use %zu then %zu\n", cycles, settled, after);
    // Under the address and thread checkers the leak checker and their own
    // allocators stand in for this count.
    if (KORVELIN_OWN_ALLOCATOR) {
        EXPECT_LE(after, settled + 64 * 1024) << "memory grows with every instance";
    }
}

// The descriptors this process holds open: a connection left behind shows here.
int openDescriptors() {
    DIR* dir = opendir("/proc/self/fd");
    if (dir == nullptr) return -1;
    int n = 0;
    while (readdir(dir) != nullptr) ++n;
    closedir(dir);
    return n;
}

// The host's user-interface thread opens, idles and closes the editor in its
// window while its audio thread plays notes through the effect without a pause.
TEST(Lifecycle, ThousandEditorCyclesWhileAudioRunsLeaveNothingBehind) {
    VirtualDisplay display;
    if (!display.start()) GTEST_SKIP() << "no Xvfb to open the editor in";
    auto plugin = loadPlugin();
    ASSERT_NE(plugin, nullptr);
    plugin->resume();

    std::atomic<bool> stop{false};
    long blocks = 0;
    std::thread audio([&] {
        StereoBuffer in(512);
        StereoBuffer out(512);
        std::mt19937 rng(3);
        for (float& x : in.left) x = nominal(rng) - 0.5f;
        while (!stop.load()) {
            if (blocks % 20 == 0) {
                const auto key = static_cast<std::uint8_t>(12 + rng() % 88);
                plugin->processEvents({{0, 0x90, key, 100}, {300, 0x80, key, 0}});
            }
            plugin->processReplacing(in.get(), out.get(), 512);
            ++blocks;
        }
    });

    bool opened = true;
    VirtualDisplay::Resources whileOpen;
    auto cycle = [&](int c) {
        opened = opened && plugin->editorOpen(display.parent()) == 1;
        if (c == 20) whileOpen = display.otherClients();
        for (int i = 0; i <= c % 3; ++i) plugin->editorIdle();
        plugin->editorClose();
        opened = opened && display.childWindows() == 0;
    };
    const int cycles = 1000 * soakFactor();
    // The first cycles fill Xlib's and the allocator's caches.
    for (int c = 0; c < 20; ++c) cycle(c);
    plugin->clearCalls();
    const std::size_t settledBytes = bytesInUse();
    const auto settledServer = display.otherClients();
    const int settledDescriptors = openDescriptors();
    for (int c = 20; c < cycles && opened; ++c) cycle(c);
    plugin->clearCalls();
    const std::size_t afterBytes = bytesInUse();
    const auto afterServer = display.otherClients();
    const int afterDescriptors = openDescriptors();
    stop = true;
    audio.join();

    EXPECT_TRUE(opened) << "an open failed, or a closed editor left its window behind";
    std::printf(
        "editor lifecycle: %d open/idle/close cycles over %ld blocks of audio; bytes in use "
        "%zu then %zu; X clients %d then %d holding %ld then %ld resources; descriptors %d "
        "then %d; X clients while open %d\n",
        cycles, blocks, settledBytes, afterBytes, settledServer.clients, afterServer.clients,
        settledServer.resources, afterServer.resources, settledDescriptors, afterDescriptors,
        whileOpen.clients);
    ASSERT_GE(settledServer.clients, 0) << "the X server does not count resources";
    EXPECT_GT(whileOpen.clients, settledServer.clients) << "the count does not see the editor";
    EXPECT_EQ(afterServer.clients, settledServer.clients)
        << "a connection to the X server stays open";
    EXPECT_EQ(afterServer.resources, settledServer.resources)
        << "the X server holds more with every editor";
    EXPECT_EQ(afterDescriptors, settledDescriptors);
    if (KORVELIN_OWN_ALLOCATOR) {
        EXPECT_LE(afterBytes, settledBytes + 64 * 1024) << "memory grows with every editor";
    }
}

// Key 57 plays 440 Hz; at these rates its comb delay is a whole number of samples.
constexpr int kA440Key = 57;

std::vector<std::uint8_t> soloA440(std::vector<std::uint8_t> bytes) {
    Chunk c(std::move(bytes));
    c.soloKey(kA440Key);
    return std::move(c.bytes());
}

// Where an impulse at frame 10 comes back: the key's ring delay in samples, its
// period less the sample between the comb's read and the ring's write.
int measuredDelay(host::Plugin& plugin, int blockSize) {
    const int frames = 4096;
    StereoBuffer in(frames);
    StereoBuffer out(frames);
    in.left[10] = 1.0f;
    std::vector<float> heard;
    for (int start = 0; start < frames; start += blockSize) {
        const int n = std::min(blockSize, frames - start);
        float* i[2] = {in.left.data() + start, in.right.data() + start};
        float* o[2] = {out.left.data() + start, out.right.data() + start};
        plugin.processReplacing(i, o, n);
    }
    for (int n = 11; n < frames; ++n) {
        if (std::fabs(out.right[n]) > 1e-3f) return n - 10;
    }
    return -1;
}

// A new rate re-tunes the keys before the next block, while the effect runs as
// after a suspend; the next program change then finds them where they are.
TEST(Lifecycle, RateAndBlockChangesKeepTheKeysInTune) {
    const struct {
        float from;
        float to;
        int newBlockSize;
        bool suspendBetween;
    } cases[] = {
        {44000.0f, 88000.0f, 64, true},   {44000.0f, 88000.0f, 4096, false},
        {88000.0f, 22000.0f, 17, true},   {88000.0f, 22000.0f, 1, false},
        {22000.0f, 176000.0f, 512, true}, {176000.0f, 44000.0f, 2027, false},
    };
    for (const auto& c : cases) {
        const std::string what = std::to_string(static_cast<int>(c.from)) + " -> " +
                                 std::to_string(static_cast<int>(c.to)) +
                                 (c.suspendBetween ? " with suspend" : " without suspend");
        auto plugin = loadPlugin();
        ASSERT_NE(plugin, nullptr);
        plugin->setSampleRate(c.from);
        plugin->setBlockSize(512);
        plugin->resume();
        ASSERT_EQ(plugin->setChunk(soloA440(plugin->getChunk(true)), true), 1);
        const int before = static_cast<int>(c.from / 440.0f) - 1;
        EXPECT_EQ(measuredDelay(*plugin, 512), before) << what;

        if (c.suspendBetween) plugin->suspend();
        plugin->setSampleRate(c.to);
        plugin->setBlockSize(c.newBlockSize);
        if (c.suspendBetween) plugin->resume();
        const int after = static_cast<int>(c.to / 440.0f) - 1;
        EXPECT_EQ(measuredDelay(*plugin, c.newBlockSize), after) << what;

        plugin->setProgram(plugin->getProgram());
        plugin->resume();  // a silent ring, so that only the new impulse is heard
        EXPECT_EQ(measuredDelay(*plugin, c.newBlockSize), after)
            << what << " after the program change";
    }
}

}  // namespace
}  // namespace korvelin::testing
