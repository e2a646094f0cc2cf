// The GPU side of the focused clip's upload slots: one buffer mapped for writing per slot of a
// `VideoSlots`, lent to the decoding threads while mapped. A frame whose planes are in a slot is
// taken from it (its buffer unmapped), copied into "video-luma" and "video-chroma" by the frame's
// encoder before any pass samples them, and the buffer is mapped again after that submission;
// once mapped, the slot is free for the decoding threads again.
//
// Threading: main thread only; the `VideoSlots` is shared with the decoding threads. Errors: GPU
// problems go to the GPU layer's error report; a slot whose buffer does not map stays out of use.
#pragma once

#include <array>
#include <memory>

#include <tessarin/gpu.hpp>

#include "classes/video_slots.hpp"

namespace portfolio {

namespace gpu = tessarin::gpu;

class VideoUploads {
 public:
  // Slots sized for the luma texture (its chroma texture half its size, two channels).
  VideoUploads(const gpu::Device& device, gpu::Texture luma, gpu::Texture chroma);
  // Closes the slots (waiting for a copy under way) before the buffers go.
  ~VideoUploads();
  VideoUploads(const VideoUploads&) = delete;
  VideoUploads& operator=(const VideoUploads&) = delete;

  const std::shared_ptr<VideoSlots>& slots() const { return slots_; }
  // Takes the slot holding the frame's planes for the next `record`; false when none holds them.
  // Older filled slots go back to the decoding threads either way.
  bool take(const VideoFrame& frame);
  // Maps again the buffers copied from in earlier frames (their submissions are out), then
  // records the copy of the slot taken since the last call.
  void record(gpu::CommandEncoder& encoder);

 private:
  enum class Lane : std::uint8_t { lent, to_copy, copied, mapping };
  void mapped(std::size_t slot, gpu::MapAsyncStatus status);

  std::shared_ptr<VideoSlots> slots_;
  std::array<gpu::Buffer, VideoSlots::count> buffers_;
  std::array<Lane, VideoSlots::count> lanes_{};  // the main thread's side of each slot
  gpu::Texture luma_;
  gpu::Texture chroma_;
};

}  // namespace portfolio
