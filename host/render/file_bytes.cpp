/*
 * Loads a file's bytes unchanged, in binary mode, replacing what the vector held; an empty file
 * gives an empty vector and success, not an error.
 */
#include "host/render/file_bytes.h"

#include <fstream>
#include <iterator>

namespace korvelin::render {

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = "cannot be opened";
        return false;
    }
    bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    if (in.bad()) {
        *error = "cannot be read";
        return false;
    }
    return true;
}

}  // namespace korvelin::render
