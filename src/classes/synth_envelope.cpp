/*
 * Builds a voice envelope stage by stage and evaluates single stages. Committed stages fill
 * stages_ from index 0, with count_ of them; the open stage sits at open_index and runs from its
 * start on. Each builder ends the open stage at t, commits it (or a ramp ending there) when there
 * is room, then opens a new stage at t.
 */
#include "classes/synth_envelope.hpp"

#include <algorithm>
#include <cmath>

namespace portfolio {

Envelope::Envelope(double initial, double sample_rate) : rate_(sample_rate), value_(initial) {
  for (EnvelopeStage& stage : stages_) stage.from = initial;
}

void Envelope::set_value_at(double value, double t) {
  // A finite t makes the old open stage, ended at t, the only committed stage and drops earlier
  // commits; at minus infinity only the open stage changes, so the value holds for all time.
  if (t != -std::numeric_limits<double>::infinity()) {
    stages_[0] = stages_[open_index];
    stages_[0].end = t;
    count_ = 1;
  }
  stages_[open_index] = EnvelopeStage{.kind = StageKind::hold, .from = value, .start = t};
}

void Envelope::ramp_to(StageKind kind, double value, double t) {
  const EnvelopeStage& open = stages_[open_index];
  // An empty span or a full list commits nothing; the value then jumps to `value` at t.
  if (open.start < t && count_ < max_committed) {
    stages_[count_] = EnvelopeStage{.kind = kind, .from = open.from, .to = value, .end = t,
                                    .start = open.start};
    ++count_;
  }
  stages_[open_index] = EnvelopeStage{.kind = StageKind::hold, .from = value, .start = t};
}

void Envelope::linear_ramp_to(double value, double t) { ramp_to(StageKind::linear_ramp, value, t); }

void Envelope::exponential_ramp_to(double value, double t) {
  ramp_to(StageKind::exponential_ramp, value, t);
}

void Envelope::set_target(double value, double t, double time_constant) {
  EnvelopeStage& open = stages_[open_index];
  // The target starts where the open stage stands at t, so it continues from there without a jump.
  const double from = closed_form(open, t);
  if (t > open.start && count_ < max_committed) {
    stages_[count_] = open;
    stages_[count_].end = t;
    ++count_;
  }
  open = EnvelopeStage{.kind = StageKind::target, .from = from, .to = value,
                       .time_constant = time_constant, .start = t};
}

void Envelope::delay(double seconds) {
  for (std::uint64_t i = 0; i < count_; ++i) {
    stages_[i].start += seconds;
    stages_[i].end += seconds;
  }
  stages_[open_index].start += seconds;
}

double Envelope::closed_form(const EnvelopeStage& stage, double t) {
  double p = 0.0;
  if (std::isfinite(stage.start) && std::isfinite(stage.end) && stage.end > stage.start) {
    p = std::clamp((t - stage.start) / (stage.end - stage.start), 0.0, 1.0);
  }
  switch (stage.kind) {
    case StageKind::hold:
      return stage.from;
    case StageKind::linear_ramp:
      return stage.from + (stage.to - stage.from) * p;
    case StageKind::exponential_ramp:
      if (stage.from * stage.to <= 0.0) return stage.from;
      return stage.from * std::pow(stage.to / stage.from, p);
    case StageKind::target:
      if (stage.time_constant <= 0.0) return stage.to;
      return stage.to +
             (stage.from - stage.to) * std::exp(-std::max(t - stage.start, 0.0) / stage.time_constant);
  }
  return stage.from;
}

void Envelope::set_recurrence(const EnvelopeStage& stage) {
  mul_ = 1.0;
  add_ = 0.0;
  if (stage.kind == StageKind::target) {
    if (stage.time_constant <= 0.0) {
      mul_ = 0.0;
      add_ = stage.to;
    } else {
      // At 48000 Hz and time_constant 0.1, mul = exp(-1/4800) ≈ 0.99979; value * mul + (1 - mul) *
      // to then follows the closed form's exp sample by sample.
      mul_ = std::exp(-1.0 / (rate_ * stage.time_constant));
      add_ = (1.0 - mul_) * stage.to;
    }
    return;
  }
  if (!std::isfinite(stage.start) || !std::isfinite(stage.end)) return;
  const double samples = (stage.end - stage.start) * rate_;
  if (stage.kind == StageKind::linear_ramp) {
    // A ramp from 0 to 1 over 0.5 s at 48000 Hz adds 1/24000 per sample.
    if (samples > 0.0) add_ = (stage.to - stage.from) / samples;
  } else if (stage.kind == StageKind::exponential_ramp) {
    if (stage.from * stage.to > 0.0 && samples > 0.0) mul_ = std::pow(stage.to / stage.from, 1.0 / samples);
  }
}

}  // namespace portfolio
