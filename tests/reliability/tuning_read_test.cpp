// A tuning file that takes long to read keeps no other thread waiting: a reader held at the
// point where it starts to read (the file reader's test seam) while another thread of the host
// changes parameters and programs, and the audio thread goes on with what it had.
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

#include "tests/reliability/reliability_support.h"
#include "tuning/tuning_file.h"

namespace korvelin::testing {
namespace {

// Holds the first read of one path until the test lets it go (or a long while has passed,
// so that a test that fails still ends).
class HeldRead {
public:
    explicit HeldRead(std::string path) : path_(std::move(path)) {
        instance_ = this;
        setFileReadObserver(&HeldRead::observe);
    }
    ~HeldRead() {
        release();
        setFileReadObserver(nullptr);
        instance_ = nullptr;
    }
    HeldRead(const HeldRead&) = delete;
    HeldRead& operator=(const HeldRead&) = delete;

    bool waitUntilHeld() {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::seconds(30), [&] { return held_; });
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }

private:
    static void observe(const char* path) { instance_->hold(path); }
    void hold(const char* path) {
        std::unique_lock lock(mutex_);
        if (path_ != path || held_) return;
        held_ = true;
        changed_.notify_all();
        changed_.wait_for(lock, std::chrono::seconds(30), [&] { return released_; });
    }

    static inline HeldRead* instance_ = nullptr;
    const std::string path_;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool held_ = false;
    bool released_ = false;
};

std::string writeOctaveUp() {
    const std::string path =
        ::testing::TempDir() + "korvelin-held-" + std::to_string(::getpid()) + ".tun";
    std::ofstream(path, std::ios::binary) << "[Exact Tuning]\nbasefreq = 16.351597831287414\n";
    return path;
}

void setPath(std::vector<std::uint8_t>& bank, int program, const std::string& path) {
    std::uint8_t* field = bank.data() + program * kRecordSize + kPathOffset;
    std::memset(field, 0, 200);
    std::memcpy(field, path.c_str(), path.size());
}

float standardPitch(int key) {
    return static_cast<float>(std::log(standardFrequency(key) / 12.0) / std::log(682.0));
}

TEST(Concurrency, OtherCallsGoOnWhileATuningFileIsRead) {
    const std::string map = writeOctaveUp();
    // Each route reaches the read its own way; `prepare` runs before the read is held.
    const struct {
        const char* what;
        int program;  // current while the read is held
        std::function<void(ObservedResonator&, std::vector<std::uint8_t>&)> prepare;
        std::function<void(ObservedResonator&, std::vector<std::uint8_t>&)> call;
    } routes[] = {
        {"a bank chunk", 0, [](ObservedResonator&, std::vector<std::uint8_t>&) {},
         [&](ObservedResonator& effect, std::vector<std::uint8_t>& bank) {
             setPath(bank, 0, map);
             EXPECT_EQ(effect.setChunk(bank.data(), static_cast<int>(bank.size()), false), 1);
         }},
        {"a program change", 3,
         [&](ObservedResonator& effect, std::vector<std::uint8_t>& bank) {
             setPath(bank, 3, map);
             EXPECT_EQ(effect.setChunk(bank.data(), static_cast<int>(bank.size()), false), 1);
         },
         [](ObservedResonator& effect, std::vector<std::uint8_t>&) { effect.setProgram(3); }},
        {"the tuning command", 0,
         [&](ObservedResonator& effect, std::vector<std::uint8_t>& bank) {
             setPath(bank, 0, map);
             EXPECT_EQ(effect.setChunk(bank.data(), static_cast<int>(bank.size()), false), 1);
         },
         [](ObservedResonator& effect, std::vector<std::uint8_t>&) {
             effect.setParameter(kTuningCommand, -1.0f);
         }},
    };
    // What another thread of the host does meanwhile, besides automation and a program query:
    // it selects another program, or restores the current one without a map. Either way the
    // held read comes back too late to tune the keys: they keep the standard tuning.
    const struct {
        const char* what;
        std::function<void(ObservedResonator&, const std::vector<std::uint8_t>& bank, int)> act;
        bool changesProgram;
    } others[] = {
        {"selects program 2",
         [](ObservedResonator& effect, const std::vector<std::uint8_t>&, int) {
             effect.setProgram(2);
         },
         true},
        {"restores the program without its map",
         [](ObservedResonator& effect, const std::vector<std::uint8_t>& bank, int program) {
             std::vector<std::uint8_t> record(bank.begin() + program * kRecordSize,
                                              bank.begin() + (program + 1) * kRecordSize);
             setPath(record, 0, "");
             EXPECT_EQ(effect.setChunk(record.data(), static_cast<int>(record.size()), true), 1);
         },
         false},
    };
    for (const auto& route : routes) {
        for (const auto& otherThread : others) {
            SCOPED_TRACE(std::string(route.what) + ", another thread " + otherThread.what);
            const auto owner = std::make_unique<ObservedResonator>();
            ObservedResonator& effect = *owner;
            effect.resume();
            std::vector<std::uint8_t> bank(kBankSize);
            void* data = nullptr;
            ASSERT_EQ(effect.getChunk(&data, false), static_cast<int>(kBankSize));
            std::memcpy(bank.data(), data, kBankSize);
            route.prepare(effect, bank);

            StereoBuffer in(64);
            StereoBuffer out(64);
            effect.processReplacing(in.get(), out.get(), 64);
            const std::uint64_t before = effect.takenGeneration();

            HeldRead held(map);
            std::thread reader([&] { route.call(effect, bank); });
            ASSERT_TRUE(held.waitUntilHeld()) << "the file was never read";

            auto other = std::async(std::launch::async, [&] {
                const int program = effect.getProgram();
                if (!otherThread.changesProgram) otherThread.act(effect, bank, program);
                effect.setParameter(kFeedbackDistortion, 0.75f);
                if (otherThread.changesProgram) otherThread.act(effect, bank, program);
                return program;
            });
            const bool answered =
                other.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
            EXPECT_TRUE(answered) << "another thread waited for the file";
            // Meanwhile the audio thread takes nothing: the change under way is not whole yet.
            effect.processReplacing(in.get(), out.get(), 64);
            EXPECT_EQ(effect.takenGeneration(), before);

            held.release();
            reader.join();
            EXPECT_EQ(other.get(), route.program);

            EXPECT_EQ(effect.getProgram(), otherThread.changesProgram ? 2 : route.program);
            const KeyParams* keys = effect.keyParams();
            for (int k = 0; k < kNumKeys; ++k) {
                EXPECT_FLOAT_EQ(keys[k].slot[kSlotPitch], standardPitch(k)) << "key " << k;
            }
            ASSERT_EQ(effect.getChunk(&data, false), static_cast<int>(kBankSize));
            const Chunk after(std::vector<std::uint8_t>(
                static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + kBankSize));
            EXPECT_EQ(after.global(20, route.program), 0.75f) << "automation reached its program";
            // The record of the program that read keeps its pitches in line with its map: the
            // file's own when it still names it, else those of the load that came after.
            const double factor = otherThread.changesProgram ? 2.0 : 1.0;
            EXPECT_EQ(after.tuningPath(route.program), otherThread.changesProgram ? map : "");
            for (int k = 0; k < kNumKeys; ++k) {
                EXPECT_FLOAT_EQ(after.key(k, kPitch, route.program),
                                static_cast<float>(std::log(factor * standardFrequency(k) / 12.0) /
                                                   std::log(682.0)))
                    << "key " << k;
            }

            // Quiet again: the next block takes exactly what the control side holds.
            effect.processReplacing(in.get(), out.get(), 64);
            const auto control = effect.controlSnapshot();
            const auto engine = effect.engineSnapshot();
            EXPECT_EQ(engine.generation, control.generation);
            EXPECT_EQ(engine.checksum, control.checksum);
        }
    }
    std::remove(map.c_str());
}

}  // namespace
}  // namespace korvelin::testing
