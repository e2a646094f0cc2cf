// GpuTimer: four rotating slots of timestamp queries and their read-back.
#include "gpu/gpu_timer.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "gpu/gpu_context.hpp"

namespace tessarin {

// Turns one slot's tick pairs into per-name pass times, the span from the earliest begin to the
// latest end, and busy time as the union of intervals. Example with a 1 000 000 ns period (1 ms
// per tick): A 100–300 and B 200–500 give A 200 ms, B 200 ms (only 300–500 counts), span 400 ms,
// busy 400 ms.
GpuFrameTimes read_back_times(std::span<const uint64_t> ticks, std::span<const std::string_view> names,
                              double period_ns, std::vector<std::pair<uint64_t, uint64_t>>& intervals) {
  GpuFrameTimes out;
  intervals.clear();
  const double ms_per_tick = period_ns / 1'000'000.0;
  uint64_t smallest_begin = UINT64_MAX;
  uint64_t largest_end = 0;
  // A trailing unpaired tick or extra names are ignored.
  const size_t count = std::min(names.size(), ticks.size() / 2);
  for (size_t k = 0; k < count; ++k) {
    const uint64_t begin = ticks[2 * k], end = ticks[2 * k + 1];
    // A zero begin is taken as never written, and an end before its begin is dropped; neither
    // counts toward any total.
    if (begin == 0 || end < begin) continue;
    intervals.emplace_back(begin, end);
    // Only the part after the passes kept so far counts, so overlaps are not counted twice.
    const uint64_t start = std::max(begin, largest_end);
    const double ms = end > start ? static_cast<double>(end - start) * ms_per_tick : 0.0;
    smallest_begin = std::min(smallest_begin, begin);
    largest_end = std::max(largest_end, end);
    // Passes with the same name add into one entry, in first-seen order.
    auto it = std::find_if(out.passes.begin(), out.passes.end(), [&](const GpuPassTime& p) { return p.name == names[k]; });
    if (it != out.passes.end()) it->milliseconds += ms;
    else out.passes.push_back({names[k], ms});
  }
  // Stays 0 when no pair was valid, because `smallest_begin` is then still UINT64_MAX.
  out.span_ms = smallest_begin < largest_end ? static_cast<double>(largest_end - smallest_begin) * ms_per_tick : 0.0;
  // The union does not depend on the order of equal begins; std::sort needs no buffer.
  std::sort(intervals.begin(), intervals.end());
  uint64_t busy = 0, run_begin = 0, run_end = 0;
  bool open = false;
  // In begin order a run grows while the next begin lies within it (touching counts as overlap);
  // each closed run adds its length to `busy`.
  for (const auto& [begin, end] : intervals) {
    if (open && begin <= run_end) {
      run_end = std::max(run_end, end);
      continue;
    }
    if (open) busy += run_end - run_begin;
    run_begin = begin, run_end = end, open = true;
  }
  if (open) busy += run_end - run_begin;
  out.busy_ms = static_cast<double>(busy) * ms_per_tick;
  return out;
}

// Returns none without timestamp queries. Otherwise it makes one query set and one resolve buffer
// covering every slot, and a mappable readback buffer and ready flag per slot.
std::optional<GpuTimer> GpuTimer::create(const GpuContext& context) {
  if (!context.device.has_feature(gpu::Feature::TimestampQuery)) {
    std::fputs("[tessarin-native] this GPU can't time passes (no TIMESTAMP_QUERY): GPU times are left out\n", stderr);
    return std::nullopt;
  }
  GpuTimer timer;
  timer.queries_ = context.device.create_query_set(
      {.label = "tessarin-timer", .type = gpu::QueryType::Timestamp, .count = kSlots * kQueriesPerSlot});
  timer.resolve_ = context.device.create_buffer({.label = "tessarin-timer-resolve",
                                                 .size = kSlots * kBytesPerSlot,
                                                 .usage = gpu::BufferUsage::QueryResolve | gpu::BufferUsage::CopySrc});
  for (Slot& slot : timer.slots_) {
    slot.readback = context.device.create_buffer({.label = "tessarin-timer-readback",
                                                  .size = kBytesPerSlot,
                                                  .usage = gpu::BufferUsage::MapRead | gpu::BufferUsage::CopyDst});
    slot.ready = std::make_shared<std::atomic<bool>>(false);
  }
  // Nanoseconds per tick, turned into milliseconds in read_back_times.
  timer.period_ns_ = context.queue.get_timestamp_period();
  // A slot holds at most kPassesPerSlot passes, so refilling `intervals_` in read_back_times stays
  // within this capacity.
  timer.intervals_.reserve(kPassesPerSlot);
  return timer;
}

// A map still pending would otherwise complete into a dropped slot's ready flag.
void GpuTimer::abandon_maps() {
  for (Slot& slot : slots_)
    if (slot.readback && slot.map_requested) slot.readback.unmap();
}

GpuTimer::~GpuTimer() { abandon_maps(); }

GpuTimer& GpuTimer::operator=(GpuTimer&& other) noexcept {
  if (this == &other) return *this;
  // Pending maps on this timer's own slots are abandoned before those slots are overwritten.
  abandon_maps();
  queries_ = std::move(other.queries_);
  resolve_ = std::move(other.resolve_);
  slots_ = std::move(other.slots_);
  current_ = other.current_;
  frame_names_ = other.frame_names_;
  frame_count_ = other.frame_count_;
  recording_ = other.recording_;
  epoch_ = other.epoch_;
  period_ns_ = other.period_ns_;
  intervals_ = std::move(other.intervals_);
  return *this;
}

// Pass n of slot `current_` gets queries kQueriesPerSlot·current_ + 2n and + 2n + 1. Returns none
// when not recording or once kPassesPerSlot passes were handed out this frame, and that pass goes
// untimed.
std::optional<gpu::RenderPassTimestampWrites> GpuTimer::begin_pass(std::string_view name) {
  if (!recording_ || frame_count_ >= kPassesPerSlot) return std::nullopt;
  const uint32_t n = frame_count_++;
  frame_names_[n] = name;
  return gpu::RenderPassTimestampWrites{.query_set = queries_,
                                        .beginning_of_pass_write_index = kQueriesPerSlot * current_ + 2 * n,
                                        .end_of_pass_write_index = kQueriesPerSlot * current_ + 2 * n + 1};
}

// Stops recording and copies the count and names into the current slot, marking it for resolve
// only when it had passes. When not recording, it changes nothing and returns false with
// `current_`.
GpuTimer::ClosedFrame GpuTimer::close_frame() {
  const bool was_recording = recording_;
  recording_ = false;
  if (!was_recording) return {false, current_};
  Slot& slot = slots_[current_];
  slot.count = frame_count_;
  std::copy_n(frame_names_.begin(), frame_count_, slot.names.begin());
  slot.to_resolve = frame_count_ != 0;
  // read_back drops results from slots whose epoch differs from the timer's current one.
  slot.epoch = epoch_;
  return {frame_count_ != 0, current_};
}

// The slot just closed with passes is skipped and stays marked, so a later call resolves it.
// Returns none when no slot needed resolving, so no empty command buffer is made.
std::optional<gpu::CommandBuffer> GpuTimer::resolve(const gpu::Device& device, bool had_passes, uint32_t closed) {
  gpu::CommandEncoder encoder;
  for (uint32_t i = 0; i < kSlots; ++i) {
    Slot& slot = slots_[i];
    if (!slot.to_resolve || (had_passes && i == closed)) continue;
    // The encoder is made on the first slot that needs it.
    if (!encoder) encoder = device.create_command_encoder({.label = "tessarin-timer-resolve"});
    encoder.resolve_query_set(queries_, kQueriesPerSlot * i, 2 * slot.count, resolve_, kBytesPerSlot * i);
    // 16 bytes per pass: two 8-byte timestamps.
    encoder.copy_buffer_to_buffer(resolve_, kBytesPerSlot * i, slot.readback, 0, 16ull * slot.count);
    slot.awaiting_map = true;
    slot.to_resolve = false;
  }
  if (!encoder) return std::nullopt;
  return encoder.finish();
}

// Requests at most one read map per awaiting slot. The callback raises the ready flag only on
// success, so a failed map leaves the slot awaiting and never read.
void GpuTimer::map_written() {
  for (Slot& slot : slots_) {
    if (!slot.awaiting_map || slot.map_requested) continue;
    slot.map_requested = true;
    // The callback holds a raw pointer to the flag; abandon_maps unmaps pending maps before slots
    // are dropped.
    std::atomic<bool>* ready = slot.ready.get();
    slot.readback.map_async(gpu::MapMode::Read, 0, 16ull * slot.count, [ready](gpu::MapAsyncStatus status) {
      if (status == gpu::MapAsyncStatus::Success) ready->store(true, std::memory_order_release);
    });
  }
}

void GpuTimer::read_back(const gpu::Device& device, std::vector<GpuFrameTimes>& statistics) {
  // Polling lets completed maps run their callbacks before the ready flags are checked.
  device.poll();
  for (Slot& slot : slots_) {
    if (!slot.awaiting_map || !slot.ready->load(std::memory_order_acquire)) continue;
    std::array<uint64_t, kQueriesPerSlot> ticks{};
    std::span<const std::byte> bytes = slot.readback.get_const_mapped_range(0, 16ull * slot.count);
    // Copies no more than one slot's worth of ticks, whatever size the mapped range has.
    std::memcpy(ticks.data(), bytes.data(), std::min<size_t>(bytes.size(), sizeof ticks));
    if (slot.epoch == epoch_)
      statistics.push_back(read_back_times(std::span(ticks.data(), 2 * size_t(slot.count)),
                                         std::span(slot.names.data(), slot.count), period_ns_, intervals_));
    slot.readback.unmap();
    slot.ready->store(false, std::memory_order_relaxed);
    slot.awaiting_map = false;
    slot.map_requested = false;
  }
  // Pass counting restarts each frame whether or not a free slot is found below.
  frame_count_ = 0;
  recording_ = false;
  // Tries the slots after `current_` in turn, then `current_` itself, for one neither waiting to
  // resolve nor awaiting a map. With kSlots 4 and `current_` 3 the order is 0, 1, 2, 3. If none is
  // free, recording stays off and the next frame goes untimed.
  for (uint32_t step : {1u, 2u, 3u, 0u}) {
    const uint32_t i = (current_ + step) % kSlots;
    if (!slots_[i].to_resolve && !slots_[i].awaiting_map) {
      current_ = i;
      recording_ = true;
      break;
    }
  }
}

}  // namespace tessarin
