// The default window icon: the first image of icons/icon.ico, decoded at
// build time.
#pragma once

#include <cstdint>
#include <span>

namespace tavrin {

struct WindowIconImage {
  uint32_t width = 0;
  uint32_t height = 0;
  // 4 bytes per pixel (red, green, blue, alpha; alpha not premultiplied),
  // rows from top to bottom.
  std::span<const uint8_t> rgba;
};

// Generated at build time: 32 x 32 pixels, 4,096 bytes.
extern const WindowIconImage kDefaultWindowIcon;

}  // namespace tavrin
