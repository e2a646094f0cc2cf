// GpuTimer: GPU time per labelled render pass from timestamp queries written at the beginning
// and end of each pass. Four read-back slots rotate (256 queries, up to 128 passes each) so that
// recording, resolving, mapping and reading of different frames overlap and nothing waits for
// the GPU; results arrive a few frames late.
//
// Threading: main thread only; the map callback runs inside the device poll and only sets a
// slot's ready flag.
// Errors: a device without timestamp queries gets no timer (one message); a failed map leaves
// its slot unread; a frame without a free slot is not timed.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <tessarin/gpu.hpp>

namespace tessarin {

struct GpuContext;

// One timed pass of a measured frame. Names are the passes' static labels (string literals).
struct GpuPassTime {
  std::string_view name;
  double milliseconds = 0.0;
};

// The distinct passes of one measured frame, stored inline: a slot times at most 128 passes, so
// this never overflows, and frames are appended to the statistics without allocating.
class GpuPassTimes {
 public:
  static constexpr size_t kCapacity = 128;  // GpuTimer::kPassesPerSlot
  GpuPassTimes() = default;
  GpuPassTimes(std::initializer_list<GpuPassTime> passes) {
    for (const GpuPassTime& p : passes) push_back(p);
  }
  // Ignored when full (cannot happen for a slot's read-back).
  void push_back(const GpuPassTime& pass) {
    if (count_ < kCapacity) items_[count_++] = pass;
  }
  size_t size() const { return count_; }
  bool empty() const { return count_ == 0; }
  GpuPassTime& operator[](size_t i) { return items_[i]; }
  const GpuPassTime& operator[](size_t i) const { return items_[i]; }
  GpuPassTime* begin() { return items_.data(); }
  GpuPassTime* end() { return items_.data() + count_; }
  const GpuPassTime* begin() const { return items_.data(); }
  const GpuPassTime* end() const { return items_.data() + count_; }

 private:
  std::array<GpuPassTime, kCapacity> items_{};
  size_t count_ = 0;
};

// One measured frame: passes in order of first appearance (equal names summed).
struct GpuFrameTimes {
  GpuPassTimes passes;
  double span_ms = 0.0;  // first pass begin to last pass end
  double busy_ms = 0.0;  // length of the union of the pass intervals
};

// The read-back of one slot: ticks holds 2 * names.size() values (begin, end per pass); a pass
// whose begin is 0 or whose end precedes its begin is skipped. `intervals` is scratch space.
GpuFrameTimes read_back_times(std::span<const uint64_t> ticks, std::span<const std::string_view> names,
                              double period_ns, std::vector<std::pair<uint64_t, uint64_t>>& intervals);

class GpuTimer {
 public:
  static constexpr uint32_t kSlots = 4;
  static constexpr uint32_t kPassesPerSlot = GpuPassTimes::kCapacity;
  static constexpr uint32_t kQueriesPerSlot = 2 * kPassesPerSlot;
  static constexpr uint64_t kBytesPerSlot = kQueriesPerSlot * sizeof(uint64_t);

  struct ClosedFrame {
    bool had_passes = false;
    uint32_t slot = 0;
  };

  // None (and "[tessarin-native] this GPU can't time passes (no TIMESTAMP_QUERY): GPU times are
  // left out" on standard error) when the device lacks timestamp queries.
  static std::optional<GpuTimer> create(const GpuContext& context);

  // Timestamp writes for a pass about to begin, or none (not recording, or 128 passes timed).
  std::optional<gpu::RenderPassTimestampWrites> begin_pass(std::string_view name);
  ClosedFrame close_frame();
  // Resolve commands for every closed slot except the one just closed with passes.
  std::optional<gpu::CommandBuffer> resolve(const gpu::Device& device, bool had_passes, uint32_t slot);
  void map_written();
  // Polls the device, appends every ready slot's times to `statistics`, picks the next slot.
  void read_back(const gpu::Device& device, std::vector<GpuFrameTimes>& statistics);
  // Frames closed before this call are still resolved and mapped, but their times are dropped
  // when they arrive (the bench's warm-up boundary: results arrive a few frames late).
  void forget_earlier_frames() { ++epoch_; }
  // The offscreen run's final drain switches recording off.
  void stop_recording() { recording_ = false; }
  bool recording() const { return recording_; }
  // Pass names timed so far this frame.
  uint32_t passes_this_frame() const { return frame_count_; }

  GpuTimer(GpuTimer&&) noexcept = default;
  GpuTimer& operator=(GpuTimer&& other) noexcept;
  ~GpuTimer();
  uint32_t current_slot() const { return current_; }

 private:
  struct Slot {
    gpu::Buffer readback;  // "tessarin-timer-readback"
    std::array<std::string_view, kPassesPerSlot> names{};
    uint32_t count = 0;
    bool to_resolve = false;
    bool awaiting_map = false;
    bool map_requested = false;
    uint64_t epoch = 0;  // the timer's epoch when the frame was closed
    std::shared_ptr<std::atomic<bool>> ready;  // shared with the map callback
  };

  GpuTimer() = default;
  void abandon_maps();

  gpu::QuerySet queries_;  // "tessarin-timer"
  gpu::Buffer resolve_;    // "tessarin-timer-resolve"
  std::array<Slot, kSlots> slots_{};
  uint32_t current_ = 0;
  std::array<std::string_view, kPassesPerSlot> frame_names_{};
  uint32_t frame_count_ = 0;
  bool recording_ = true;
  uint64_t epoch_ = 0;
  double period_ns_ = 1.0;
  std::vector<std::pair<uint64_t, uint64_t>> intervals_;
};

}  // namespace tessarin
