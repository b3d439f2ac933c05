// What a VST 3 validator checks of an audio effect, run through the host
// library's loader on the bundle named by KORVELIN_VST3_BUNDLE: the module and
// its factory, the buses and their arrangements, the parameters, the state
// transitions, processing at every rate and block size, with and without
// buffers, lists and context, from another thread, and the state through a
// stream that moves a few bytes per call. The same suite runs on another
// vendor's bundle first, to show that the loader and the checks are right.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

#include "host/vst3_host.h"

namespace korvelin::testing {
namespace {

using namespace vst3;
using host::Vst3EventList;
using host::Vst3Module;
using host::Vst3ParameterChanges;
using host::Vst3Plugin;

// Loads the bundle named in the environment and drives its first effect through the interfaces'
// function tables, checking result codes, descriptions, samples and saved bytes. The fixture opens
// the module and creates the plug-in afresh for each test, and an unset variable or a path that
// does not exist skips the test. Tests on the stricter fixture share that setup. Most processing
// tests set the plug-in up and activate it, run blocks, then stop it, because setup belongs to the
// inactive state. The state tests share one routine that changes a value, saves, changes it back
// and loads.
std::string bundlePath() {
    const char* path = std::getenv("KORVELIN_VST3_BUNDLE");
    return path != nullptr ? path : "";
}

class Vst3Validator : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bundle = bundlePath();
        // Skipping here keeps the test body from running, so the bodies can use `plugin_` without
        // a null check. TearDown still runs, and resetting the empty pointers does nothing.
        if (bundle.empty() || !std::filesystem::exists(bundle)) {
            GTEST_SKIP() << "no bundle at '" << bundle << "' (tools/setup.sh installs zam-plugins)";
        }
        std::string error;
        module_ = Vst3Module::open(bundle, &error);
        ASSERT_NE(module_, nullptr) << error;
        plugin_ = Vst3Plugin::create(*module_, &error);
        ASSERT_NE(plugin_, nullptr) << error;
    }
    void TearDown() override {
        // The instance's function tables and code live in the library the module holds, so the
        // instance must go before the module.
        plugin_.reset();
        module_.reset();
    }

    IComponent* component() { return plugin_->component(); }
    IAudioProcessor* processor() { return plugin_->processor(); }
    IEditController* controller() { return plugin_->controller(); }
    bool supports64() {
        return processor()->vtbl->canProcessSampleSize(processor(), kSample64) == kResultTrue;
    }

    // Stereo buffers of a block's size, input noise, outputs poisoned.
    struct Buffers {
        // `in` and `out` hold raw pointers into `data`, which gets its full channel count here and
        // must not have its vectors resized afterwards. A copy of the struct would still point
        // into the original's samples. The input is a sine of amplitude 0.25, shifted by one
        // radian per channel so that the channels differ.
        explicit Buffers(int frames, int channels = 2) : data(channels) {
            for (int c = 0; c < channels; ++c) {
                data[c].in.resize(frames);
                // The fill value is finite, so a finiteness check alone would not notice an output
                // left unwritten; a caller has to compare with 1.0e9f as well.
                data[c].out.assign(frames, 1.0e9f);
                for (int i = 0; i < frames; ++i) data[c].in[i] = 0.25f * std::sin(0.01f * i + c);
                in.push_back(data[c].in.data());
                out.push_back(data[c].out.data());
            }
        }
        struct Channel {
            std::vector<float> in, out;
        };
        std::vector<Channel> data;
        std::vector<float*> in, out;
    };

    // A block with the buffers and nothing else: every list and the context null.
    tresult bare(Buffers& io, int frames) {
        // The bus claims the plug-in's main channel count whatever `io` holds, so the caller must
        // build `io` with at least that many channels in each direction.
        AudioBusBuffers ins{plugin_->mainInputChannels(), 0, {io.in.data()}};
        AudioBusBuffers outs{plugin_->mainOutputChannels(), 0, {io.out.data()}};
        // The empty braces null the parameter lists, event lists and context and zero the sample
        // size field, which stands for 32-bit samples.
        ProcessData data{};
        data.numSamples = frames;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ins;
        data.outputs = &outs;
        return plugin_->processRaw(&data);
    }

    // Declared before `plugin_`, so that default destruction, which runs in reverse, also drops
    // the instance first.
    std::unique_ptr<Vst3Module> module_;
    std::unique_ptr<Vst3Plugin> plugin_;
};

// Checks beyond the validator's, from the facts of the interface: run on our
// bundle only (another vendor's need not pass them).
class Vst3Strict : public Vst3Validator {};

// The module, its factory and its classes -------------------------------------

TEST_F(Vst3Validator, ModuleAndFactoryDescribeTheirClasses) {
    EXPECT_NE(module_->factory2(), nullptr) << "the factory answers IPluginFactory2";
    EXPECT_NE(module_->factory3(), nullptr) << "the factory answers IPluginFactory3";
    const PFactoryInfo& info = module_->factoryInfo();
    // These are fixed-size arrays, so a terminator must lie inside each one; without it, reading
    // the field as a string would run past its end.
    EXPECT_NE(std::memchr(info.vendor, 0, sizeof info.vendor), nullptr);
    EXPECT_NE(std::memchr(info.url, 0, sizeof info.url), nullptr);
    EXPECT_NE(std::memchr(info.email, 0, sizeof info.email), nullptr);
    const Vst3Module::ClassInfo* effect = module_->firstEffect();
    ASSERT_NE(effect, nullptr);
    EXPECT_FALSE(effect->name.empty());
    // With position 0, `rfind` can match only at the start, which makes this a prefix test:
    // "Fx|Delay" gives 0, while "Instrument|Fx" gives npos and fails.
    EXPECT_EQ(effect->subCategories.rfind("Fx", 0), 0u) << effect->subCategories;
    EXPECT_EQ(host::uidText(effect->cid.data()).size(), 32u);

    // Every class's three descriptions agree.
    IPluginFactory* f = module_->factory();
    const int32 count = f->vtbl->countClasses(f);
    // Fatal, because the loop below uses one index for both the factory and the loader's list.
    ASSERT_EQ(count, static_cast<int32>(module_->classes().size()));
    for (int32 i = 0; i < count; ++i) {
        // A missing third factory interface was already recorded as a failure above, and that
        // check does not end the test, so the loop has to step around the null itself.
        if (module_->factory3() == nullptr) break;
        PClassInfoW w{};
        ASSERT_EQ(module_->factory3()->vtbl->getClassInfoUnicode(module_->factory3(), i, &w),
                  kResultOk);
        EXPECT_EQ(std::memcmp(w.cid, module_->classes()[i].cid.data(), 16), 0);
        EXPECT_EQ(host::fromUtf16(w.name, 64), module_->classes()[i].name);
        EXPECT_EQ(std::string(w.category), module_->classes()[i].category);
    }
}

TEST_F(Vst3Strict, FactoryRefusesWhatItDoesNotHave) {
    IPluginFactory* f = module_->factory();
    PClassInfo out{};
    // Indices run from 0 to count - 1, so the count itself is the first one past the end.
    EXPECT_EQ(f->vtbl->getClassInfo(f, f->vtbl->countClasses(f), &out), kInvalidArgument);
    EXPECT_EQ(f->vtbl->getClassInfo(f, -1, &out), kInvalidArgument);
    // An unknown class or interface gives nothing.
    void* obj = reinterpret_cast<void*>(1);
    const char unknown[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // `obj` starts as a non-null value, so the check after the call passes only if the factory
    // itself writes null when it refuses.
    EXPECT_NE(f->vtbl->createInstance(f, unknown, kIComponentIid.bytes, &obj), kResultOk);
    EXPECT_EQ(obj, nullptr);
    obj = reinterpret_cast<void*>(1);
    // Here the class exists and only the interface is wrong: a run loop is something a host
    // offers, not an effect. The output pointer must be cleared in this case too.
    EXPECT_NE(
        f->vtbl->createInstance(f, module_->firstEffect()->cid.data(), kIRunLoopIid.bytes, &obj),
        kResultOk);
    EXPECT_EQ(obj, nullptr);
}

TEST_F(Vst3Strict, ObjectsAnswerTheirInterfacesAndNoOthers) {
    // FUnknown gives one fixed pointer, whichever interface it is asked on.
    auto* a = host::queryAs<FUnknown>(component(), kFUnknownIid);
    auto* b = host::queryAs<FUnknown>(processor(), kFUnknownIid);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a, b);
    // A successful query hands back a counted reference, so `a` and `b` each need a release even
    // though they are the same pointer.
    host::releaseObject(a);
    host::releaseObject(b);
    auto* base = host::queryAs<IPluginBase>(component(), kIPluginBaseIid);
    EXPECT_NE(base, nullptr);
    host::releaseObject(base);
    void* obj = reinterpret_cast<void*>(1);
    EXPECT_EQ(component()->vtbl->queryInterface(component(), kIRunLoopIid.bytes, &obj),
              kNoInterface);
    EXPECT_EQ(obj, nullptr);
    // The counts come back to where they were.
    const uint32 before = component()->vtbl->addRef(component());
    // addRef returns the count after adding and release the count after removing. From a count of
    // 3, `before` is 4 and release must return 3.
    EXPECT_EQ(component()->vtbl->release(component()), before - 1);
}

TEST_F(Vst3Validator, EditorClassIsTheComponentOrAValidClass) {
    if (plugin_->singleComponent()) {
        char cid[16] = {};
        // With one object serving as both component and controller there is no separate controller
        // class to name, so the call must not succeed.
        EXPECT_NE(component()->vtbl->getControllerClassId(component(), cid), kResultOk);
        return;
    }
    char cid[16] = {};
    ASSERT_EQ(component()->vtbl->getControllerClassId(component(), cid), kResultOk);
    const char zero[16] = {};
    EXPECT_NE(std::memcmp(cid, zero, 16), 0);
    bool listed = false;
    for (const auto& c : module_->classes()) {
        // The id is raw bytes that may include zeros, so the string is built with an explicit
        // length of 16 rather than up to the first zero. The category must match too: an id listed
        // as some other kind of class does not count.
        listed |= c.cid == std::string(cid, 16) && c.category == kVstComponentControllerClass;
    }
    EXPECT_TRUE(listed);
}

// Buses ------------------------------------------------------------------------

TEST_F(Vst3Validator, BusesAreNamedConsistentAndActivate) {
    int total = 0;
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection dir : {kInput, kOutput}) {
            const int32 n = component()->vtbl->getBusCount(component(), type, dir);
            total += n;
            for (int32 i = 0; i < n; ++i) {
                BusInfo first;
                // The first reading starts from 0x5A bytes and the later ones from 0 to 19, so a
                // byte the plug-in leaves unwritten differs between them and fails the memcmp.
                // That covers the tail of the name after its terminator, so the plug-in has to
                // fill the whole structure.
                std::memset(&first, 0x5A, sizeof first);
                ASSERT_EQ(component()->vtbl->getBusInfo(component(), type, dir, i, &first),
                          kResultTrue);
                EXPECT_EQ(first.mediaType, type);
                EXPECT_EQ(first.direction, dir);
                EXPECT_FALSE(host::fromUtf16(first.name, 128).empty()) << "bus names";
                // Twenty more readings, each byte for byte the first.
                for (int k = 0; k < 20; ++k) {
                    BusInfo again;
                    std::memset(&again, k, sizeof again);
                    component()->vtbl->getBusInfo(component(), type, dir, i, &again);
                    ASSERT_EQ(std::memcmp(&first, &again, sizeof first), 0);
                }
                // Each bus is switched on and off again, so the test leaves no bus active behind
                // it.
                EXPECT_EQ(component()->vtbl->activateBus(component(), type, dir, i, 1), kResultOk);
                EXPECT_EQ(component()->vtbl->activateBus(component(), type, dir, i, 0), kResultOk);
            }
        }
    }
    EXPECT_GE(total, 1);
}

TEST_F(Vst3Strict, BusesPastTheLastAreRefused) {
    for (MediaType type : {kAudio, kEvent}) {
        for (BusDirection dir : {kInput, kOutput}) {
            // `n` is the first index past the last bus. For a kind the plug-in does not have it is
            // 0, so there even index 0 must be refused.
            const int32 n = component()->vtbl->getBusCount(component(), type, dir);
            BusInfo past{};
            EXPECT_EQ(component()->vtbl->getBusInfo(component(), type, dir, n, &past),
                      kInvalidArgument);
            EXPECT_EQ(component()->vtbl->getBusInfo(component(), type, dir, -1, &past),
                      kInvalidArgument);
            EXPECT_NE(component()->vtbl->activateBus(component(), type, dir, n, 1), kResultOk);
        }
    }
}

TEST_F(Vst3Validator, ArrangementsAgreeWithTheBuses) {
    for (BusDirection dir : {kInput, kOutput}) {
        const int32 n = component()->vtbl->getBusCount(component(), kAudio, dir);
        for (int32 i = 0; i < n; ++i) {
            BusInfo bus{};
            ASSERT_EQ(component()->vtbl->getBusInfo(component(), kAudio, dir, i, &bus), kResultOk);
            SpeakerArrangement a = 0;
            ASSERT_EQ(processor()->vtbl->getBusArrangement(processor(), dir, i, &a), kResultTrue);
            EXPECT_EQ(channelCount(a), bus.channelCount);
        }
    }
    // Stereo in and out is taken; mono either taken with the counts to match, or
    // refused with the arrangement kept one the plug-in supports.
    if (plugin_->mainInputChannels() != 2 || plugin_->mainOutputChannels() != 2) return;
    // Stereo comes again after mono to show that the plug-in can return to it, whether it took
    // mono or refused it.
    for (SpeakerArrangement arr : {kArrStereo, kArrMono, kArrStereo}) {
        SpeakerArrangement in = arr, out = arr;
        const tresult r = processor()->vtbl->setBusArrangements(processor(), &in, 1, &out, 1);
        if (arr == kArrStereo) {
            EXPECT_EQ(r, kResultTrue);
        }
        for (BusDirection dir : {kInput, kOutput}) {
            SpeakerArrangement now = 0;
            BusInfo bus{};
            processor()->vtbl->getBusArrangement(processor(), dir, 0, &now);
            component()->vtbl->getBusInfo(component(), kAudio, dir, 0, &bus);
            EXPECT_EQ(channelCount(now), bus.channelCount);
            // Only an accepted request has to show up exactly. After a refusal the plug-in may
            // hold another arrangement, and just the agreement of channel counts above is
            // required.
            if (r == kResultTrue) {
                EXPECT_EQ(now, arr);
            }
        }
        // Arrangements are negotiated while the plug-in is inactive, so setup and activation
        // follow the request, and the stop at the end of the pass makes it inactive for the next
        // one.
        ASSERT_TRUE(plugin_->setup(44100.0, 512));
        ASSERT_TRUE(plugin_->setActive(true));
        plugin_->setProcessing(true);
        SpeakerArrangement now = 0;
        processor()->vtbl->getBusArrangement(processor(), kOutput, 0, &now);
        // At least two channels are allocated, but the buses below claim only the arrangement's
        // count: for mono, two buffers exist and the plug-in is told of one.
        Buffers io(64, std::max(2, channelCount(now)));
        AudioBusBuffers ins{channelCount(now), 0, {io.in.data()}};
        AudioBusBuffers outs{channelCount(now), 0, {io.out.data()}};
        ProcessData data{};
        data.numSamples = 64;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ins;
        data.outputs = &outs;
        EXPECT_EQ(plugin_->processRaw(&data), kResultOk);
        plugin_->stop();
    }
}

// Parameters -------------------------------------------------------------------

TEST_F(Vst3Validator, ParametersFollowTheRules) {
    const int32 n = controller()->vtbl->getParameterCount(controller());
    ASSERT_GE(n, 0);
    auto* units = host::queryAs<IUnitInfo>(controller(), kIUnitInfoIid);
    // The root unit is present from the start, so parameters that belong to it pass even when the
    // controller has no unit interface.
    std::set<UnitID> unitIds = {kRootUnitId};
    if (units != nullptr) {
        for (int32 u = 0; u < units->vtbl->getUnitCount(units); ++u) {
            UnitInfo info{};
            ASSERT_EQ(units->vtbl->getUnitInfo(units, u, &info), kResultOk);
            EXPECT_GE(info.id, 0);
            EXPECT_FALSE(host::fromUtf16(info.name, 128).empty());
            unitIds.insert(info.id);
        }
    }
    std::set<ParamID> ids;
    int bypasses = 0;
    for (int32 i = 0; i < n; ++i) {
        ParameterInfo info{};
        ASSERT_EQ(controller()->vtbl->getParameterInfo(controller(), i, &info), kResultOk) << i;
        const std::string title = host::fromUtf16(info.title, 128);
        SCOPED_TRACE(title);
        // `insert` reports false in `second` when the id is already in the set, which is how a
        // duplicate shows. The set is used again below to check the MIDI assignments.
        EXPECT_TRUE(ids.insert(info.id).second) << "ids are unique";
        // Ids are unsigned; one with the top bit set turns negative in the cast and fails. VST 3
        // keeps that upper half for hosts.
        EXPECT_GE(static_cast<int32>(info.id), 0);
        EXPECT_FALSE(title.empty());
        EXPECT_GE(info.stepCount, 0);
        EXPECT_GE(info.defaultNormalizedValue, 0.0);
        EXPECT_LE(info.defaultNormalizedValue, 1.0);
        EXPECT_TRUE(unitIds.count(info.unitId)) << "unit " << info.unitId;
        const bool readOnly = info.flags & kIsReadOnly;
        EXPECT_FALSE(readOnly && (info.flags & kCanAutomate));
        EXPECT_FALSE(readOnly && (info.flags & kIsProgramChange));
        if (info.flags & kIsBypass) {
            ++bypasses;
            // Masks out the two flags a bypass may carry; whatever remains, such as read-only or
            // program change, fails.
            EXPECT_EQ(info.flags & ~(kIsBypass | kCanAutomate), 0);
        }
        // The conversions are each other's inverse, and the text reads back.
        const double v = info.defaultNormalizedValue;
        const double plain = controller()->vtbl->normalizedParamToPlain(controller(), info.id, v);
        // The tolerance allows for rounding on the way to the plain value and back. The trip is
        // made from the default value alone.
        EXPECT_NEAR(controller()->vtbl->plainParamToNormalized(controller(), info.id, plain), v,
                    1e-6);
        String128 text{};
        EXPECT_EQ(controller()->vtbl->getParamStringByValue(controller(), info.id, v, text),
                  kResultOk);
    }
    EXPECT_LE(bypasses, 1);
    host::releaseObject(units);

    // MIDI controllers map onto listed parameters only.
    if (auto* map = host::queryAs<IMidiMapping>(controller(), kIMidiMappingIid)) {
        const int32 buses = component()->vtbl->getBusCount(component(), kEvent, kInput);
        for (int32 bus = 0; bus < buses; ++bus) {
            BusInfo info{};
            component()->vtbl->getBusInfo(component(), kEvent, kInput, bus, &info);
            for (int16 ch = 0; ch < info.channelCount; ++ch) {
                // VST 3 continues the numbering after MIDI's controllers 0 to 127, with aftertouch
                // at 128 and pitch bend at 129, so the loop runs past 127.
                for (int16 cc = 0; cc <= 130; ++cc) {
                    ParamID id = kNoParamId;
                    // A controller with no assignment answers something other than kResultTrue and
                    // is passed over; `id` is looked at only after a success.
                    if (map->vtbl->getMidiControllerAssignment(map, bus, ch, cc, &id) ==
                        kResultTrue) {
                        EXPECT_TRUE(ids.count(id)) << "channel " << ch << " controller " << cc;
                    }
                }
            }
        }
        host::releaseObject(map);
    }
}

// State transitions ----------------------------------------------------------------

TEST_F(Vst3Validator, TerminateInitializeAndValidTransitions) {
    for (int sampleSize : {kSample32, kSample64}) {
        if (sampleSize == kSample64 && !supports64()) continue;
        for (int round = 0; round < 4; ++round) {
            // Setup comes before activation, and the way down mirrors the way up: inactive first,
            // then the buses off, then terminate.
            ASSERT_TRUE(plugin_->setup(44100.0, 1024, sampleSize));
            ASSERT_TRUE(plugin_->activateAllBuses(true));
            ASSERT_TRUE(plugin_->setActive(true));
            ASSERT_TRUE(plugin_->setActive(false));
            ASSERT_TRUE(plugin_->activateAllBuses(false));
            ASSERT_EQ(component()->vtbl->terminate(component()), kResultOk);
            // The same object is initialized again rather than created anew, so each round after
            // the first tests a component that has been terminated before. The last round also
            // leaves it initialized for the calls below and for TearDown.
            ASSERT_EQ(component()->vtbl->initialize(component(), plugin_->hostContext()),
                      kResultOk);
        }
    }
    // The scanner's habit: inactive and never processing, told to stop all the same.
    EXPECT_TRUE(plugin_->setProcessing(false));
    EXPECT_TRUE(plugin_->setActive(false));
}

TEST_F(Vst3Validator, SuspendAndResume) {
    for (int i = 0; i < 3; ++i) {
        // The middle pass uses another rate, so each new setup changes the rate from the one
        // before it.
        ASSERT_TRUE(plugin_->setup(i == 1 ? 48000.0 : 44100.0, 512));
        ASSERT_TRUE(plugin_->setActive(true));
        ASSERT_TRUE(plugin_->setActive(false));
    }
}

TEST_F(Vst3Validator, ProcessContextRequirementsFromVersion37) {
    const Vst3Module::ClassInfo* effect = module_->firstEffect();
    int major = 0, minor = 0;
    // The digits of "VST 3.7.14" or any other spelling.
    const std::size_t digit = effect->sdkVersion.find_first_of("0123456789");
    if (digit != std::string::npos) {
        std::sscanf(effect->sdkVersion.c_str() + digit, "%d.%d", &major, &minor);
    }
    auto* req =
        host::queryAs<IProcessContextRequirements>(processor(), kIProcessContextRequirementsIid);
    // 3.7 and 4.0 require the interface, 3.6 does not. An older plug-in that offers it all the
    // same still gets the call below.
    if (major > 3 || (major == 3 && minor >= 7)) {
        EXPECT_NE(req, nullptr) << effect->sdkVersion;
    }
    if (req != nullptr) req->vtbl->getProcessContextRequirements(req);
    host::releaseObject(req);
}

// Processing -------------------------------------------------------------------

TEST_F(Vst3Validator, ProcessWithNoListsAndNoContext) {
    for (int sampleSize : {kSample32, kSample64}) {
        if (sampleSize == kSample64 && !supports64()) continue;
        ASSERT_TRUE(plugin_->setup(44100.0, 8192, sampleSize));
        ASSERT_TRUE(plugin_->activateAllBuses(true));
        ASSERT_TRUE(plugin_->setActive(true));
        plugin_->setProcessing(true);
        for (int block = 0; block < 3; ++block) {
            if (sampleSize == kSample32) {
                Buffers io(64, std::max(2, plugin_->mainOutputChannels()));
                ASSERT_EQ(bare(io, 64), kResultOk);
                for (int c = 0; c < plugin_->mainOutputChannels(); ++c) {
                    // The comparison with the fill value shows that each sample was written, which
                    // the finiteness test alone cannot.
                    for (float s : io.data[c].out) ASSERT_TRUE(std::isfinite(s) && s != 1.0e9f);
                }
            } else {
                std::vector<double> l(64, 0.1), r(64, -0.1), ol(64), orr(64);
                double* in[2] = {l.data(), r.data()};
                double* out[2] = {ol.data(), orr.data()};
                ASSERT_EQ(plugin_->process64(in, out, 64), kResultOk);
                for (double s : ol) ASSERT_TRUE(std::isfinite(s));
            }
        }
        // Leaves the plug-in inactive so that the next sample size can be set up.
        plugin_->stop();
    }
}

TEST_F(Vst3Validator, ProcessFromAnotherThread) {
    ASSERT_TRUE(plugin_->setup(44100.0, 64));
    ASSERT_TRUE(plugin_->activateAllBuses(true));
    ASSERT_TRUE(plugin_->setActive(true));
    // A plain int is enough: only the audio thread writes it while that thread runs, and this one
    // reads it after the join.
    int failures = 0;
    std::thread audio([&] {
        // Setup and activation happen on the test's thread, but processing is switched on and off
        // by the thread that processes. Failures are counted there and judged after the join.
        if (!plugin_->setProcessing(true)) ++failures;
        Buffers io(64, std::max(2, plugin_->mainOutputChannels()));
        for (int i = 0; i < 9999; ++i) {
            if (plugin_->process(io.in.data(), io.out.data(), 64) != kResultOk) ++failures;
        }
        if (!plugin_->setProcessing(false)) ++failures;
    });
    audio.join();
    EXPECT_EQ(failures, 0);
    plugin_->stop();
}

TEST_F(Vst3Validator, SilenceFlagsAndLongSilence) {
    ASSERT_TRUE(plugin_->start(44100.0, 1024));
    const int ch = std::max(2, plugin_->mainInputChannels());
    // Goes through each combination of silence bits. For stereo, flags 0 to 3 mean neither
    // channel, the first, the second and both.
    for (uint64 flags = 0; flags < (uint64{1} << plugin_->mainInputChannels()); ++flags) {
        // The buffers carry the sine whatever the flags say, so flagged channels hold sound here
        // and the plug-in has to cope with the mismatch.
        Buffers io(256, ch);
        AudioBusBuffers ins{plugin_->mainInputChannels(), flags, {io.in.data()}};
        // The output flags start with all bits set, like leftovers from an earlier block.
        AudioBusBuffers outs{plugin_->mainOutputChannels(), ~uint64{0}, {io.out.data()}};
        ProcessData data{};
        data.numSamples = 256;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ins;
        data.outputs = &outs;
        EXPECT_EQ(plugin_->processRaw(&data), kResultOk) << "flags " << flags;
    }
    // Twenty seconds of silence, flagged: the output stays finite.
    std::vector<float> zero(1024, 0.0f), l(1024), r(1024);
    // All input channels point at the one buffer of zeros, which works because input is only read.
    std::vector<float*> in(ch, zero.data());
    float* out[2] = {l.data(), r.data()};
    // 20 * 44100 / 1024 is 861 in whole blocks, just under twenty seconds.
    for (int block = 0; block < 20 * 44100 / 1024; ++block) {
        AudioBusBuffers ins{plugin_->mainInputChannels(), (uint64{1} << ch) - 1, {in.data()}};
        // Built anew for each block with flags 0, so a bit found set after the call was set by the
        // plug-in for this block.
        AudioBusBuffers outs{plugin_->mainOutputChannels(), 0, {out}};
        ProcessData data{};
        data.numSamples = 1024;
        data.numInputs = data.numOutputs = 1;
        data.inputs = &ins;
        data.outputs = &outs;
        ASSERT_EQ(plugin_->processRaw(&data), kResultOk);
        for (float s : l) ASSERT_TRUE(std::isfinite(s));
        // A channel flagged silent holds zeros.
        for (int c = 0; c < 2; ++c) {
            if (outs.silenceFlags & (uint64{1} << c)) {
                for (float s : (c == 0 ? l : r)) ASSERT_EQ(s, 0.0f);
            }
        }
    }
}

TEST_F(Vst3Validator, ParameterFlushes) {
    ASSERT_TRUE(plugin_->start(44100.0, 1024));
    ParameterInfo info{};
    // `info` is filled only when there is a parameter; otherwise `hasParam` is false and the list
    // below is sent empty.
    const bool hasParam = plugin_->paramCount() > 0 && plugin_->paramInfo(0, &info);
    for (int kind = 0; kind < 3; ++kind) {
        Vst3ParameterChanges changes;
        // Kind 0 sends a change and no buses, kind 1 a change with buses that have no channels,
        // and kind 2 neither change list nor buses.
        if (hasParam && kind != 2) changes.add(info.id, 0, 0.5);
        AudioBusBuffers ins{0, 0, {nullptr}};
        AudioBusBuffers outs{0, 0, {nullptr}};
        ProcessData data{};
        // A block of no samples is how a host delivers parameter changes without asking for audio,
        // so the plug-in must not expect buffers here.
        data.numSamples = 0;
        data.inputParameterChanges = kind != 2 ? changes.list() : nullptr;
        if (kind == 1) {
            // Buses there, with no channels.
            data.numInputs = data.numOutputs = 1;
            data.inputs = &ins;
            data.outputs = &outs;
        }
        EXPECT_EQ(plugin_->processRaw(&data), kResultOk) << "flush " << kind;
    }
}

TEST_F(Vst3Validator, VariableBlockSizes) {
    ASSERT_TRUE(plugin_->start(44100.0, 8192));
    std::uint32_t seed = 7;
    Buffers io(8192, std::max(2, plugin_->mainOutputChannels()));
    for (int i = 0; i < 21; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The first two blocks are the extremes, 0 and the 8192 promised at start; the rest fall
        // between 0 and 8191. The fixed seed repeats the same sizes on each run, and the shift
        // drops the low bits, which vary least in this kind of generator. The unsigned
        // multiplication wraps by design.
        const int frames = i == 0 ? 0 : i == 1 ? 8192 : static_cast<int>((seed >> 8) % 8192);
        const tresult r = plugin_->process(io.in.data(), io.out.data(), frames);
        // The result of an empty block is not judged, but the call must still return.
        if (frames > 0) {
            EXPECT_EQ(r, kResultOk) << frames;
        }
    }
}

TEST_F(Vst3Validator, ProcessFormats) {
    for (double rate : {22050.0, 32000.0, 44100.0, 48000.0, 88200.0, 96000.0, 192000.0, 384000.0,
                        1234.5678, 12345.678, 123456.78, 1234567.8}) {
        SCOPED_TRACE(rate);
        // The rate is fixed while the plug-in is active, so each rate goes through the whole cycle
        // from setup to stop. The fractional and extreme rates would show up filter or delay
        // arithmetic that turns non-finite.
        ASSERT_TRUE(plugin_->setup(rate, 1024));
        ASSERT_TRUE(plugin_->activateAllBuses(true));
        ASSERT_TRUE(plugin_->setActive(true));
        plugin_->setProcessing(true);
        Buffers io(1024, std::max(2, plugin_->mainOutputChannels()));
        ASSERT_EQ(plugin_->process(io.in.data(), io.out.data(), 1024), kResultOk);
        for (float s : io.data[0].out) ASSERT_TRUE(std::isfinite(s));
        plugin_->stop();
    }
}

TEST_F(Vst3Validator, ParameterChangesWithinABlock) {
    ASSERT_TRUE(plugin_->start(44100.0, 1024));
    const int n = plugin_->paramCount();
    Buffers io(1024, std::max(2, plugin_->mainOutputChannels()));
    // A step of 1024 gives each parameter one point at offset 0, a step of 1 gives 1024 points,
    // one per sample, and a step of 100 gives 11, at 0 to 1000.
    for (int step : {1024, 1, 100}) {
        Vst3ParameterChanges changes;
        for (int p = 0; p < n; ++p) {
            ParameterInfo info{};
            ASSERT_TRUE(plugin_->paramInfo(p, &info));
            // Only parameters a host may automate are driven. Program changes are left out, since
            // choosing a program can alter many values at once.
            if (!(info.flags & kCanAutomate) || (info.flags & kIsProgramChange)) continue;
            for (int at = 0; at < 1024; at += step) {
                // The fraction stays in 0 to 1, below 1: offset 100 of parameter 2 gives 0.37 *
                // 102 = 37.74, so 0.74. Offsets rise within each parameter, the order a queue's
                // points must have.
                changes.add(info.id, at, std::fmod(0.37 * (at + p), 1.0));
            }
        }
        Vst3ParameterChanges out;
        ASSERT_EQ(
            plugin_->process(io.in.data(), io.out.data(), 1024, &changes, nullptr, nullptr, &out),
            kResultOk);
        for (float s : io.data[0].out) ASSERT_TRUE(std::isfinite(s));
    }
}

TEST_F(Vst3Validator, ProcessesWithAContextAndEvents) {
    ASSERT_TRUE(plugin_->start(48000.0, 512));
    ProcessContext context{};
    // The state bits tell the plug-in which fields it may read. The rate, tempo and signature are
    // filled in below, and the two times stay at zero from the empty braces.
    context.state = kContTimeValid | kSystemTimeValid | kTempoValid | kTimeSigValid | kPlaying;
    context.sampleRate = 48000.0;
    context.tempo = 120.0;
    context.timeSigNumerator = context.timeSigDenominator = 4;
    Vst3EventList events;
    events.noteOn(10, 60, 0.8f);
    events.noteOff(400, 60);
    Buffers io(512, std::max(2, plugin_->mainOutputChannels()));
    // In place, as hosts give them.
    for (int c = 0; c < static_cast<int>(io.in.size()); ++c) io.out[c] = io.in[c];
    ASSERT_EQ(plugin_->process(io.in.data(), io.out.data(), 512, nullptr, &events, &context),
              kResultOk);
    // The output pointers were redirected to the input buffers, so the processed samples are found
    // in `in`, and `out` still holds its fill value.
    for (float s : io.data[0].in) ASSERT_TRUE(std::isfinite(s));
}

// State ------------------------------------------------------------------------

// A value changed through the host (a block's queue, or a flush, and the
// controller), saved, changed again, then the saved state loaded: the controller
// has the saved value again, and the state saves as it was. Streams move `chunk`
// bytes per call (0: any).
void roundTrip(Vst3Plugin& plugin, std::size_t chunk, bool byFlush = false) {
    IEditController* controller = plugin.controller();
    ParameterInfo info{};
    int index = 0;
    const int n = plugin.paramCount();
    for (; index < n; ++index) {
        ASSERT_TRUE(plugin.paramInfo(index, &info));
        // Stops at the first parameter that can be automated and is not a program change, leaving
        // its description in `info`. If there is none, `index` reaches `n` and the check below
        // ends the routine.
        if ((info.flags & kCanAutomate) && !(info.flags & kIsProgramChange)) break;
    }
    ASSERT_LT(index, n);
    // The target lies at least 0.375 from the default: a default of 0.5 gives 0.875, one of 0.75
    // gives 0.125. A load that did nothing could therefore not pass for a restored value.
    const double target = info.defaultNormalizedValue > 0.5 ? 0.125 : 0.875;
    ASSERT_TRUE(plugin.start(44100.0, 512));
    Vst3ParameterChanges changes;
    changes.add(info.id, 0, target);
    std::vector<float> l(64, 0.0f), r(64, 0.0f);
    float* io[2] = {l.data(), r.data()};
    auto deliver = [&] {
        if (!byFlush) return plugin.process(io, io, 64, &changes);
        ProcessData flush{};
        // With the rest of the structure zero, this carries the queue with no samples and no
        // buses. Both forms read the same `changes`, so refilling that list is enough for the
        // second delivery.
        flush.inputParameterChanges = changes.list();
        return plugin.processRaw(&flush);
    };
    ASSERT_EQ(deliver(), kResultOk);
    // The processor got the value through the queue. The controller may be a separate object, so
    // it is told as well, as a host would do.
    controller->vtbl->setParamNormalized(controller, info.id, target);
    std::vector<std::uint8_t> saved, savedCtrl;
    ASSERT_TRUE(plugin.saveState(&saved, &savedCtrl, chunk));
    EXPECT_FALSE(saved.empty());

    changes.clear();
    // Puts both halves back to the default before the load, so that finding the target afterwards
    // can only come from the saved state.
    changes.add(info.id, 0, info.defaultNormalizedValue);
    ASSERT_EQ(deliver(), kResultOk);
    controller->vtbl->setParamNormalized(controller, info.id, info.defaultNormalizedValue);
    // The load happens between start and stop, so the plug-in has to accept a state while it is
    // active.
    ASSERT_TRUE(plugin.loadState(saved, savedCtrl, chunk));
    EXPECT_NEAR(controller->vtbl->getParamNormalized(controller, info.id), target, 1e-6);
    std::vector<std::uint8_t> again, againCtrl;
    ASSERT_TRUE(plugin.saveState(&again, &againCtrl, chunk));
    // Compared byte for byte, so saving must be deterministic: equal values have to give identical
    // bytes, with nothing in them that varies from one save to the next.
    EXPECT_EQ(again, saved);
    EXPECT_EQ(againCtrl, savedCtrl);
    // Leaves the plug-in stopped, so a caller can run the routine again on the same instance, as
    // the loop over chunk sizes does.
    plugin.stop();
}

TEST_F(Vst3Validator, StateRoundTrips) { roundTrip(*plugin_, 0); }

// Streams may move fewer bytes than asked, and hosts' do: a plug-in loops on the
// counts. (The other vendor's bundle fails this one: it writes each call's first
// bytes again.)
TEST_F(Vst3Strict, StateRoundTripsThroughStreamsOfAFewBytes) {
    std::vector<std::uint8_t> comp, ctrl, comp3, ctrl3;
    ASSERT_TRUE(plugin_->saveState(&comp, &ctrl));
    // The same state is saved again through a stream limited to 3 bytes per call. A writer that
    // ignored the returned counts would lose or repeat bytes and differ from the unrestricted
    // save.
    ASSERT_TRUE(plugin_->saveState(&comp3, &ctrl3, 3));
    EXPECT_EQ(comp3, comp);
    EXPECT_EQ(ctrl3, ctrl);
    // These sizes split wider fields at varying places: with 5, an eight-byte value moves as 5
    // bytes and then 3, on loading as well as on saving.
    for (std::size_t chunk : {1, 5, 7}) {
        SCOPED_TRACE(chunk);
        roundTrip(*plugin_, chunk);
    }
}

// A flush's values are the processor's as a block's are (what the validator's
// bypass persistence leans on).
TEST_F(Vst3Strict, FlushedValuesReachTheState) { roundTrip(*plugin_, 0, true); }

}  // namespace
}  // namespace korvelin::testing
