// A PNG picture read into memory, for tests that look at what a renderer drew.
#ifndef BRAXEL_TESTS_SUPPORT_PNG_IMAGE_H_
#define BRAXEL_TESTS_SUPPORT_PNG_IMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace braxel::testing {

struct PngImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> gray;  // one byte a pixel, row by row, over a white background

  std::uint8_t at(int x, int y) const {
    return gray[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                static_cast<std::size_t>(x)];
  }
};

// Reads a PNG file as gray levels; throws std::runtime_error when it cannot.
PngImage readPng(const std::string& path);

}  // namespace braxel::testing

#endif  // BRAXEL_TESTS_SUPPORT_PNG_IMAGE_H_
