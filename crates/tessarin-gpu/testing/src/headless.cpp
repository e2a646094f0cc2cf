// A validated headless device and blocking read-backs for tests.
#include <gtest/gtest.h>

#include <cstring>

#include <tessarin/gpu_testing.hpp>

namespace tessarin::gpu::testing {

// ADD_FAILURE does not end the test, so every validation message in a test is reported, not only
// the first one.
InstanceDescriptor validating_instance(TestingSeams seams) {
  return {.validation_message_callback =
              [](std::string_view message) { ADD_FAILURE() << "Vulkan validation: " << message; },
          .testing = std::move(seams)};
}

// Swapping empties the shared vector in place; the callback keeps the same vector and goes on
// appending to it.
std::vector<std::string> HeadlessDevice::take_errors() {
  std::vector<std::string> out;
  out.swap(*errors);
  return out;
}

void HeadlessDevice::expect_no_errors() {
  for (const std::string& e : take_errors()) ADD_FAILURE() << "GPU error: " << e;
}

// Each failing step records a test failure and returns null, so callers must check the pointer
// before using it.
std::unique_ptr<HeadlessDevice> make_headless_device(const HeadlessOptions& options) {
  auto gpu = std::make_unique<HeadlessDevice>();
  auto instance = Instance::create(validating_instance(options.seams));
  if (!instance) {
    ADD_FAILURE() << "no instance: " << instance.error();
    return nullptr;
  }
  gpu->instance = std::move(instance.value());
  auto adapter = gpu->instance.request_adapter();
  if (!adapter) {
    ADD_FAILURE() << "no adapter: " << adapter.error();
    return nullptr;
  }
  gpu->adapter = std::move(adapter.value());
  // The callbacks capture copies of the shared pointers rather than gpu, so the vectors stay alive
  // even if the HeadlessDevice goes first.
  auto errors = gpu->errors;
  auto losses = gpu->losses;
  // Timestamp queries are added only when the adapter offers them, on top of the features the test
  // requires.
  auto device = gpu->adapter.request_device(
      {.label = "test",
       .required_features = options.required_features | (gpu->adapter.features() & Feature::TimestampQuery),
       .uncaptured_error_callback = [errors](ErrorType, std::string_view m) { errors->emplace_back(m); },
       .device_lost_callback = [losses](DeviceLostReason r, std::string_view m) { losses->emplace_back(r, m); }});
  if (!device) {
    ADD_FAILURE() << "no device: " << device.error();
    return nullptr;
  }
  gpu->device = std::move(device.value());
  gpu->queue = gpu->device.get_queue();
  return gpu;
}

namespace {
// mapped stays false unless the map callback has reported Success by the time wait_idle returns.
std::vector<std::byte> map_whole(const Device& device, Buffer& buffer) {
  bool mapped = false;
  buffer.map_async(MapMode::Read, 0, kWholeSize, [&](MapAsyncStatus s) { mapped = s == MapAsyncStatus::Success; });
  device.wait_idle();
  std::vector<std::byte> out;
  if (!mapped) {
    ADD_FAILURE() << "the read-back buffer did not map";
    return out;
  }
  std::span<const std::byte> bytes = buffer.get_const_mapped_range();
  out.assign(bytes.begin(), bytes.end());
  buffer.unmap();
  return out;
}
}  // namespace

std::vector<std::byte> read_texture(const Device& device, const Texture& texture, uint32_t mip_level,
                                    uint32_t array_layer) {
  // Each mip halves the size, with a floor of 1: width 100 at mip 3 gives 12.
  const uint32_t w = std::max(1u, texture.width() >> mip_level), h = std::max(1u, texture.height() >> mip_level);
  const uint64_t row = uint64_t(w) * bytes_per_texel(texture.format());
  // Rows are padded to the copy alignment; if that alignment were 256, a 40-texel RGBA8 row of 160
  // bytes would get a 256-byte pitch.
  const uint64_t pitch = (row + kCopyBytesPerRowAlignment - 1) / kCopyBytesPerRowAlignment * kCopyBytesPerRowAlignment;
  Buffer buffer = device.create_buffer(
      {.label = "test-readback", .size = pitch * h, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder({.label = "test-readback"});
  encoder.copy_texture_to_buffer(
      {.texture = texture, .mip_level = mip_level, .origin = {0, 0, array_layer}},
      {.buffer = buffer, .layout = {.bytes_per_row = static_cast<uint32_t>(pitch), .rows_per_image = h}}, {w, h, 1});
  device.get_queue().submit(encoder.finish());
  std::vector<std::byte> padded = map_whole(device, buffer);
  std::vector<std::byte> out(row * h);
  // If the buffer maps short, the zero-filled result is returned unchanged.
  if (padded.size() < pitch * h) return out;
  // Each padded row is copied down to its tight width.
  for (uint32_t y = 0; y < h; ++y) std::memcpy(out.data() + y * row, padded.data() + y * pitch, row);
  return out;
}

std::vector<std::byte> read_buffer(const Device& device, const Buffer& buffer) {
  // The copy size is rounded up to a multiple of 4, so 10 bytes become 12; the result is trimmed
  // back to the buffer's size afterwards.
  const uint64_t size = (buffer.size() + 3) / 4 * 4;
  Buffer staging =
      device.create_buffer({.label = "test-readback", .size = size, .usage = BufferUsage::MapRead | BufferUsage::CopyDst});
  CommandEncoder encoder = device.create_command_encoder({.label = "test-readback"});
  encoder.copy_buffer_to_buffer(buffer, 0, staging, 0, size);
  device.get_queue().submit(encoder.finish());
  std::vector<std::byte> out = map_whole(device, staging);
  out.resize(buffer.size());
  return out;
}

}  // namespace tessarin::gpu::testing
