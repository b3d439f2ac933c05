// One build of the Faust peer: the generated class (FAUST_HEADER, FAUST_CLASS)
// behind the FaustBank interface, as FAUST_FACTORY. The build compiles this file
// once per mode and set of flags.
#include <map>
#include <memory>
#include <string>

#include <faust/dsp/dsp.h>
#include <faust/gui/UI.h>
#include <faust/gui/meta.h>

#include "bench/faust/faust_bank.h"

#include FAUST_HEADER

namespace korvelin::bench {
namespace {

// Collects the zones of the number entries by label.
class EntryMap : public UI {
public:
    // The pointers lead into the generated object, so they hold only as long as it does. A label
    // that occurs twice keeps the last zone.
    std::map<std::string, FAUSTFLOAT*> zones;

    // Groups are ignored, so entries are found by their bare label, which must be unique across
    // all boxes.
    void openTabBox(const char*) override {}
    void openHorizontalBox(const char*) override {}
    void openVerticalBox(const char*) override {}
    void closeBox() override {}
    void addButton(const char* label, FAUSTFLOAT* zone) override { zones[label] = zone; }
    void addCheckButton(const char* label, FAUSTFLOAT* zone) override { zones[label] = zone; }
    void addVerticalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
                           FAUSTFLOAT) override {
        zones[label] = zone;
    }
    void addHorizontalSlider(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT,
                             FAUSTFLOAT, FAUSTFLOAT) override {
        zones[label] = zone;
    }
    void addNumEntry(const char* label, FAUSTFLOAT* zone, FAUSTFLOAT, FAUSTFLOAT, FAUSTFLOAT,
                     FAUSTFLOAT) override {
        zones[label] = zone;
    }
    // Bargraphs are values the DSP writes, so they are not collected and set does not find them.
    void addHorizontalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addVerticalBargraph(const char*, FAUSTFLOAT*, FAUSTFLOAT, FAUSTFLOAT) override {}
    void addSoundfile(const char*, const char*, Soundfile**) override {}
    void declare(FAUSTFLOAT*, const char*, const char*) override {}
};

class Bank : public FaustBank {
public:
    void init(int sampleRate) override {
        dsp_.init(sampleRate);
        // Initialising puts the controls back to their defaults and the map is rebuilt, so values
        // have to be set after init; before it, set finds no label.
        entries_.zones.clear();
        dsp_.buildUserInterface(&entries_);
    }
    bool set(const std::string& label, float value) override {
        // A lookup with [] would insert a null zone for an unknown label.
        const auto it = entries_.zones.find(label);
        if (it == entries_.zones.end()) return false;
        *it->second = value;
        return true;
    }
    void compute(int frames, float** inputs, float** outputs) override {
        dsp_.compute(frames, inputs, outputs);
    }

private:
    FAUST_CLASS dsp_;
    // Points into dsp_, so a copied Bank would still set the entries of the original.
    EntryMap entries_;
};

}  // namespace

// Stands outside the unnamed namespace so that other files can link to it, while Bank stays local
// and the builds' classes do not clash.
std::unique_ptr<FaustBank> FAUST_FACTORY() { return std::make_unique<Bank>(); }

}  // namespace korvelin::bench
