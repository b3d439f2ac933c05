// Reads a whole file into memory, with the one-line reason when it cannot.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace korvelin::render {

bool readFileBytes(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error);

}  // namespace korvelin::render
