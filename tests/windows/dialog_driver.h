// Answers the plug-in's open-file dialog as a user would, for host-level tests
// on Windows: a timer of the test's thread, which runs inside the dialog's own
// modal loop, finds each dialog the plug-in opens on that thread, notes what it
// shows, and either types a path and presses Open or presses Cancel. A dialog
// nobody prepared an answer for is cancelled, so a test never waits on a window.
// Everything happens on the one thread: no second thread meets the loader while
// the test loads the plug-in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::testing::windows {

// What one dialog showed when it appeared.
struct DialogSighting {
    bool hasOwner = false;
    std::string title;
    std::string folder;                // the folder it shows
    std::string fileName;              // the name box's text
    std::vector<std::string> filters;  // the names in the file type list
    int selectedFilter = -1;
    std::vector<std::string> refusals;  // texts of the boxes the dialog raised over a choice
};

class DialogDriver {
public:
    // One driver at a time on a thread; it answers the dialogs opened on that thread.
    DialogDriver();
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // The answer to the coming dialogs: type this path into the name box and press Open.
    void choose(const std::string& path) { choice_ = path; }
    // Press Cancel (the answer until told otherwise).
    void cancel() { choice_.clear(); }

    const std::vector<DialogSighting>& calls() const { return sightings_; }
    std::size_t callCount() const { return sightings_.size(); }

    // Called by the thread's timer.
    void look();

private:
    void handleDialog(void* dialog);
    void handleRefusal(void* box, void* dialog);

    std::string choice_;  // empty: cancel
    std::vector<DialogSighting> sightings_;
    std::vector<void*> handled_;  // the open dialogs seen so far, each answered once
    std::uintptr_t timer_ = 0;
};

}  // namespace korvelin::testing::windows
