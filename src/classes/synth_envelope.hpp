// A voice's breakpoint envelope: up to five committed stages and one open stage that holds from
// its start on. Built once when a voice is scheduled, then evaluated once per sample at increasing
// times: inside a stage the value advances by one multiply-add, and the closed form is computed
// only when a stage begins. Plain value type, no allocation; all arithmetic in double.
#pragma once

#include <array>
#include <cstdint>
#include <limits>

namespace portfolio {

enum class StageKind : std::uint64_t { hold = 0, exponential_ramp = 1, linear_ramp = 2, target = 3 };

struct EnvelopeStage {
  StageKind kind = StageKind::hold;
  double from = 0.0;           // start value F
  double to = 0.0;             // end or target value T
  double time_constant = 0.0;  // seconds, target stages only
  double end = std::numeric_limits<double>::infinity();     // seconds on the synth clock
  double start = -std::numeric_limits<double>::infinity();  // seconds on the synth clock
};

class Envelope {
 public:
  static constexpr std::size_t max_committed = 5;

  Envelope() = default;
  Envelope(double initial, double sample_rate);

  // The value at t (seconds); calls must come with increasing times.
  float value_at(double t) {
    std::uint64_t c = cursor_;
    while (c < count_ && stages_[c].end <= t) ++c;
    if (c != cursor_) {
      cursor_ = c;
      valid_ = false;
    }
    if (valid_) {
      value_ = value_ * mul_ + add_;
      return static_cast<float>(value_);
    }
    const EnvelopeStage& stage = c < count_ ? stages_[c] : stages_[open_index];
    value_ = closed_form(stage, t);
    set_recurrence(stage);
    valid_ = true;
    return static_cast<float>(value_);
  }

  // Building, in this order: one set_value_at, then ramps, then targets.
  void set_value_at(double value, double t);
  void linear_ramp_to(double value, double t);
  void exponential_ramp_to(double value, double t);
  void set_target(double value, double t, double time_constant);

  // Moves every stage later by `seconds` (the open stage only its start).
  void delay(double seconds);

  // No committed stage and a holding open stage: every value_at returns the open stage's value.
  bool is_constant() const { return count_ == 0 && stages_[open_index].kind == StageKind::hold; }

  std::uint64_t committed_count() const { return count_; }
  const EnvelopeStage& stage(std::size_t index) const { return stages_[index]; }
  const EnvelopeStage& open_stage() const { return stages_[open_index]; }

  static double closed_form(const EnvelopeStage& stage, double t);

 private:
  static constexpr std::size_t open_index = 5;

  void ramp_to(StageKind kind, double value, double t);
  void set_recurrence(const EnvelopeStage& stage);

  std::array<EnvelopeStage, 6> stages_{};
  double add_ = 0.0;  // value <- value * mul + add, per sample, in the stage in force
  double mul_ = 1.0;
  std::uint64_t count_ = 0;   // committed stages
  std::uint64_t cursor_ = 0;  // index of the stage in force; count_ means the open stage
  double rate_ = 1.0;
  double value_ = 0.0;  // last value returned
  bool valid_ = false;  // add_ and mul_ belong to the stage in force
};

}  // namespace portfolio
