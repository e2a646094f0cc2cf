/*
 * Builds the benchmark report: a one-line text summary of frame timings, the frame count and
 * padded row pitch used for capture, and a JSON document of the measured statistics or of an
 * unmeasured run. JSON numbers are written with four decimals, and non-finite values become null.
 * Per-pass entries follow in their stored order.
 */
#include "bench_report.hpp"

#include <cmath>

#include <tessarin/gpu.hpp>  // the copy row alignment

namespace tessarin {
namespace {

// Row pitch alignment for capture copies, taken from the GPU layer.
constexpr std::uint64_t kRowAlignment = gpu::kCopyBytesPerRowAlignment;

void json_number(std::string& out, double value) {
  if (std::isfinite(value)) {
    // Fixed four decimals. Infinities and NaN are not valid JSON numbers, so they fall through to
    // null.
    append_format(out, "%.4f", value);
  } else {
    out.append("null");
  }
}

std::string json_summary(const StatsSummary& s) {
  std::string out = "{";
  const std::pair<const char*, double> members[] = {
      {"average", s.average}, {"maximum", s.maximum}, {"p50", s.p50}, {"p95", s.p95}, {"p99", s.p99}};
  bool first = true;
  for (const auto& [key, value] : members) {
    if (!first) out.append(", ");
    first = false;
    append_format(out, "\"%s\": ", key);
    json_number(out, value);
  }
  out.push_back('}');
  return out;
}

// A summary of no samples: every member null.
constexpr const char* kNullSummary =
    "{\"average\": null, \"maximum\": null, \"p50\": null, \"p95\": null, \"p99\": null}";

// Escapes only double quotes and backslashes, by prefixing a backslash; every other byte is copied
// unchanged.
std::string json_string(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') out.push_back('\\');
    out.push_back(c);
  }
  out.push_back('"');
  return out;
}

// Finite values go through shortest; any non-finite value is written as null.
std::string shortest_or_null(float value) {
  return std::isfinite(value) ? shortest(value) : std::string("null");
}

}  // namespace

std::string summary_text(const StatsSummary& s) {
  std::string text;
  append_format(text, "avg %.3f ms, p50 %.3f, p95 %.3f, p99 %.3f, max %.3f", s.average, s.p50,
                s.p95, s.p99, s.maximum);
  return text;
}

// Rounds at * fps to the nearest whole frame, never below 1. For example, at 2.5 s and 30 fps this
// gives 75. A product under 0.5 or NaN gives 1, and one too large for 64 bits saturates.
std::uint64_t capture_frames(double at, double fps) {
  const double frames = std::round(at * fps);
  if (!(frames >= 1.0)) return 1;  // also NaN
  if (frames >= 18446744073709551615.0) return UINT64_MAX;
  return static_cast<std::uint64_t>(frames);
}

std::uint64_t capture_row_pitch(std::uint32_t width) {
  // Four bytes per pixel, computed in 64 bits so a large width cannot overflow.
  const std::uint64_t bytes = std::uint64_t{width} * 4;
  // Rounds up to the next multiple of the alignment. For example, width 100 gives 400 bytes,
  // raised to the first multiple at or above 400.
  return (bytes + kRowAlignment - 1) / kRowAlignment *
         kRowAlignment;
}

std::string bench_json(std::uint32_t frames, float width, float height, float scale,
                       const StatsSummary& cpu, const PassSummaries& gpu,
                       const StatsSummary& allocations, const StatsSummary& update_allocations,
                       const StatsSummary& render_allocations, double throughput_ms) {
  std::string out = "{\n";
  append_format(out, "  \"frames\": %u,\n", frames);
  append_format(out, "  \"width\": %s,\n", shortest_or_null(width).c_str());
  append_format(out, "  \"height\": %s,\n", shortest_or_null(height).c_str());
  append_format(out, "  \"scale\": %s,\n", shortest_or_null(scale).c_str());
  // The GPU busy summary is written under "gpu" and its span summary under "span".
  const std::pair<const char*, const StatsSummary*> summaries[] = {
      {"cpu", &cpu},
      {"gpu", &gpu.busy},
      {"span", &gpu.span},
      {"allocations", &allocations},
      {"update_allocations", &update_allocations},
      {"render_allocations", &render_allocations}};
  for (const auto& [key, summary] : summaries) {
    append_format(out, "  \"%s\": %s,\n", key, json_summary(*summary).c_str());
  }
  out.append("  \"throughput\": ");
  json_number(out, throughput_ms);
  out.append(",\n  \"passes\": {\n");
  for (std::size_t i = 0; i < gpu.passes.size(); ++i) {
    const auto& [label, summary] = gpu.passes[i];
    out.append("    ");
    out.append(json_string(label));
    out.append(": ");
    out.append(json_summary(summary));
    // Every pass but the last is followed by a comma.
    out.append(i + 1 < gpu.passes.size() ? ",\n" : "\n");
  }
  out.append("  }\n}\n");
  return out;
}

std::string bench_json_unmeasured(float width, float height, float scale) {
  std::string out = "{\n  \"frames\": 0,\n";
  append_format(out, "  \"width\": %s,\n", shortest_or_null(width).c_str());
  append_format(out, "  \"height\": %s,\n", shortest_or_null(height).c_str());
  append_format(out, "  \"scale\": %s,\n", shortest_or_null(scale).c_str());
  for (const char* key : {"cpu", "gpu", "span", "allocations", "update_allocations", "render_allocations"}) {
    append_format(out, "  \"%s\": %s,\n", key, kNullSummary);
  }
  // An unmeasured run has no passes, so the object is left empty.
  out.append("  \"throughput\": null,\n  \"passes\": {\n  }\n}\n");
  return out;
}

}  // namespace tessarin
