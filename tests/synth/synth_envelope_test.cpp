/*
 * Checks the envelope's sample-stepped values against the closed form of each stage: holds set by
 * set_value_at, linear and exponential ramps and set_target decays, the five committed stages kept
 * alongside the open one, and delay shifting every stage later.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

#include "classes/synth_envelope.hpp"

namespace portfolio {
namespace {

constexpr double rate = 48000.0;

// Evaluates the envelope sample by sample from `from` to `to` seconds and compares every value
// with the closed form of the stage it falls in.
void expect_recurrence_follows_closed_form(Envelope envelope, double from, double to, double tolerance) {
  // Samples run from the first whole sample at or after from up to, but not including, the last
  // whole sample at or before to, in rising time order.
  const auto first = static_cast<long>(std::ceil(from * rate));
  const auto last = static_cast<long>(to * rate);
  for (long i = first; i < last; ++i) {
    const double t = static_cast<double>(i) / rate;
    const float value = envelope.value_at(t);
    std::size_t s = 0;
    while (s < envelope.committed_count() && envelope.stage(s).end <= t) ++s;
    const EnvelopeStage& stage = s < envelope.committed_count() ? envelope.stage(s) : envelope.open_stage();
    const double expected = Envelope::closed_form(stage, t);
    // An absolute tolerance plus 1e-6 relative error allows for float rounding at large values
    // such as kick pitches.
    ASSERT_NEAR(value, expected, tolerance + 1e-6 * std::fabs(expected)) << "at " << t;
  }
}

TEST(SynthEnvelope, NewEnvelopeHoldsItsInitialValue) {
  Envelope envelope(440.0, rate);
  EXPECT_EQ(envelope.value_at(0.0), 440.0f);
  EXPECT_EQ(envelope.value_at(123.0), 440.0f);
  EXPECT_EQ(envelope.committed_count(), 0u);
}

struct ShapeCase {
  const char* name;
  std::function<void(Envelope&)> build;
  double from, to;
};

// Three shapes, each sampled well past its last stage: a blip that ramps up and decays
// exponentially, a pad that attacks, decays and releases, and a kick pitch falling from 110 to 42.
TEST(SynthEnvelope, RecurrenceEqualsTheClosedFormInsideEachStage) {
  const ShapeCase cases[] = {
      {"blip",
       [](Envelope& e) {
         e.set_value_at(0.0, 0.1);
         e.linear_ramp_to(0.045, 0.106);
         e.exponential_ramp_to(1e-4, 0.45);
       },
       0.0, 0.6},
      {"pad",
       [](Envelope& e) {
         e.set_value_at(0.0, 0.1);
         e.linear_ramp_to(0.06, 0.112);
         e.set_target(0.021, 0.112, 0.25);
         e.set_target(0.0, 0.1 + 16.0 / 7.0, 0.18);
       },
       0.0, 3.5},
      {"kick pitch",
       [](Envelope& e) {
         e.set_value_at(110.0, 0.2);
         e.exponential_ramp_to(42.0, 0.32);
       },
       0.0, 0.5},
  };
  for (const ShapeCase& c : cases) {
    SCOPED_TRACE(c.name);
    Envelope envelope(0.0, rate);
    c.build(envelope);
    expect_recurrence_follows_closed_form(envelope, c.from, c.to, 1e-7);
  }
}

// The envelope holds 0 until 1.0, reaches 0.03 halfway up the ramp at 1.006, and lies one time
// constant into each decay at 1.262 and 2.18.
TEST(SynthEnvelope, PadShapeAttacksDecaysAndReleases) {
  Envelope e(0.0, rate);
  e.set_value_at(0.0, 1.0);
  e.linear_ramp_to(0.06, 1.012);
  e.set_target(0.021, 1.012, 0.25);
  e.set_target(0.0, 2.0, 0.18);
  // The hold before 1.0, the ramp and the first target are committed; the release target is the
  // open stage.
  ASSERT_EQ(e.committed_count(), 3u);  // the first target starts where the ramp ends
  EXPECT_EQ(e.value_at(0.5), 0.0f);
  EXPECT_NEAR(e.value_at(1.006), 0.03, 1e-4);
  EXPECT_NEAR(e.value_at(1.012 + 0.25), 0.021 + 0.039 * std::exp(-1.0), 1e-5);
  const double at_release = 0.021 + 0.039 * std::exp(-(2.0 - 1.012) / 0.25);
  EXPECT_NEAR(e.value_at(2.18), at_release * std::exp(-1.0), 1e-5);
}

// An exponential ramp to zero or below cannot be followed, so the start value holds until the end
// time and then the end value takes over.
TEST(SynthEnvelope, ExponentialRampAcrossZeroHoldsItsStart) {
  for (const double end : {0.0, -0.5}) {
    Envelope e(0.0, rate);
    e.set_value_at(0.3, 0.0);
    e.exponential_ramp_to(end, 1.0);
    EXPECT_FLOAT_EQ(e.value_at(0.25), 0.3f);
    EXPECT_FLOAT_EQ(e.value_at(0.75), 0.3f);
    EXPECT_FLOAT_EQ(e.value_at(1.5), static_cast<float>(end));
  }
}

// Eight ramps at 0.1 s steps leave five committed stages, and the open stage starts from the last
// ramp's value 8 at 0.8.
TEST(SynthEnvelope, CommitsAtMostFiveStages) {
  Envelope e(0.0, rate);
  e.set_value_at(0.0, 0.0);
  for (int i = 1; i <= 8; ++i) e.linear_ramp_to(i, 0.1 * i);
  EXPECT_EQ(e.committed_count(), 5u);
  EXPECT_EQ(e.open_stage().from, 8.0);
  EXPECT_EQ(e.open_stage().start, 0.8);
}

// delay(0.25) moves every boundary but leaves the leading hold unbounded; at 1.75, halfway along
// the shifted ramp from 0.5 to 1.0, the value is 0.75.
TEST(SynthEnvelope, DelayMovesEveryStageLater) {
  Envelope e(0.0, rate);
  e.set_value_at(0.5, 1.0);
  e.linear_ramp_to(1.0, 2.0);
  e.delay(0.25);
  EXPECT_EQ(e.stage(0).start, -std::numeric_limits<double>::infinity());
  EXPECT_EQ(e.stage(0).end, 1.25);
  EXPECT_EQ(e.stage(1).start, 1.25);
  EXPECT_EQ(e.stage(1).end, 2.25);
  EXPECT_EQ(e.open_stage().start, 2.25);
  EXPECT_NEAR(e.value_at(1.75), 0.75, 1e-9);
}

}  // namespace
}  // namespace portfolio
