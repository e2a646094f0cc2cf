// The painter's upload buffers: lent to the instance list while mapped, copied into the "painter"
// buffer, mapped again.
#include "classes/painter_uploads.hpp"

#include <cstdint>
#include <string>

namespace portfolio {

PainterUploads::PainterUploads(const gpu::Device& device, std::uint64_t capacity) {
  for (std::size_t k = 0; k < count; ++k) {
    const std::string label = "painter-upload-" + std::to_string(k);
    buffers_[k] = device.create_buffer({.label = label,
                                        .size = capacity * sizeof(PainterInstance),
                                        .usage = gpu::BufferUsage::MapWrite | gpu::BufferUsage::CopySrc,
                                        .mapped_at_creation = true});
    lanes_[k] = range(k).empty() ? Lane::unused : Lane::free;
  }
}

PainterUploads::~PainterUploads() {
  // A map still on its way answers Aborted, which the callback ignores without reading `this`.
  for (gpu::Buffer& buffer : buffers_) buffer.destroy();
}

std::span<PainterInstance> PainterUploads::range(std::size_t k) {
  const std::span<std::byte> bytes = buffers_[k].get_mapped_range();
  if (reinterpret_cast<std::uintptr_t>(bytes.data()) % alignof(PainterInstance) != 0) return {};
  return {reinterpret_cast<PainterInstance*>(bytes.data()), bytes.size() / sizeof(PainterInstance)};
}

void PainterUploads::map_again() {
  for (std::size_t k = 0; k < count; ++k) {
    if (lanes_[k] != Lane::copied) continue;
    lanes_[k] = Lane::mapping;
    // Two words of capture: the callback is stored without an allocation.
    buffers_[k].map_async(gpu::MapMode::Write, 0, gpu::kWholeSize, [this, k](gpu::MapAsyncStatus status) {
      // Error (the device lost) keeps the buffer out of use.
      if (status == gpu::MapAsyncStatus::Success) lanes_[k] = Lane::free;
    });
  }
}

void PainterUploads::lend(InstanceList<PainterInstance>& list) {
  map_again();
  for (std::size_t k = 0; k < count; ++k) {
    if (lanes_[k] == Lane::lent) return list.use(range(k));
  }
  for (std::size_t k = 0; k < count; ++k) {
    if (lanes_[k] != Lane::free) continue;
    lanes_[k] = Lane::lent;
    return list.use(range(k));
  }
  list.use({});
}

bool PainterUploads::upload(gpu::Queue& queue, gpu::CommandEncoder& encoder, InstanceList<PainterInstance>& list,
                            const gpu::Buffer& destination) {
  map_again();
  const std::uint64_t bytes = std::uint64_t{list.size()} * sizeof(PainterInstance);
  if (bytes == 0) return false;
  for (std::size_t k = 0; k < count; ++k) {
    if (lanes_[k] != Lane::lent) continue;
    if (!list.in(range(k))) {
      lanes_[k] = Lane::free;  // outgrown: still mapped, lent again next frame
      break;
    }
    list.seal();
    buffers_[k].unmap();
    lanes_[k] = Lane::copied;
    encoder.copy_buffer_to_buffer(buffers_[k], 0, destination, 0, bytes);
    return true;
  }
  queue.write_buffer(destination, 0, list.data(), bytes);
  return false;
}

}  // namespace portfolio
