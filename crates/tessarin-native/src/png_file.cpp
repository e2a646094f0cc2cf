#include "png_file.hpp"

#include <png.h>

#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace tessarin {
namespace {

// Decoder state kept outside the function that calls setjmp, so nothing it changes is lost when
// libpng jumps back on an error.
struct ReadState {
  std::span<const std::uint8_t> bytes;
  std::size_t offset = 0;
  std::uint64_t budget_pixels = 0;
  char message[160] = {};
  RgbaPicture picture;
};

void set_message(ReadState& state, const char* text) {
  std::snprintf(state.message, sizeof state.message, "%s", text);
}

[[noreturn]] void on_error(png_structp png, png_const_charp message) {
  set_message(*static_cast<ReadState*>(png_get_error_ptr(png)), message ? message : "PNG error");
  png_longjmp(png, 1);
}

void on_warning(png_structp, png_const_charp) {}

// libpng's own allocations (chunk buffers, rows, inflate state) are refused beyond a cap: a chunk
// that claims gigabytes is then skipped as unreadable instead of being allocated.
png_voidp capped_malloc(png_structp, png_alloc_size_t size) {
  return size <= kPngChunkMemoryMax * 8 ? std::malloc(size) : nullptr;
}

void plain_free(png_structp, png_voidp pointer) { std::free(pointer); }

void read_bytes(png_structp png, png_bytep out, png_size_t length) {
  auto& state = *static_cast<ReadState*>(png_get_io_ptr(png));
  if (length > state.bytes.size() - state.offset) png_error(png, "the file ends early");
  std::memcpy(out, state.bytes.data() + state.offset, length);
  state.offset += length;
}

// Reads the header, checks the declared size, then decodes to RGBA 8 bits per channel.
bool decode_rows(png_structp png, png_infop info, ReadState& state) {
  if (setjmp(png_jmpbuf(png))) return false;
  png_set_user_limits(png, kPictureMaxSide, kPictureMaxSide);
  png_set_chunk_malloc_max(png, static_cast<png_alloc_size_t>(kPngChunkMemoryMax));
  png_set_chunk_cache_max(png, 128);
  png_read_info(png, info);
  png_uint_32 width = 0, height = 0;
  int depth = 0, colour = 0, interlace = 0;
  png_get_IHDR(png, info, &width, &height, &depth, &colour, &interlace, nullptr, nullptr);
  if (std::uint64_t{width} * height > state.budget_pixels) {
    set_message(state, "the picture is too large");
    return false;
  }
  png_set_expand(png);  // palette and low bit depths to 8 bits, transparency to alpha
  png_set_scale_16(png);
  if ((colour & PNG_COLOR_MASK_COLOR) == 0) png_set_gray_to_rgb(png);
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const std::size_t row_bytes = std::size_t{width} * 4;
  if (png_get_rowbytes(png, info) != row_bytes) {
    set_message(state, "unexpected PNG row layout");
    return false;
  }
  std::vector<std::uint8_t>& pixels = state.picture.pixels;
  if (passes == 1) {
    // Rows are allocated as they arrive: a file that ends early costs only what it held.
    for (png_uint_32 y = 0; y < height; ++y) {
      pixels.resize(row_bytes * (std::size_t{y} + 1));
      png_read_row(png, pixels.data() + row_bytes * y, nullptr);
    }
  } else {
    pixels.resize(row_bytes * height);
    for (int pass = 0; pass < passes; ++pass) {
      for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels.data() + row_bytes * y, nullptr);
    }
  }
  state.picture.width = width;
  state.picture.height = height;
  return true;
}

std::optional<RgbaPicture> decode(ReadState& state, std::FILE* file, std::string* error) {
  png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, &state, on_error, on_warning,
                                             nullptr, capped_malloc, plain_free);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_read_struct(&png, nullptr, nullptr);
    if (error) *error = "out of memory";
    return std::nullopt;
  }
  if (file) {
    png_init_io(png, file);
  } else {
    png_set_read_fn(png, &state, read_bytes);
  }
  bool ok = false;
  try {
    ok = decode_rows(png, info, state);
  } catch (const std::bad_alloc&) {
    set_message(state, "out of memory");
  }
  png_destroy_read_struct(&png, &info, nullptr);
  if (!ok) {
    if (error) *error = state.message;
    return std::nullopt;
  }
  return std::move(state.picture);
}

}  // namespace

std::optional<RgbaPicture> read_png(const std::string& path, std::string* error,
                                    std::uint64_t budget_pixels) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    if (error) *error = std::strerror(errno);
    return std::nullopt;
  }
  ReadState state;
  state.budget_pixels = budget_pixels;
  auto picture = decode(state, file, error);
  std::fclose(file);
  return picture;
}

std::optional<RgbaPicture> decode_png(std::span<const std::uint8_t> bytes, std::string* error,
                                      std::uint64_t budget_pixels) {
  ReadState state;
  state.bytes = bytes;
  state.budget_pixels = budget_pixels;
  return decode(state, nullptr, error);
}

std::optional<std::string> encode_png(std::uint32_t width, std::uint32_t height,
                                      std::span<const std::uint8_t> rgba,
                                      std::vector<std::uint8_t>& out) {
  if (rgba.size() < std::uint64_t{width} * height * 4) return std::string("too few pixels");
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = width;
  image.height = height;
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) {
    std::string message = image.message;
    png_image_free(&image);
    return message;
  }
  out.resize(size);
  const int ok = png_image_write_to_memory(&image, out.data(), &size, 0, rgba.data(), 0, nullptr);
  std::string message = ok ? std::string() : std::string(image.message);
  png_image_free(&image);
  if (!ok) return message;
  out.resize(size);
  return std::nullopt;
}

std::optional<std::string> write_png(const std::string& path, std::uint32_t width,
                                     std::uint32_t height, std::span<const std::uint8_t> rgba) {
  std::vector<std::uint8_t> bytes;
  if (auto error = encode_png(width, height, rgba, bytes)) return error;
  return write_file_whole(path, bytes);
}

std::optional<std::string> write_file_whole(const std::string& path,
                                            std::span<const std::uint8_t> bytes) {
  const std::string temporary = path + ".tmp";
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) return std::string(std::strerror(errno));
  std::optional<std::string> error;
  if (std::fwrite(bytes.data(), 1, bytes.size(), file) != bytes.size()) error = std::strerror(errno);
  if (std::fflush(file) != 0 && !error) error = std::strerror(errno);
  if (std::fclose(file) != 0 && !error) error = std::strerror(errno);
  if (!error && std::rename(temporary.c_str(), path.c_str()) != 0) error = std::strerror(errno);
  if (error) std::remove(temporary.c_str());
  return error;
}

}  // namespace tessarin
