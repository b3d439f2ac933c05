// Answers the plug-in's open-file dialog as a user would, for host-level tests
// on Windows: a watcher thread finds each dialog the plug-in opens in this
// process, notes what it shows, and either types a path and presses Open or
// presses Cancel. A dialog nobody prepared an answer for is cancelled, so a
// test never waits on a window.
#pragma once

#include <atomic>
#include <cstddef>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace korvelin::testing::windows {

// What one dialog showed when it appeared.
struct DialogSighting {
    bool hasOwner = false;
    std::string folder;                // the folder it shows
    std::string fileName;              // the name box's text
    std::vector<std::string> filters;  // the names in the file type list
    int selectedFilter = -1;
    std::vector<std::string> refusals;  // texts of the boxes the dialog raised over a choice
};

class DialogDriver {
public:
    DialogDriver();
    ~DialogDriver();
    DialogDriver(const DialogDriver&) = delete;
    DialogDriver& operator=(const DialogDriver&) = delete;

    // The answer to the coming dialogs: type this path into the name box and press Open.
    void choose(const std::string& path);
    // Press Cancel (the answer until told otherwise).
    void cancel();

    std::vector<DialogSighting> calls() const;
    std::size_t callCount() const;

private:
    void watch();
    void handleDialog(void* dialog);
    void handleRefusal(void* box, void* dialog);

    mutable std::mutex mutex_;
    std::string choice_;  // empty: cancel
    std::vector<DialogSighting> sightings_;
    std::vector<void*> handled_;  // the dialogs seen so far, each answered once
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};

}  // namespace korvelin::testing::windows
