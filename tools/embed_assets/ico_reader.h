// Reads the first image of a Windows icon file whose images are stored as
// PNG (the form our icon file uses).
#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

namespace tavrin::embed {

struct RgbaImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // 4 bytes per pixel (red, green, blue, alpha; alpha not premultiplied),
  // rows from top to bottom.
  std::vector<uint8_t> pixels;
};

// Throws std::runtime_error when the file is not an icon file, its first
// image is not PNG, or the PNG does not decode.
RgbaImage decode_first_ico_image(std::string_view ico);

// Decodes a PNG file; throws std::runtime_error when it does not decode.
RgbaImage decode_png(std::string_view png);

}  // namespace tavrin::embed
