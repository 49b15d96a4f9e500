/*
 * Takes the first image of a Windows icon file and decodes it to 8-bit RGBA with libpng's
 * simplified API. decode_first_ico_image checks the 6-byte header, reads the size and offset of
 * the first 16-byte directory entry, and checks that range lies in the file and starts with the
 * PNG signature before passing it to decode_png.
 */
#include "ico_reader.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace tavrin::embed {
namespace {

// Reads width bytes from at as a little-endian number, e.g. bytes 0x20 0x00 with width 2 give 32;
// callers have already checked the bytes exist.
uint32_t le(std::string_view bytes, size_t at, size_t width) {
  uint32_t value = 0;
  for (size_t i = 0; i < width; ++i) {
    value |= uint32_t{static_cast<uint8_t>(bytes[at + i])} << (8 * i);
  }
  return value;
}

}  // namespace

RgbaImage decode_first_ico_image(std::string_view ico) {
  // ICONDIR (reserved 0, type 1, count), then 16-byte entries.
  if (ico.size() < 6 + 16 || le(ico, 0, 2) != 0 || le(ico, 2, 2) != 1 || le(ico, 4, 2) == 0) {
    throw std::runtime_error("not an icon file");
  }
  const uint32_t size = le(ico, 6 + 8, 4);
  const uint32_t offset = le(ico, 6 + 12, 4);
  // Written as a subtraction so offset plus size cannot wrap; the first check keeps the
  // subtraction from underflowing.
  if (offset > ico.size() || size > ico.size() - offset) {
    throw std::runtime_error("the icon file's first image lies outside the file");
  }
  const std::string_view data = ico.substr(offset, size);
  if (!data.starts_with("\x89PNG\r\n\x1a\n")) {
    throw std::runtime_error("the icon file's first image is not PNG");
  }

  return decode_png(data);
}

RgbaImage decode_png(std::string_view png) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    throw std::runtime_error(std::string("cannot decode PNG image: ") + image.message);
  }
  // Set after begin_read so libpng converts any colour type to RGBA, and before PNG_IMAGE_SIZE,
  // which sizes the buffer from this format.
  image.format = PNG_FORMAT_RGBA;
  RgbaImage out{image.width, image.height, std::vector<uint8_t>(PNG_IMAGE_SIZE(image))};
  if (!png_image_finish_read(&image, nullptr, out.pixels.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error(std::string("cannot decode PNG image: ") + image.message);
  }
  return out;
}

}  // namespace tavrin::embed
