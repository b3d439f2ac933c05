// The editor's undo and redo: each edit the user makes in the window is one
// step with the state before and after it. A bar stroke, a Shift-drag or a
// typed bar value keeps the 88 values of its page; a knob drag, a reset or a
// typed value its parameter's value; a tuning load the whole program, as its
// chunk holds it. User-interface thread only.
#pragma once

#include <array>
#include <cstddef>
#include <deque>
#include <vector>

#include "effect/parameters.h"

namespace korvelin {

struct EditStep {
    enum class Kind { kKeys, kKnob, kProgram } kind = Kind::kKeys;
    int index = 0;  // kKeys: the page's kind; kKnob: the parameter
    float knobBefore = 0.0f;
    float knobAfter = 0.0f;
    std::array<float, kNumKeys> keysBefore{};
    std::array<float, kNumKeys> keysAfter{};
    std::vector<unsigned char> programBefore;
    std::vector<unsigned char> programAfter;
    // The page the window showed, shown again by an undo or a redo.
    float pageBefore = 0.0f;
    float pageAfter = 0.0f;
};

class EditHistory {
public:
    static constexpr std::size_t kMaxSteps = 100;

    // A new edit: the steps undone before it can no longer be redone.
    void push(EditStep step);
    // The last step done, now undone (null when there is none).
    const EditStep* undo();
    // The last step undone, now done again (null when there is none).
    const EditStep* redo();
    // The last step done, for an edit that continues it (a knob's typed value
    // after its double click's default); null when there is none.
    EditStep* last();
    void dropLast();
    std::size_t undoable() const { return done_.size(); }
    std::size_t redoable() const { return undone_.size(); }

private:
    std::deque<EditStep> done_;
    std::vector<EditStep> undone_;
};

}  // namespace korvelin
