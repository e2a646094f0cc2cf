// The painter's upload buffers: a few buffers mapped for writing, one of which lends its range to
// the painter's instance list at the frame's start, so that the frame update writes the instances
// straight into memory the GPU copies from. The frame's encoder copies the used range into the
// "painter" vertex buffer (a buffer mapped for writing cannot be a vertex buffer), and the buffer
// is mapped again after that submission. A frame that finds no buffer mapped, or whose instances
// outgrew the lent range (the list then holds them all in its own storage), is written through
// the queue as a whole.
//
// After `upload` the list still reads the frame's instances where they were written until the
// next `lend`: the GPU layer maps a buffer's memory once for the buffer's life and nothing writes
// it before it is lent again.
//
// Threading: main thread only. Errors: GPU problems go to the GPU layer's error report; a buffer
// that does not map (again) stays out of use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include <tessarin/gpu.hpp>

#include "classes/instance_list.hpp"
#include "classes/painter.hpp"

namespace portfolio {

namespace gpu = tessarin::gpu;

class PainterUploads {
 public:
  // Three frames in flight and a spare.
  static constexpr std::size_t count = 4;

  // `count` buffers of `capacity` instances each, mapped.
  PainterUploads(const gpu::Device& device, std::uint64_t capacity);
  ~PainterUploads();
  PainterUploads(const PainterUploads&) = delete;
  PainterUploads& operator=(const PainterUploads&) = delete;

  // The frame's start: maps again the buffers copied from in earlier frames (their submissions
  // are out), then empties `list` into the range of a mapped buffer (the one lent before when no
  // frame took it), or into its own storage when none is mapped.
  void lend(InstanceList<PainterInstance>& list);
  // The list's instances into the first size x 96 bytes of `destination`: copied by `encoder`
  // from the lent buffer when they are all in it (the buffer is then unmapped and the list
  // sealed), else written through `queue`. True when copied.
  bool upload(gpu::Queue& queue, gpu::CommandEncoder& encoder, InstanceList<PainterInstance>& list,
              const gpu::Buffer& destination);

 private:
  // free: mapped, not lent; unused: never mapped or did not map again.
  enum class Lane : std::uint8_t { free, lent, copied, mapping, unused };
  void map_again();
  std::span<PainterInstance> range(std::size_t k);

  std::array<gpu::Buffer, count> buffers_;
  std::array<Lane, count> lanes_{};
};

}  // namespace portfolio
