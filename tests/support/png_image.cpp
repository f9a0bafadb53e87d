/*
 * Loads a PNG through libpng's simplified API as tightly packed 8-bit gray levels.
 */
#include "support/png_image.h"

#include <png.h>

#include <cstring>
#include <stdexcept>

namespace braxel::testing {

PngImage readPng(const std::string& path) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    throw std::runtime_error(path + ": " + image.message);
  }
  // Set before PNG_IMAGE_SIZE, which depends on it: a 4 by 3 picture needs 12 bytes.
  image.format = PNG_FORMAT_GRAY;
  PngImage result;
  result.width = static_cast<int>(image.width);
  result.height = static_cast<int>(image.height);
  result.gray.resize(PNG_IMAGE_SIZE(image));
  // Transparent pixels are blended onto this colour.
  png_color white{255, 255, 255};
  if (!png_image_finish_read(&image, &white, result.gray.data(), 0, nullptr)) {
    png_image_free(&image);
    throw std::runtime_error(path + ": " + image.message);
  }
  return result;
}

}  // namespace braxel::testing
