// Saves a picture as a PNG file, so a person can look at what a test saw.
#pragma once

#include <string>

#include "platform/vstgui/pixel_image.h"

namespace korvelin::testing {

bool savePng(const vstgui::PixelImage& picture, const std::string& path);

}  // namespace korvelin::testing
