// Output that appears under its name only when it is complete: each file is
// written to a temporary file in the same folder and renamed into place on
// success; on failure, and when the process is interrupted, it is removed.
#pragma once

#include <string>

namespace korvelin::render {

class PendingFile {
public:
    PendingFile() = default;
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;
    ~PendingFile();  // removes the temporary file unless it was committed

    // Creates an empty temporary file beside `path`; *error says why not.
    // "-" is standard output: the file is written out whole on commit.
    bool create(const std::string& path, std::string* error);
    // A descriptor of the temporary file, opened for writing; the caller owns it.
    int takeDescriptor();
    const std::string& path() const { return path_; }
    const std::string& temporaryPath() const { return temporary_; }

    // Moves the finished file to its name.
    bool commit(std::string* error);
    void discard();

private:
    std::string path_;
    std::string temporary_;
    int fd_ = -1;
    int slot_ = -1;  // in the interrupt cleanup table
};

// Installs the handlers that remove every pending file when the process is
// interrupted (SIGINT, SIGTERM, SIGHUP), then end it as the signal would.
void removePendingFilesOnInterrupt();

}  // namespace korvelin::render
