// Saves a picture as a PNG file, so a person can look at what a test saw, and
// reads reference pictures back.
#pragma once

#include <string>

#include "platform/vstgui/pixel_image.h"

namespace korvelin::testing {

bool savePng(const vstgui::PixelImage& picture, const std::string& path);
// Reads a PNG file back as a picture (Linux builds only); empty when it cannot.
vstgui::PixelImage loadPng(const std::string& path);

}  // namespace korvelin::testing
