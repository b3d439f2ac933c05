// The one door from the VST 3 adapter to the effect: the sound, its parameters
// and programs, its saved state and its editor, in plain types. The adapter
// includes nothing else of the effect; this is the surface a format-neutral core
// takes over (effect_seam.cpp is the only file that knows the effect's own
// classes).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace korvelin::vst3fmt {

class EffectSeam {
public:
    // What the effect and its editor ask of the host (user-interface thread).
    class Host {
    public:
        enum class Edit { kBegin, kValue, kEnd };
        virtual void editorEdit(Edit kind, int index, float value) = 0;
        // The editor's window took a new size: the host should fit its own.
        virtual void editorResized(int width, int height) = 0;

    protected:
        ~Host() = default;
    };

    // Null when memory for the effect could not be had.
    static std::unique_ptr<EffectSeam> create(Host* host);
    virtual ~EffectSeam() = default;

    // Control side (not while processing): the rate and the largest block; the
    // rings and envelopes clear before the next block.
    virtual bool prepare(double rate, int maxFrames) = 0;
    // Audio or control thread, not while rendering: the rings and envelopes clear.
    virtual void resume() noexcept = 0;

    // Parameters by their table index. Any thread: the value as it stands.
    virtual float parameter(int index) const = 0;
    // Control thread.
    virtual void setParameter(int index, float value) = 0;
    // Audio thread: a host's value, handed to the effect when its control side is
    // free (never waiting for it); later values of the same index replace it.
    virtual void setParameterFromAudio(int index, float value) noexcept = 0;

    // Audio thread. A MIDI message at a frame of the segment rendered next; false
    // when the segment's list is full (render first). Channel 2 plays the feedback
    // voice, every other channel the keys.
    virtual bool midi(int frame, std::uint8_t status, std::uint8_t data1,
                      std::uint8_t data2) noexcept = 0;
    // Every sounding note ends at `frame` (after a reset).
    virtual void releaseAll(int frame) noexcept = 0;
    // Hands the messages so far to the effect, then renders frames [from, to);
    // the inputs are read before the outputs are written (they may be the same).
    virtual void render(const float* const* in, float* const* out, int from, int to) noexcept = 0;

    // Programs (control thread): 32 of them, one current.
    static constexpr int kPrograms = 32;
    virtual int program() const = 0;
    virtual void setProgram(int program) = 0;
    virtual std::string programName(int program) const = 0;

    // The versioned state: the bank, the current program, the tuning files'
    // contents (control thread). load is false, with nothing changed, for bytes
    // that are not a state.
    virtual std::vector<std::uint8_t> save() = 0;
    virtual bool load(const std::uint8_t* data, std::size_t size) = 0;
    static std::size_t maxStateBytes();

    // The editor (user-interface thread).
    virtual bool editorSize(int* width, int* height) = 0;
    virtual bool openEditor(void* parent) = 0;
    virtual void closeEditor() = 0;
    virtual void idleEditor() = 0;
};

}  // namespace korvelin::vst3fmt
