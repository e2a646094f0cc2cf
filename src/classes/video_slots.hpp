// Upload slots for the focused clip's frames: four blocks of memory (in the app, GPU buffers
// mapped for writing) into which a clip's decoding thread copies each frame's planes as it
// publishes the frame, so that the main thread only records a copy into the video textures.
// A slot is free (memory given, may be claimed), writing (the decoding thread copies into it),
// filled (holds the planes of the frame stamped with its stamp; a newer frame may be copied over
// it) or taken (the main thread's until it gives the memory back with `provide`). A frame that
// found no slot carries no stamp and is written from its own planes, as is a frame whose slot was
// reused or went back to free before the main thread took it.
//
// Threading: shared (shared_ptr) by the app's main thread and the `stage` hooks of the clips'
// decoding threads. One mutex guards the states; it is held for state changes only, never during
// a copy (the main thread may take it while it holds a playback's latest lock; the decoding thread
// holds no other lock with it). The main thread never takes back a slot being written: `close`
// waits for that copy to end, after which no thread touches the memory. Errors: none; a frame of
// another size than the layout is not staged.
#pragma once

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "classes/media_video.hpp"

namespace portfolio {

// Where a frame's planes lie in a slot: luma rows, then interleaved chroma rows, each at a pitch
// that is a multiple of 256 bytes (as buffer-to-texture copies need).
struct VideoPlaneLayout {
  std::uint64_t width = 0;  // luma texels; the chroma plane has ceil(width / 2) x ceil(height / 2)
  std::uint64_t height = 0;
  std::uint64_t luma_pitch = 0;    // bytes per luma row
  std::uint64_t chroma_pitch = 0;  // bytes per chroma row
  std::uint64_t chroma_offset = 0;
  std::uint64_t bytes = 0;  // one slot

  static VideoPlaneLayout for_size(std::uint32_t width, std::uint32_t height);
};

class VideoSlots {
 public:
  // One for each frame in flight whose copy the GPU may still read (up to three), and one that a
  // decoding thread fills meanwhile.
  static constexpr std::size_t count = 4;
  enum class State : std::uint8_t { taken, free, writing, filled };

  explicit VideoSlots(const VideoPlaneLayout& layout) : layout_(layout) {}
  const VideoPlaneLayout& layout() const { return layout_; }

  // Main thread. Gives a taken slot its memory (at least layout().bytes, else ignored): it is free.
  void provide(std::size_t slot, std::span<std::byte> memory);
  // The filled slot holding `frame`'s planes, which becomes taken; every other filled slot older
  // than it (all of them when the frame has no stamp) becomes free. None when the frame has no
  // stamp or its slot went back to free.
  std::optional<std::size_t> take(const VideoFrame& frame);
  // Nothing is staged from now on; returns once no slot is being written, every slot taken.
  void close();
  State state(std::size_t slot) const;

  // Decoding thread (the playback's `stage` hook): copies the frame's planes into a free slot, or
  // else over the oldest filled one, and stamps the frame; when every slot is taken or being
  // written, or once closed, the frame stays unstamped.
  void stage(VideoFrame& frame);

  // The steps `stage` takes around its copy: a slot to write into (now writing) with its memory
  // and the stamp it will hold, none when there is none or once closed; then that slot filled.
  struct Write {
    std::size_t slot = 0;
    std::span<std::byte> memory;
    std::uint64_t stamp = 0;
  };
  std::optional<Write> begin_write();
  void end_write(const Write& write);

 private:
  struct Slot {
    std::span<std::byte> memory;
    std::uint64_t stamp = 0;  // of the frame it holds, when filled
    State state = State::taken;
  };

  const VideoPlaneLayout layout_;
  mutable std::mutex mutex_;
  std::condition_variable written_;  // a copy ended while closing
  std::array<Slot, count> slots_{};
  std::uint64_t stamps_ = 0;  // the last stamp given
  bool closed_ = false;
};

// Makes the playback's decoding thread stage every frame it publishes into `slots`; the hook keeps
// a share of them. Call before the thread starts.
void stage_frames_when_published(VideoPlayback& playback, std::shared_ptr<VideoSlots> slots);

}  // namespace portfolio
