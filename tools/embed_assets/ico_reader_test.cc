/*
 * Decodes the application icon and compares it pixel for pixel with the 32x32 PNG, 32 by 32 by 4
 * giving 4096 bytes. It then checks three inputs are rejected: a short non-icon string, the icon
 * with the first byte of its PNG signature overwritten, and the first 40 bytes, whose header
 * passes but whose image range runs past the end.
 */
#include "ico_reader.h"

#include <gtest/gtest.h>

#include "file_io.h"


namespace tavrin::embed {
namespace {

TEST(DecodeFirstIcoImage, ReadsTheApplicationIcon) {
  const RgbaImage icon = decode_first_ico_image(read_file(TAVRIN_ICONS_DIR "/icon.ico"));
  const RgbaImage png = decode_png(read_file(TAVRIN_ICONS_DIR "/32x32.png"));
  EXPECT_EQ(icon.width, 32u);
  EXPECT_EQ(icon.height, 32u);
  EXPECT_EQ(icon.pixels.size(), 4096u);
  EXPECT_EQ(icon.pixels, png.pixels);
  EXPECT_EQ(icon.pixels[3], 0) << "the corners are transparent";
}

TEST(DecodeFirstIcoImage, RejectsWhatItCannotRead) {
  const std::string ico = read_file(TAVRIN_ICONS_DIR "/icon.ico");
  const size_t first_image = static_cast<uint8_t>(ico[6 + 12]);  // offset of the first image
  std::string bmp = ico;
  bmp[first_image] = 'X';  // no longer a PNG signature
  std::string truncated = ico.substr(0, 40);
  for (const std::string& bad : {std::string("not an icon"), bmp, truncated}) {
    EXPECT_THROW(decode_first_ico_image(bad), std::runtime_error);
  }
}

}  // namespace
}  // namespace tavrin::embed
