// Writes the factory bank's files: make_factory_bank MAP_FOLDER OUT_FOLDER.
// tools/make_factory_bank.sh runs it to rewrite examples/presets/.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "tools/factory/factory_bank.h"

// Exit status is 0 when the files are written, 1 when generation or a write fails, and 2 for wrong
// arguments.
int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: make_factory_bank MAP_FOLDER OUT_FOLDER\n");
        return 2;
    }
    try {
        // The whole map is built before the loop starts, so an exception while generating leaves
        // the output folder untouched. A failed write stops partway and keeps the files already
        // written.
        for (const auto& [name, bytes] : korvelin::factory::factoryFiles(argv[1])) {
            const std::string path = std::string(argv[2]) + "/" + name;
            // An output stream does not create folders, so the parent folder must exist first.
            std::filesystem::create_directories(std::filesystem::path(path).parent_path());
            std::ofstream file(path, std::ios::binary | std::ios::trunc);
            file.write(reinterpret_cast<const char*>(bytes.data()),
                       static_cast<std::streamsize>(bytes.size()));
            // A failed open makes the later write a no-op and leaves the stream failed, so this
            // one test covers opening, writing and flushing.
            if (!file.flush()) {
                std::fprintf(stderr, "make_factory_bank: cannot write %s\n", path.c_str());
                return 1;
            }
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "make_factory_bank: %s\n", e.what());
        return 1;
    }
    return 0;
}
