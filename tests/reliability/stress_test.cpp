// One audio thread processes blocks of random length with notes arriving while
// other threads change parameters, programs, chunks, per-key values and tuning
// maps, and the user-interface thread opens, idles and closes the editor. The
// thread checker watches the races; the tests check that what the engine takes
// is always a whole state the control side held.
//
// getChunk hands out the effect's own records, so a host that copies a chunk
// while another of its threads writes the records races with itself. Our host
// does what a careful one does: its control threads share a host lock for every
// call they make, and the chunk copy takes that lock exclusively.
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "tests/reliability/reliability_support.h"
#include "tests/support/virtual_display.h"
#include "tuning/tuning_scale.h"

namespace korvelin::testing {
namespace {

constexpr int kMaxBlock = 4096;

// The host's own lock: its control threads share it for each call, and a chunk
// copy holds it alone. A turnstile lets the copy in even while the sharing
// threads keep coming.
class HostLock {
public:
    std::shared_lock<std::shared_mutex> shared() {
        std::lock_guard turn(turnstile_);
        return std::shared_lock(mutex_);
    }
    std::unique_lock<std::shared_mutex> alone() {
        std::lock_guard turn(turnstile_);
        return std::unique_lock(mutex_);
    }

private:
    std::mutex turnstile_;
    std::shared_mutex mutex_;
};

// The audio thread: random block lengths, random notes on every channel, both
// processing modes. Runs until `keepGoing` says stop, at least `minBlocks` blocks.
class AudioThread {
public:
    AudioThread(ObservedResonator& effect, unsigned seed) : effect_(effect), rng_(seed) {
        for (auto* b : {&inLeft_, &inRight_, &outLeft_, &outRight_}) b->assign(kMaxBlock, 0.0f);
        std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
        for (int i = 0; i < kMaxBlock; ++i) {
            inLeft_[i] = noise(rng_);
            inRight_[i] = noise(rng_);
        }
    }

    template <typename AfterBlock>
    void run(int minBlocks, const std::atomic<bool>& othersDone, AfterBlock afterBlock) {
        float* in[2] = {inLeft_.data(), inRight_.data()};
        float* out[2] = {outLeft_.data(), outRight_.data()};
        while (blocks_ < minBlocks || !othersDone.load()) {
            const int frames = 1 + static_cast<int>(rng_() % kMaxBlock);
            host::EventList events;
            const int count = static_cast<int>(rng_() % 5);
            for (int e = 0; e < count; ++e) {
                const auto status =
                    static_cast<std::uint8_t>((rng_() % 2 ? 0x90 : 0x80) | (rng_() % 16));
                events.add({static_cast<int>(rng_() % frames), status,
                            static_cast<std::uint8_t>(rng_() % 128),
                            static_cast<std::uint8_t>(rng_() % 128)});
            }
            effect_.processEvents(events.get());
            if (rng_() % 4 == 0) {
                effect_.process(in, out, frames);
            } else {
                effect_.processReplacing(in, out, frames);
            }
            for (int i = 0; i < frames; ++i) {
                if (!std::isfinite(outLeft_[i]) || !std::isfinite(outRight_[i])) ++nonFinite_;
            }
            afterBlock();
            ++blocks_;
        }
    }

    int blocks() const { return blocks_; }
    int nonFinite() const { return nonFinite_; }

private:
    ObservedResonator& effect_;
    std::mt19937 rng_;
    std::vector<float> inLeft_, inRight_, outLeft_, outRight_;
    int blocks_ = 0;
    int nonFinite_ = 0;
};

// A tuning file with its own base frequency, written where the test can find it.
std::string writeTuning(const std::string& name, double baseFrequency) {
    // One set of files per process, so that runs side by side do not rewrite each other's.
    const std::string path = ::testing::TempDir() + std::to_string(::getpid()) + "-" + name;
    std::ofstream out(path, std::ios::binary);
    char line[64];
    std::snprintf(line, sizeof line, "BaseFreq= %.10f\n", baseFrequency);
    out << "[Exact Tuning]\n" << line;
    return path;
}

// Programs whose every value names the program: what the engine took belongs
// to one program whole, or the check below finds out.
struct SignedPrograms {
    static constexpr int kTunings = 3;
    std::string tuningPath[kTunings];
    float pitch[kTunings][kNumKeys];
    std::vector<std::uint8_t> bank = std::vector<std::uint8_t>(kBankSize, 0);

    static float code(int p, int key, int slot) {
        return 0.02f + 0.01f * static_cast<float>(p) + 0.0001f * static_cast<float>(slot) +
               0.000001f * static_cast<float>(key);
    }
    static bool sounds(int key) { return key % 8 == 0; }
    static constexpr int kSignedSlots[] = {kDecay,    kBrightness, kLfoRate,         kLevel,
                                           kLfoToPan, kPan,        kLfoToBrightness, kEnvAttack,
                                           kEnvDecay, kEnvSustain, kEnvRelease,      kEnvToLevel};

    SignedPrograms() {
        tuningPath[1] = writeTuning("stress_high.tun", 9.0);
        tuningPath[2] = writeTuning("stress_low.tun", 7.5);
        for (int t = 0; t < kTunings; ++t) {
            TuningScale scale;
            if (t > 0) {
                EXPECT_TRUE(scale.readTunFile(tuningPath[t].c_str())) << scale.errorText();
            }
            for (int k = 0; k < kNumKeys; ++k) {
                pitch[t][k] = static_cast<float>(std::log(scale.noteFrequency(k + 12) / 12.0) /
                                                 std::log(682.0));
            }
        }
        Chunk c(std::move(bank));
        for (int p = 0; p < 32; ++p) {
            for (int i = 0; i < kProgramParams; ++i) c.setGlobal(i, code(p, 0, i), p);
            for (int k = 0; k < kNumKeys; ++k) {
                for (int s : kSignedSlots) c.setKey(k, s, code(p, k, s), p);
                if (!sounds(k)) c.setKey(k, kLevel, 0.0f, p);
                c.setKey(k, kPitch, pitch[p % kTunings][k], p);
            }
            const std::string& path = tuningPath[p % kTunings];
            std::memcpy(c.bytes().data() + p * kRecordSize + kPathOffset, path.c_str(),
                        path.size() + 1);
        }
        bank = std::move(c.bytes());
    }

    // The program whose values all of `s` holds, or -1 when it mixes programs.
    int programOf(const EngineSettings& s) const {
        const float first = s.keys[0].slot[kDecay];
        const int p = static_cast<int>(std::lround((first - code(0, 0, kDecay)) / 0.01f));
        if (p < 0 || p >= 32) return -1;
        for (int i = 0; i < kProgramParams; ++i) {
            if (i != kEditorPage && s.globals[i] != code(p, 0, i)) return -1;
        }
        for (int k = 0; k < kNumKeys; ++k) {
            for (int slot : kSignedSlots) {
                const float expected = slot == kLevel && !sounds(k) ? 0.0f : code(p, k, slot);
                if (s.keys[k].slot[slot] != expected) return -1;
            }
            if (s.keys[k].slot[kPitch] != pitch[p % kTunings][k]) return -1;
            if (s.attackSamples[k] != envelopeSamples(code(p, k, kEnvAttack), 44100.0f)) return -1;
            if (s.releaseSamples[k] != envelopeSamples(code(p, k, kEnvRelease), 44100.0f))
                return -1;
        }
        return p;
    }
    // The same for a record as a host saves it.
    int programOf(const std::uint8_t* record) const {
        EngineSettings s{};
        std::memcpy(s.globals, record, sizeof s.globals);
        std::memcpy(s.keys, record + kKeysOffset, sizeof s.keys);
        const int p =
            static_cast<int>(std::lround((s.keys[0].slot[kDecay] - code(0, 0, kDecay)) / 0.01f));
        if (p < 0 || p >= 32) return -1;
        for (int k = 0; k < kNumKeys; ++k) {
            s.attackSamples[k] = envelopeSamples(s.keys[k].slot[kEnvAttack], 44100.0f);
            s.releaseSamples[k] = envelopeSamples(s.keys[k].slot[kEnvRelease], 44100.0f);
        }
        return programOf(s);
    }
};

// Runs `body(rng)` until the audio thread is done, at least `minOps` times.
template <typename Body>
std::thread controlThread(unsigned seed, int minOps, const std::atomic<bool>& audioDone,
                          std::atomic<int>& finished, Body body) {
    return std::thread([=, &audioDone, &finished] {
        std::mt19937 rng(seed);
        int ops = 0;
        bool counted = false;
        while (!counted || !audioDone.load()) {
            body(rng);
            if (++ops == minOps) {
                ++finished;
                counted = true;
            }
        }
    });
}

TEST(Concurrency, ProgramHandOversReachTheEngineWhole) {
    const SignedPrograms programs;
    const auto owner = std::make_unique<ObservedResonator>();
    ObservedResonator& effect = *owner;
    std::vector<std::uint8_t> bank = programs.bank;
    ASSERT_EQ(effect.setChunk(bank.data(), static_cast<int>(bank.size()), false), 1);
    effect.resume();

    const int factor = soakFactor();
    HostLock hostLock;
    std::atomic<bool> audioDone{false};
    std::atomic<bool> controlDone{false};
    std::atomic<int> finished{0};
    std::atomic<int> tornChunks{0};
    std::vector<std::thread> threads;

    // Each program change waits (a while at most) until the engine has taken it
    // or something newer, so that the engine gets to take many programs however
    // the threads are scheduled; the chunk and tuning threads still come in bursts.
    std::atomic<std::uint64_t> takenPublished{effect.takenGeneration()};
    threads.push_back(controlThread(11, 60 * factor, audioDone, finished, [&](std::mt19937& rng) {
        {
            const auto lock = hostLock.shared();
            effect.setProgram(static_cast<int>(rng() % 32));
        }
        const std::uint64_t changed = effect.controlSnapshot().generation;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (takenPublished.load() < changed && !audioDone.load() &&
               std::chrono::steady_clock::now() < deadline) {
            std::this_thread::yield();
        }
    }));
    threads.push_back(controlThread(12, 60 * factor, audioDone, finished, [&](std::mt19937& rng) {
        if (rng() % 3 == 0) {
            const auto lock = hostLock.shared();
            ASSERT_EQ(effect.setChunk(bank.data(), static_cast<int>(bank.size()), false), 1);
        } else if (rng() % 2 == 0) {
            const int q = static_cast<int>(rng() % 32);
            std::vector<std::uint8_t> record(bank.begin() + q * kRecordSize,
                                             bank.begin() + (q + 1) * kRecordSize);
            const auto lock = hostLock.shared();
            ASSERT_EQ(effect.setChunk(record.data(), static_cast<int>(record.size()), true), 1);
        } else {
            auto lock = hostLock.alone();
            void* data = nullptr;
            const int size = effect.getChunk(&data, false);
            ASSERT_EQ(size, static_cast<int>(kBankSize));
            const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(data),
                                                 static_cast<std::uint8_t*>(data) + size);
            lock.unlock();
            for (int p = 0; p < 32; ++p) {
                if (programs.programOf(copy.data() + p * kRecordSize) < 0) ++tornChunks;
            }
        }
    }));
    threads.push_back(controlThread(13, 60 * factor, audioDone, finished, [&](std::mt19937& rng) {
        const auto lock = hostLock.shared();
        if (rng() % 8 == 0) {
            effect.resume();
        } else {
            effect.setParameter(kTuningCommand, -1.0f);
        }
    }));
    const int controlThreads = static_cast<int>(threads.size());

    int takes = 0;
    int torn = 0;
    std::uint64_t lastGeneration = effect.takenGeneration();
    bool programsSeen[32] = {};
    std::thread audio([&] {
        AudioThread thread(effect, 10);
        thread.run(600 * factor, controlDone, [&] {
            if (finished.load() >= controlThreads) controlDone = true;
            takenPublished = effect.takenGeneration();
            if (effect.takenGeneration() == lastGeneration) return;
            lastGeneration = effect.takenGeneration();
            ++takes;
            const int p = programs.programOf(effect.engine().settings());
            if (p < 0) {
                ++torn;
            } else {
                programsSeen[p] = true;
            }
        });
        EXPECT_EQ(thread.nonFinite(), 0);
        audioDone = true;
    });
    audio.join();
    for (auto& t : threads) t.join();

    EXPECT_EQ(torn, 0) << "of " << takes << " hand-overs, some mixed two programs";
    EXPECT_EQ(tornChunks.load(), 0) << "a bank chunk held a record that mixes programs";
    EXPECT_GT(takes, 10);
    int seen = 0;
    for (bool s : programsSeen) seen += s;
    EXPECT_GT(seen, 8) << "the engine saw too few programs for the check to mean much";
    std::printf("hand-overs checked: %d, programs seen: %d\n", takes, seen);
}

TEST(Concurrency, EverythingAtOnceKeepsEngineAndControlSideAgreed) {
    const auto owner = std::make_unique<ObservedResonator>();
    ObservedResonator& effect = *owner;
    effect.resume();
    const int factor = soakFactor();
    HostLock hostLock;
    std::atomic<bool> audioDone{false};
    std::atomic<bool> controlDone{false};
    std::atomic<int> finished{0};

    // Every generation a control thread saw, with the checksum of the settings it had.
    std::mutex seenMutex;
    std::map<std::uint64_t, std::uint64_t> controlSeen;
    auto note = [&] {
        const auto s = effect.controlSnapshot();
        std::lock_guard lock(seenMutex);
        controlSeen[s.generation] = s.checksum;
    };

    std::vector<std::uint8_t> randomBank(kBankSize);
    {
        std::mt19937 rng(5);
        for (int p = 0; p < 32; ++p) randomNominalProgram(rng, randomBank.data() + p * kRecordSize);
    }

    std::vector<std::thread> threads;
    threads.push_back(controlThread(21, 400 * factor, audioDone, finished, [&](std::mt19937& rng) {
        {
            const auto lock = hostLock.shared();
            effect.setParameter(static_cast<int>(rng() % 41), nominal(rng));
        }
        note();
    }));
    threads.push_back(controlThread(22, 400 * factor, audioDone, finished, [&](std::mt19937& rng) {
        {
            const auto lock = hostLock.shared();
            const int kind = kFirstKeyKind + static_cast<int>(rng() % 13);
            float value = nominal(rng);
            if (kind == 4) value *= 0.999f;  // decay below 1
            effect.setKeyParam(static_cast<int>(rng() % 88), kind, value);
        }
        note();
    }));
    threads.push_back(controlThread(23, 40 * factor, audioDone, finished, [&](std::mt19937& rng) {
        const unsigned what = rng() % 6;
        if (what == 0) {
            auto lock = hostLock.alone();
            void* data = nullptr;
            const bool preset = rng() % 2 == 0;
            const int size = effect.getChunk(&data, preset);
            const std::vector<std::uint8_t> copy(static_cast<std::uint8_t*>(data),
                                                 static_cast<std::uint8_t*>(data) + size);
            lock.unlock();
            const auto shared = hostLock.shared();
            ASSERT_EQ(effect.setChunk(const_cast<std::uint8_t*>(copy.data()), size, preset), 1);
        } else {
            const auto lock = hostLock.shared();
            if (what == 1) {
                ASSERT_EQ(effect.setChunk(randomBank.data(), static_cast<int>(kBankSize), false),
                          1);
            } else if (what == 2) {
                const int p = static_cast<int>(rng() % 32);
                ASSERT_EQ(effect.setChunk(randomBank.data() + p * kRecordSize,
                                          static_cast<int>(kRecordSize), true),
                          1);
            } else if (what == 3) {
                effect.setParameter(kTuningCommand, -1.0f);
            } else if (what == 4) {
                effect.resume();
            } else {
                effect.setProgram(static_cast<int>(rng() % 32));
            }
        }
        note();
    }));
    // What a host's display reads, with no host lock at all.
    threads.push_back(controlThread(24, 400 * factor, audioDone, finished, [&](std::mt19937& rng) {
        char text[64];
        const int i = static_cast<int>(rng() % 41);
        ASSERT_FALSE(std::isnan(effect.getParameter(i)));
        effect.getParameterDisplay(i, text);
        ASSERT_TRUE(effect.getProgramNameIndexed(0, static_cast<int>(rng() % 32), text));
    }));
    // The host's user-interface thread: the editor in a window of an X server
    // when there is one, else on the headless window. It takes no host lock: an
    // editor that only shows what changes writes nothing a host would guard.
    VirtualDisplay display;
    void* const parent = display.start() ? display.parent() : nullptr;
    std::atomic<int> editorCycles{0};
    threads.push_back(controlThread(25, 40 * factor, audioDone, finished, [&](std::mt19937& rng) {
        ASSERT_EQ(effect.dispatcher(vst2::effEditOpen, 0, 0, parent, 0.0f), 1);
        const int idles = 1 + static_cast<int>(rng() % 4);
        for (int i = 0; i < idles; ++i) effect.dispatcher(vst2::effEditIdle, 0, 0, nullptr, 0.0f);
        effect.dispatcher(vst2::effEditClose, 0, 0, nullptr, 0.0f);
        ++editorCycles;
    }));
    const int controlThreads = static_cast<int>(threads.size());

    std::vector<ObservedResonator::Snapshot> taken;
    taken.reserve(1 << 16);
    int blocks = 0;
    std::thread audio([&] {
        AudioThread thread(effect, 20);
        std::uint64_t last = 0;
        thread.run(300 * factor, controlDone, [&] {
            if (finished.load() >= controlThreads) controlDone = true;
            const auto s = effect.engineSnapshot();
            if (s.generation != last && taken.size() < taken.capacity()) taken.push_back(s);
            last = s.generation;
        });
        EXPECT_EQ(thread.nonFinite(), 0);
        blocks = thread.blocks();
        audioDone = true;
    });
    audio.join();
    for (auto& t : threads) t.join();

    int matched = 0;
    for (const auto& s : taken) {
        const auto found = controlSeen.find(s.generation);
        if (found == controlSeen.end()) continue;
        ++matched;
        EXPECT_EQ(found->second, s.checksum)
            << "generation " << s.generation
            << ": the engine took settings the control side never held";
    }
    EXPECT_GT(matched, 0) << "no hand-over could be compared";

    // Quiet now: the next block takes exactly what the control side holds.
    StereoBuffer in(64);
    StereoBuffer out(64);
    effect.processReplacing(in.get(), out.get(), 64);
    const auto control = effect.controlSnapshot();
    const auto engine = effect.engineSnapshot();
    EXPECT_EQ(engine.generation, control.generation);
    EXPECT_EQ(engine.checksum, control.checksum);
    std::printf("blocks: %d, hand-overs: %zu, compared: %d, editor cycles (%s): %d\n", blocks,
                taken.size(), matched, parent != nullptr ? "X server" : "headless",
                editorCycles.load());
}

}  // namespace
}  // namespace korvelin::testing
