// The upload slots' states and the decoding thread's copy into them.
#include "classes/video_slots.hpp"

#include <cstring>

namespace portfolio {

// Lays out a frame's planes in an upload slot and moves each of the four slots through taken,
// free, writing and filled under one mutex. For example, width 1000 and height 7 give luma pitch
// 1024, chroma row 2 × 500 = 1000 padded to 1024, chroma offset 7168 and 7168 + 1024 × 4 = 11264
// bytes. The decoding thread's `stage` claims a slot with `begin_write`, copies rows without the
// lock, and `end_write` fills it with a new stamp, which goes on the frame. The main thread's
// `take` claims the slot with that stamp, `provide` hands memory back, and `close` waits until no
// slot is writing.
VideoPlaneLayout VideoPlaneLayout::for_size(std::uint32_t width, std::uint32_t height) {
  const auto aligned = [](std::uint64_t n) { return (n + 255) / 256 * 256; };
  VideoPlaneLayout l;
  l.width = width;
  l.height = height;
  l.luma_pitch = aligned(l.width);
  l.chroma_pitch = aligned(2 * ((l.width + 1) / 2));
  l.chroma_offset = l.luma_pitch * l.height;
  l.bytes = l.chroma_offset + l.chroma_pitch * ((l.height + 1) / 2);
  return l;
}

void VideoSlots::provide(std::size_t slot, std::span<std::byte> memory) {
  std::lock_guard lock(mutex_);
  // A short span, a slot index past the end or a slot that is not taken is ignored, so `provide`
  // never disturbs a slot that is free, being written or filled.
  if (closed_ || slot >= count || slots_[slot].state != State::taken || memory.size() < layout_.bytes) return;
  slots_[slot] = {.memory = memory, .stamp = 0, .state = State::free};
}

std::optional<std::size_t> VideoSlots::take(const VideoFrame& frame) {
  std::lock_guard lock(mutex_);
  std::optional<std::size_t> found;
  for (std::size_t k = 0; k < count; ++k) {
    Slot& s = slots_[k];
    if (s.state != State::filled) continue;
    // Stamps come from `++stamps_` starting at 0, so a real stamp is at least 1 and 0 means the
    // frame was never staged.
    if (frame.staged != 0 && s.stamp == frame.staged) {
      s.state = State::taken;
      found = k;
    } else if (frame.staged == 0 || s.stamp < frame.staged) {
      s.state = State::free;  // a frame nobody will show
    }
  }
  return found;
}

void VideoSlots::close() {
  std::unique_lock lock(mutex_);
  closed_ = true;
  const auto writing = [&] {
    for (const Slot& s : slots_)
      if (s.state == State::writing) return true;
    return false;
  };
  // `end_write` notifies only once `closed_` is set, which is exactly when this wait can be
  // pending.
  written_.wait(lock, [&] { return !writing(); });
  for (Slot& s : slots_) s = {};
}

VideoSlots::State VideoSlots::state(std::size_t slot) const {
  std::lock_guard lock(mutex_);
  // An index past the end reads as taken, the state in which a slot is never written to.
  return slot < count ? slots_[slot].state : State::taken;
}

std::optional<VideoSlots::Write> VideoSlots::begin_write() {
  std::lock_guard lock(mutex_);
  if (closed_) return std::nullopt;
  // A free slot, else the one holding the oldest filled frame: the newer frame replaces it (the
  // main thread only ever shows the latest), so a slow main thread still finds its latest frame
  // staged.
  std::size_t k = 0;
  while (k < count && slots_[k].state != State::free) ++k;
  // Runs only when no free slot was found (k still equals count), and picks the filled slot with
  // the smallest stamp.
  for (std::size_t j = 0; k == count && j < count; ++j)
    if (slots_[j].state == State::filled && (k == count || slots_[j].stamp < slots_[k].stamp)) k = j;
  if (k == count) return std::nullopt;
  slots_[k].state = State::writing;
  return Write{.slot = k, .memory = slots_[k].memory, .stamp = ++stamps_};
}

void VideoSlots::end_write(const Write& write) {
  bool closing = false;
  {
    std::lock_guard lock(mutex_);
    if (write.slot >= count || slots_[write.slot].state != State::writing) return;
    slots_[write.slot].state = State::filled;
    slots_[write.slot].stamp = write.stamp;
    closing = closed_;
  }
  // Notified after the lock is released, so the waiting `close` can take the mutex at once.
  if (closing) written_.notify_all();
}

void VideoSlots::stage(VideoFrame& frame) {
  const VideoPlaneLayout& l = layout_;
  const std::uint64_t w = frame.width, h = frame.height;
  const std::uint64_t chroma_row = 2 * ((w + 1) / 2), chroma_rows = (h + 1) / 2;
  // A frame of another size would overrun the slot's rows, so it stays unstamped and is shown from
  // its own planes.
  if (w != l.width || h != l.height || frame.luma.size() < w * h || frame.chroma.size() < chroma_row * chroma_rows)
    return;
  const std::optional<Write> write = begin_write();
  if (!write) return;
  // The copy, without the lock: the main thread leaves a slot being written alone.
  std::byte* to = write->memory.data();
  for (std::uint64_t y = 0; y < h; ++y) std::memcpy(to + y * l.luma_pitch, frame.luma.data() + y * w, w);
  to += l.chroma_offset;
  for (std::uint64_t y = 0; y < chroma_rows; ++y)
    std::memcpy(to + y * l.chroma_pitch, frame.chroma.data() + y * chroma_row, chroma_row);
  end_write(*write);
  frame.staged = write->stamp;
}

void stage_frames_when_published(VideoPlayback& playback, std::shared_ptr<VideoSlots> slots) {
  if (!slots) return;
  // The lambda holds a share of the slots, so they outlive the playback's hook even if the caller
  // drops its pointer.
  playback.stage = [slots = std::move(slots)](VideoFrame& frame) { slots->stage(frame); };
}

}  // namespace portfolio
