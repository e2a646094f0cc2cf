#include "png_file.hpp"

#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tessarin {

std::optional<RgbaPicture> read_png(const std::string& path, std::string* error) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) {
    if (error) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  image.format = PNG_FORMAT_RGBA;
  RgbaPicture picture;
  picture.width = image.width;
  picture.height = image.height;
  const std::uint64_t bytes = std::uint64_t{image.width} * image.height * 4;
  if (bytes > (std::uint64_t{1} << 32)) {
    if (error) *error = "the picture is too large";
    png_image_free(&image);
    return std::nullopt;
  }
  picture.pixels.resize(static_cast<std::size_t>(bytes));
  if (!png_image_finish_read(&image, nullptr, picture.pixels.data(), 0, nullptr)) {
    if (error) *error = image.message;
    png_image_free(&image);
    return std::nullopt;
  }
  return picture;
}

std::optional<std::string> write_png(const std::string& path, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> rgba) {
  if (rgba.size() < std::uint64_t{width} * height * 4) return std::string("too few pixels");
  // Open the file ourselves so that a failure reports the system's error text.
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return std::string(std::strerror(errno));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  const int ok = png_image_write_to_stdio(&image, file, 0, rgba.data(), 0, nullptr);
  std::string message = ok ? std::string() : std::string(image.message);
  png_image_free(&image);
  if (std::fclose(file) != 0 && ok) return std::string(std::strerror(errno));
  if (!ok) return message;
  return std::nullopt;
}

}  // namespace tessarin
