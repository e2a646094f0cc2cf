// The music itself, pinned: eight bars of the sequencer from the synth's fixed seed, as which
// voices start on which steps with which pitches, lengths and filters, and each bar's output
// level. The reference is tests/synth/sequence-8-bars.txt; after a deliberate change to the
// music, regenerate it with TESSARIN_WRITE_SYNTH_REFERENCE=1 and review the difference.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <numbers>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "classes/synth.hpp"
#include "synth_script.hpp"

namespace portfolio {
namespace {

// One step is 5/28 s, and 8 bars are 128 steps.
constexpr double kRate = 48000.0;
constexpr double kStep = 5.0 / 28.0;
constexpr int kBars = 8;

// The centre or corner frequency a biquad was designed for, from its coefficients.
long design_frequency(const Biquad& f) {
  // For coefficients of the form a1 = −2cos w/(1+α) and a2 = (1−α)/(1+α), α cancels and −a1/(1+a2)
  // equals cos w. The clamp keeps rounding error from sending acos out of its domain.
  const double cos_w = -static_cast<double>(f.a1) / (1.0 + static_cast<double>(f.a2));
  return std::lround(std::acos(std::clamp(cos_w, -1.0, 1.0)) * kRate / (2.0 * std::numbers::pi));
}

// Classifies the filter by the sign of b1: zero is reported as band-pass, negative as high-pass
// and positive as low-pass.
const char* shape(const Biquad& f) { return f.b1 == 0.0f ? "bp" : f.b1 < 0.0f ? "hp" : "lp"; }

// 440 Hz maps to 69, and each doubling adds 12, so 880 Hz gives 81.
long midi_note(double hz) { return std::lround(12.0 * std::log2(hz / 440.0) + 69.0); }

// Fixed decimals through snprintf, so the reference text does not depend on stream formatting
// state.
std::string fixed(double value, int digits) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", digits, value);
  return text;
}

// Three significant digits, so tiny level changes do not churn the reference.
std::string significant(double value) {
  char text[48];
  std::snprintf(text, sizeof text, "%.3g", value);
  return text;
}

// Turns a voice into a one-line description. Pad and bass lengths are printed with 1.0 s and 0.5 s
// taken off the span. Any kind other than pad, triangle or sine is printed as noise.
std::string describe(SynthVoice v) {
  const double start = static_cast<double>(v.start_sample) / kRate;
  const double span = static_cast<double>(v.end_sample - v.start_sample) / kRate;
  switch (v.kind) {
    case SynthVoice::pad:
      return "pad " + std::to_string(midi_note(v.partials[0].frequency / 0.9976921765270234)) + " v" +
             fixed(v.tremolo_depth / 0.12, 3) + " len " + fixed(span - 1.0, 3);
    case SynthVoice::triangle:
      return "bass " + std::to_string(midi_note(v.pitch.value_at(start))) + " len " + fixed(span - 0.5, 3) + " " +
             shape(v.filter) + " " + std::to_string(design_frequency(v.filter));
    case SynthVoice::sine:
      // A kick is reported by its starting pitch rounded to whole hertz.
      return "kick " + std::to_string(std::lround(v.pitch.value_at(start))) + " len " + fixed(span, 3);
    default:
      return "noise " + std::string(shape(v.filter)) + " " + std::to_string(design_frequency(v.filter)) + " len " +
             fixed(span, 3);
  }
}

std::string eight_bars() {
  const auto synth = Synth::create(static_cast<float>(kRate));
  // Switched on at frame 0 at a steady energy of 2: the first step is at 0.05 s.
  const std::uint64_t frames = static_cast<std::uint64_t>((0.05 + kBars * 16 * kStep) * kRate);
  std::vector<testing::ScriptMessage> script{{0, testing::switch_on}};
  for (std::uint64_t f = 0; f < frames; f += 800) script.push_back({f, {1.0f, 2.0f, 0.8f}});
  // Stable sorting keeps the switch-on, inserted first, ahead of the energy message at frame 0.
  std::stable_sort(script.begin(), script.end(), [](const auto& a, const auto& b) { return a.frame < b.frame; });

  // Ordered by (bar, step). The multiset sorts the descriptions, so pool order does not change the
  // text.
  std::map<std::pair<int, int>, std::multiset<std::string>> steps;  // (bar, step) -> voices
  // A voice stays in the pool over several blocks. The key makes sure each voice is listed once.
  std::set<std::tuple<std::uint64_t, std::uint32_t, std::uint64_t, float>> seen;  // voices already listed
  std::vector<float> left(512), right(512), all_left, all_right;
  std::size_t next = 0;
  for (std::uint64_t done = 0; done < frames; done += 512) {
    while (next < script.size() && script[next].frame <= done) synth->handle_message(script[next++].words);
    std::fill(left.begin(), left.end(), 0.0f);
    std::fill(right.begin(), right.end(), 0.0f);
    synth->render(left, right);
    all_left.insert(all_left.end(), left.begin(), left.end());
    all_right.insert(all_right.end(), right.begin(), right.end());
    for (const SynthVoice& v : synth->voices()) {
      if (!seen.insert({v.start_sample, v.kind, v.end_sample, v.partials[0].frequency}).second) continue;
      const double t = static_cast<double>(v.start_sample) / kRate - 0.05;
      // The 1e-6 tolerance keeps starts that sit on a step boundary from flooring into the
      // previous step. Late odd steps and strum onsets are later than that but still within the
      // step, so they fall on their own step.
      const auto k = static_cast<long>(std::floor(t / kStep + 1e-6));
      // Voices starting before the first step or after bar 8 are left out.
      if (k < 0 || k >= kBars * 16) continue;
      steps[{static_cast<int>(k / 16), static_cast<int>(k % 16)}].insert(describe(v));
    }
  }
  std::ostringstream out;
  for (const auto& [where, voices] : steps) {
    out << "bar " << where.first << " step " << where.second << ":";
    for (const std::string& v : voices) out << " [" << v << "]";
    out << "\n";
  }
  // 16 steps × 5/28 s × 48000 truncates to 137142 frames.
  const auto bar_frames = static_cast<std::size_t>(16 * kStep * kRate);
  const auto first = static_cast<std::size_t>(0.05 * kRate);
  for (int bar = 0; bar < kBars; ++bar) {
    const std::size_t from = first + bar * bar_frames;
    const std::size_t to = std::min(from + bar_frames, all_left.size());
    out << "bar " << bar << " rms " << significant(testing::rms(all_left, from, to)) << " "
        << significant(testing::rms(all_right, from, to)) << "\n";
  }
  return out.str();
}

TEST(SynthSequence, EightBarsFromTheFixedSeedMatchTheReference) {
  const std::string text = eight_bars();
  // The path comes from a compile-time macro.
  const std::string path = TESSARIN_SYNTH_REFERENCE;
  // If the variable is set, the test writes the reference and skips instead of comparing.
  if (std::getenv("TESSARIN_WRITE_SYNTH_REFERENCE")) {
    std::ofstream(path) << text;
    GTEST_SKIP() << "wrote " << path;
  }
  std::ifstream in(path);
  ASSERT_TRUE(in) << path;
  const std::string reference((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Line by line, so that a failure shows the steps that changed.
  std::istringstream got(text), want(reference);
  std::string a, b;
  int line = 0;
  // Walks the reference. A reference line with no counterpart fails at once, while a line that
  // differs is reported and the comparison goes on.
  while (std::getline(want, b)) {
    ++line;
    ASSERT_TRUE(std::getline(got, a)) << "line " << line << " missing: " << b;
    EXPECT_EQ(a, b) << "line " << line;
  }
  // Output lines beyond the reference also fail.
  EXPECT_FALSE(std::getline(got, a)) << "extra line: " << a;
}

}  // namespace
}  // namespace portfolio
