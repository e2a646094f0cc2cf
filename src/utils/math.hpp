// Small numeric helpers shared by the scene content: the seeded generator behind the pile, the
// pack rings and the label art, saturating conversions, and plain vectors and 4 x 4 matrices.
//
// Matrices are column-major like the shaders see them: element (row r, column c) is m[c * 4 + r]
// and the translation sits in column 3. Every function is pure and allocation-free; nothing here
// reports errors: a degenerate normalisation gives the zero vector and a singular inverse gives
// the zero matrix, so no NaN leaks out of a degenerate input.
#pragma once

#include <array>
#include <cmath>
#include <cstdint>
#include <limits>

namespace portfolio {

// mulberry32: a 32-bit state, one draw per call, uniform in [0, 1). Seeded 9017 for the scene so
// that the pile, the pack texture and the label atlases come out the same on every run.
struct Mulberry32 {
  std::uint32_t state = 9017;

  std::uint32_t next_u32() {
    state += 0x6D2B79F5u;
    std::uint32_t t = state;
    t = (t ^ (t >> 15)) * (t | 1u);
    t ^= t + (t ^ (t >> 7)) * (t | 61u);
    return t ^ (t >> 14);
  }
  // The draw divided by 2^32, as a double.
  double next() { return static_cast<double>(next_u32()) / 4294967296.0; }
};

inline constexpr std::uint32_t scene_seed = 9017;

// Float to integer that saturates at the type's range and maps NaN to 0.
template <typename Int>
Int saturate_cast(double value) {
  if (std::isnan(value)) return 0;
  constexpr double lo = static_cast<double>(std::numeric_limits<Int>::min());
  constexpr double hi = static_cast<double>(std::numeric_limits<Int>::max());
  if (value <= lo) return std::numeric_limits<Int>::min();
  if (value >= hi) return std::numeric_limits<Int>::max();
  return static_cast<Int>(value);
}

// ---------------------------------------------------------------------------------------------
// Vectors

template <typename T>
struct Vec2T {
  T x{}, y{};
};
template <typename T>
struct Vec3T {
  T x{}, y{}, z{};
};
template <typename T>
struct Vec4T {
  T x{}, y{}, z{}, w{};
};

using Vec2 = Vec2T<float>;
using Vec3 = Vec3T<float>;
using Vec4 = Vec4T<float>;
using Vec2d = Vec2T<double>;
using Vec3d = Vec3T<double>;
using Vec4d = Vec4T<double>;

template <typename T>
constexpr bool operator==(Vec2T<T> a, Vec2T<T> b) { return a.x == b.x && a.y == b.y; }
template <typename T>
constexpr bool operator==(Vec3T<T> a, Vec3T<T> b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
template <typename T>
constexpr bool operator==(Vec4T<T> a, Vec4T<T> b) {
  return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

template <typename T>
constexpr Vec2T<T> operator+(Vec2T<T> a, Vec2T<T> b) { return {a.x + b.x, a.y + b.y}; }
template <typename T>
constexpr Vec2T<T> operator-(Vec2T<T> a, Vec2T<T> b) { return {a.x - b.x, a.y - b.y}; }
template <typename T>
constexpr Vec2T<T> operator*(Vec2T<T> a, T s) { return {a.x * s, a.y * s}; }

template <typename T>
constexpr Vec3T<T> operator+(Vec3T<T> a, Vec3T<T> b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
template <typename T>
constexpr Vec3T<T> operator-(Vec3T<T> a, Vec3T<T> b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
template <typename T>
constexpr Vec3T<T> operator-(Vec3T<T> a) { return {-a.x, -a.y, -a.z}; }
template <typename T>
constexpr Vec3T<T> operator*(Vec3T<T> a, T s) { return {a.x * s, a.y * s, a.z * s}; }
template <typename T>
constexpr Vec3T<T> operator*(T s, Vec3T<T> a) { return {a.x * s, a.y * s, a.z * s}; }

template <typename T>
constexpr Vec4T<T> operator+(Vec4T<T> a, Vec4T<T> b) {
  return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
template <typename T>
constexpr Vec4T<T> operator*(Vec4T<T> a, T s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }

template <typename T>
constexpr T dot(Vec2T<T> a, Vec2T<T> b) { return a.x * b.x + a.y * b.y; }
template <typename T>
constexpr T dot(Vec3T<T> a, Vec3T<T> b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
template <typename T>
constexpr T dot(Vec4T<T> a, Vec4T<T> b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }
template <typename T>
constexpr Vec3T<T> cross(Vec3T<T> a, Vec3T<T> b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
template <typename T>
T length(Vec2T<T> a) { return std::sqrt(dot(a, a)); }
template <typename T>
T length(Vec3T<T> a) { return std::sqrt(dot(a, a)); }

// a / |a|, or the zero vector when 1 / |a| is not a positive finite number (zero, tiny or
// non-finite input).
template <typename T>
Vec2T<T> normalize(Vec2T<T> a) {
  const T inv = T(1) / length(a);
  if (!(std::isfinite(inv) && inv > T(0))) return {};
  return a * inv;
}
template <typename T>
Vec3T<T> normalize(Vec3T<T> a) {
  const T inv = T(1) / length(a);
  if (!(std::isfinite(inv) && inv > T(0))) return {};
  return a * inv;
}

template <typename To, typename From>
constexpr Vec3T<To> vec_cast(Vec3T<From> a) {
  return {static_cast<To>(a.x), static_cast<To>(a.y), static_cast<To>(a.z)};
}

// ---------------------------------------------------------------------------------------------
// 4 x 4 matrices, column-major

template <typename T>
struct Mat4T {
  std::array<T, 16> m{};  // m[column * 4 + row]

  static constexpr Mat4T identity() {
    Mat4T r;
    r.m[0] = r.m[5] = r.m[10] = r.m[15] = T(1);
    return r;
  }
  constexpr T& operator()(int row, int column) { return m[static_cast<std::size_t>(column * 4 + row)]; }
  constexpr T operator()(int row, int column) const {
    return m[static_cast<std::size_t>(column * 4 + row)];
  }
  constexpr Vec4T<T> column(int c) const {
    const auto i = static_cast<std::size_t>(c * 4);
    return {m[i], m[i + 1], m[i + 2], m[i + 3]};
  }
  constexpr void set_column(int c, Vec4T<T> v) {
    const auto i = static_cast<std::size_t>(c * 4);
    m[i] = v.x;
    m[i + 1] = v.y;
    m[i + 2] = v.z;
    m[i + 3] = v.w;
  }
  // Builds a matrix from its four columns.
  static constexpr Mat4T from_columns(Vec4T<T> c0, Vec4T<T> c1, Vec4T<T> c2, Vec4T<T> c3) {
    Mat4T r;
    r.set_column(0, c0);
    r.set_column(1, c1);
    r.set_column(2, c2);
    r.set_column(3, c3);
    return r;
  }
  friend constexpr bool operator==(const Mat4T&, const Mat4T&) = default;
};

using Mat4 = Mat4T<float>;
using Mat4d = Mat4T<double>;

template <typename T>
constexpr Mat4T<T> operator*(const Mat4T<T>& a, const Mat4T<T>& b) {
  Mat4T<T> r;
  for (int c = 0; c < 4; ++c) {
    for (int row = 0; row < 4; ++row) {
      T sum = T(0);
      for (int k = 0; k < 4; ++k) sum += a(row, k) * b(k, c);
      r(row, c) = sum;
    }
  }
  return r;
}

template <typename T>
constexpr Vec4T<T> operator*(const Mat4T<T>& a, Vec4T<T> v) {
  return {a(0, 0) * v.x + a(0, 1) * v.y + a(0, 2) * v.z + a(0, 3) * v.w,
          a(1, 0) * v.x + a(1, 1) * v.y + a(1, 2) * v.z + a(1, 3) * v.w,
          a(2, 0) * v.x + a(2, 1) * v.y + a(2, 2) * v.z + a(2, 3) * v.w,
          a(3, 0) * v.x + a(3, 1) * v.y + a(3, 2) * v.z + a(3, 3) * v.w};
}

// M (p, 1) without the division by w.
template <typename T>
constexpr Vec3T<T> transform_point(const Mat4T<T>& a, Vec3T<T> p) {
  const Vec4T<T> r = a * Vec4T<T>{p.x, p.y, p.z, T(1)};
  return {r.x, r.y, r.z};
}
// The upper 3 x 3 applied to v.
template <typename T>
constexpr Vec3T<T> transform_direction(const Mat4T<T>& a, Vec3T<T> v) {
  const Vec4T<T> r = a * Vec4T<T>{v.x, v.y, v.z, T(0)};
  return {r.x, r.y, r.z};
}

template <typename T>
constexpr Mat4T<T> transpose(const Mat4T<T>& a) {
  Mat4T<T> r;
  for (int c = 0; c < 4; ++c)
    for (int row = 0; row < 4; ++row) r(row, c) = a(c, row);
  return r;
}

// General inverse by cofactors; the zero matrix when the determinant is zero or not finite.
template <typename T>
Mat4T<T> inverse(const Mat4T<T>& a) {
  const auto& m = a.m;
  Mat4T<T> r;
  auto& inv = r.m;
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] + m[9] * m[7] * m[14] +
           m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] - m[8] * m[7] * m[14] -
           m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] + m[8] * m[7] * m[13] +
           m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] - m[8] * m[6] * m[13] -
            m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] - m[9] * m[3] * m[14] -
           m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] + m[8] * m[3] * m[14] +
           m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] - m[8] * m[3] * m[13] -
           m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] + m[8] * m[2] * m[13] +
            m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] + m[5] * m[3] * m[14] +
           m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] - m[4] * m[3] * m[14] -
           m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] + m[4] * m[3] * m[13] +
            m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] - m[4] * m[2] * m[13] -
            m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] - m[5] * m[3] * m[10] -
           m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] + m[4] * m[3] * m[10] +
           m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] - m[4] * m[3] * m[9] -
            m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] + m[4] * m[2] * m[9] +
            m[8] * m[1] * m[6] - m[8] * m[2] * m[5];
  const T det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  if (det == T(0) || !std::isfinite(det)) return Mat4T<T>{};
  const T s = T(1) / det;
  for (auto& v : inv) v *= s;
  return r;
}

template <typename To, typename From>
constexpr Mat4T<To> mat_cast(const Mat4T<From>& a) {
  Mat4T<To> r;
  for (std::size_t i = 0; i < 16; ++i) r.m[i] = static_cast<To>(a.m[i]);
  return r;
}

template <typename T>
constexpr Mat4T<T> translation(T x, T y, T z) {
  Mat4T<T> r = Mat4T<T>::identity();
  r.m[12] = x;
  r.m[13] = y;
  r.m[14] = z;
  return r;
}
template <typename T>
constexpr Mat4T<T> scaling(T x, T y, T z) {
  Mat4T<T> r = Mat4T<T>::identity();
  r.m[0] = x;
  r.m[5] = y;
  r.m[10] = z;
  return r;
}
// Right-handed turns by `angle` radians about the x, y and z axes.
template <typename T>
Mat4T<T> rotation_x(T angle) {
  const T c = std::cos(angle), s = std::sin(angle);
  Mat4T<T> r = Mat4T<T>::identity();
  r.m[5] = c;
  r.m[6] = s;
  r.m[9] = -s;
  r.m[10] = c;
  return r;
}
// Columns (cos, 0, -sin), (0, 1, 0), (sin, 0, cos): also the tower's turn by its yaw.
template <typename T>
Mat4T<T> rotation_y(T angle) {
  const T c = std::cos(angle), s = std::sin(angle);
  Mat4T<T> r = Mat4T<T>::identity();
  r.m[0] = c;
  r.m[2] = -s;
  r.m[8] = s;
  r.m[10] = c;
  return r;
}
template <typename T>
Mat4T<T> rotation_z(T angle) {
  const T c = std::cos(angle), s = std::sin(angle);
  Mat4T<T> r = Mat4T<T>::identity();
  r.m[0] = c;
  r.m[1] = s;
  r.m[4] = -s;
  r.m[5] = c;
  return r;
}

}  // namespace portfolio
