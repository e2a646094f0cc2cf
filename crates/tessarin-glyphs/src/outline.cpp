// The outline sink: lines and cubics as quadratics, contours as P0, C1, P1, C2, P2, ...
#include <algorithm>
#include <cmath>

#include "tessarin/glyphs.hpp"

namespace tessarin::glyphs {
namespace {

// Collects a glyph outline as quadratic curves, scaling every incoming point by scale. Each
// contour is stored as P0, C1, P1, C2, P2, and so on. A line becomes a quadratic whose control
// equals its end, and a cubic is split into 1 to 16 quadratics. move_to and close add a closing
// line to start when the pen is elsewhere, and segments whose points all coincide with the pen are
// dropped.
Point scaled(Point p, float s) { return {p[0] * s, p[1] * s}; }
bool same(Point a, Point b) { return a[0] == b[0] && a[1] == b[1]; }
Point add(Point a, Point b) { return {a[0] + b[0], a[1] + b[1]}; }
Point sub(Point a, Point b) { return {a[0] - b[0], a[1] - b[1]}; }
Point mul(Point a, float k) { return {a[0] * k, a[1] * k}; }

}  // namespace

void GlyphOutline::append(Point p) {
  if (!open_) {
    // open_ is never cleared, so this runs only before the first move_to, starting the contour at
    // current.
    contours.push_back({current});
    open_ = true;
  }
  contours.back().push_back(p);
}

void GlyphOutline::move_to(Point p) {
  p = scaled(p, scale);
  if (open_ && !same(current, start)) {
    append(start);
    append(start);
  }
  contours.push_back({p});
  open_ = true;
  current = start = p;
}

void GlyphOutline::line_to(Point p) {
  p = scaled(p, scale);
  if (same(p, current)) return;
  append(p);
  append(p);
  current = p;
}

void GlyphOutline::quad_to(Point c, Point p) {
  c = scaled(c, scale);
  p = scaled(p, scale);
  if (same(current, c) && same(c, p)) return;
  append(c);
  append(p);
  current = p;
}

std::uint32_t cubic_quadratic_count(Point p0, Point c1, Point c2, Point p) {
  // d is p - 3c2 + 3c1 - p0, the cubic's third difference. For example, |d| 0.01 gives cbrt(1.97),
  // about 1.25, so 2 pieces; a zero or NaN length gives 1.
  const Point d = add(sub(p, mul(c2, 3.0f)), sub(mul(c1, 3.0f), p0));
  const double length = std::hypot(double(d[0]), double(d[1]));
  if (!(length > 0.0)) return 1;
  const double n = std::ceil(std::cbrt(length * 0.048112523 * 4096.0));
  if (!(n >= 1.0)) return 1;
  return static_cast<std::uint32_t>(std::min(n, 16.0));
}

void GlyphOutline::curve_to(Point c1, Point c2, Point p) {
  c1 = scaled(c1, scale);
  c2 = scaled(c2, scale);
  p = scaled(p, scale);
  const Point p0 = current;
  const std::uint32_t n = cubic_quadratic_count(p0, c1, c2, p);
  auto at = [&](float t) -> Point {
    const float u = 1.0f - t;
    const float a = u * u * u, b = 3.0f * u * u * t, c = 3.0f * u * t * t, d = t * t * t;
    return {a * p0[0] + b * c1[0] + c * c2[0] + d * p[0], a * p0[1] + b * c1[1] + c * c2[1] + d * p[1]};
  };
  auto derivative = [&](float t) -> Point {
    const float u = 1.0f - t;
    const float a = 3.0f * u * u, b = 6.0f * u * t, c = 3.0f * t * t;
    return {a * (c1[0] - p0[0]) + b * (c2[0] - c1[0]) + c * (p[0] - c2[0]),
            a * (c1[1] - p0[1]) + b * (c2[1] - c1[1]) + c * (p[1] - c2[1])};
  };
  for (std::uint32_t k = 1; k <= n; ++k) {
    const float t0 = float(k - 1) / float(n);
    const float t1 = float(k) / float(n);
    const float d = (t1 - t0) / 3.0f;
    const Point a = current;
    // The last piece ends exactly on p; the inner points i1 and i2 step a third of the piece along
    // the end tangents, and the control combines them as (3(i1 + i2) - (a + b)) / 4.
    const Point b = k == n ? p : at(t1);
    const Point i1 = add(a, mul(derivative(t0), d));
    const Point i2 = sub(b, mul(derivative(t1), d));
    const Point control = mul(sub(mul(add(i1, i2), 3.0f), add(a, b)), 0.25f);
    if (same(a, control) && same(control, b)) continue;
    append(control);
    append(b);
    current = b;
  }
}

void GlyphOutline::close() {
  if (open_ && !same(current, start)) {
    append(start);
    append(start);
  }
  current = start;
}

}  // namespace tessarin::glyphs
