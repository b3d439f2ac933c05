/*
 * Moves steps between two stacks, done_ and undone_, whose backs are the next to undo and to redo.
 */
#include "editor/edit_history.h"

#include <utility>

namespace korvelin {

void EditHistory::push(EditStep step) {
    undone_.clear();
    done_.push_back(std::move(step));
    if (done_.size() > kMaxSteps) done_.pop_front();
}

const EditStep* EditHistory::undo() {
    if (done_.empty()) return nullptr;
    undone_.push_back(std::move(done_.back()));
    done_.pop_back();
    // The pointer is into undone_ itself, so use it before the next call that changes the history.
    return &undone_.back();
}

const EditStep* EditHistory::redo() {
    if (undone_.empty()) return nullptr;
    done_.push_back(std::move(undone_.back()));
    undone_.pop_back();
    return &done_.back();
}

EditStep* EditHistory::last() { return done_.empty() ? nullptr : &done_.back(); }

void EditHistory::dropLast() {
    if (!done_.empty()) done_.pop_back();
}

}  // namespace korvelin
