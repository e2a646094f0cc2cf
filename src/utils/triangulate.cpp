#include "utils/triangulate.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

// The rings become one circular doubly linked list: the outer ring counter-clockwise, each hole
// clockwise and joined to it by a bridge (a pair of coincident edges to a visible vertex), so the
// result is one weakly simple counter-clockwise ring. Ears are then clipped from it. The sizes
// here are a few hundred points, so the quadratic searches are cheaper than any spatial index.

namespace portfolio {
namespace {

constexpr std::uint32_t none = std::numeric_limits<std::uint32_t>::max();

struct Node {
  std::uint32_t index;  // into the caller's points
  double x, y;
  std::uint32_t prev = none, next = none;
};

// Positive when a, b, c turn counter-clockwise.
double orient(const Node& a, const Node& b, const Node& c) {
  return (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
}
bool same_place(const Node& a, const Node& b) { return a.x == b.x && a.y == b.y; }
int sign(double v) { return (v > 0) - (v < 0); }

// Whether p lies on the segment a-b, given that the three are collinear.
bool within_span(const Node& a, const Node& b, const Node& p) {
  return p.x <= std::max(a.x, b.x) && p.x >= std::min(a.x, b.x) && p.y <= std::max(a.y, b.y) &&
         p.y >= std::min(a.y, b.y);
}

// Whether segments a-b and c-d meet; shared endpoints do not count.
bool segments_meet(const Node& a, const Node& b, const Node& c, const Node& d) {
  if (same_place(a, c) || same_place(a, d) || same_place(b, c) || same_place(b, d)) return false;
  const int o1 = sign(orient(a, b, c)), o2 = sign(orient(a, b, d));
  const int o3 = sign(orient(c, d, a)), o4 = sign(orient(c, d, b));
  if (o1 * o2 < 0 && o3 * o4 < 0) return true;
  return (o1 == 0 && within_span(a, b, c)) || (o2 == 0 && within_span(a, b, d)) ||
         (o3 == 0 && within_span(c, d, a)) || (o4 == 0 && within_span(c, d, b));
}

class Triangulator {
 public:
  explicit Triangulator(std::span<const Vec2d> points) : points_(points) { nodes_.reserve(points.size() * 2); }

  // Links points [begin, end) into a ring wound counter-clockwise or clockwise; returns a node of
  // it, or none when fewer than three distinct points remain.
  std::uint32_t link_ring(std::size_t begin, std::size_t end, bool counter_clockwise) {
    double area = 0;  // twice the signed area, positive counter-clockwise
    for (std::size_t i = begin, j = end - 1; i < end; j = i++) {
      area += points_[j].x * points_[i].y - points_[i].x * points_[j].y;
    }
    const bool forward = (area > 0) == counter_clockwise;
    std::uint32_t last = none;
    for (std::size_t k = 0; k < end - begin; ++k) {
      const std::size_t i = forward ? begin + k : end - 1 - k;
      last = insert_after(static_cast<std::uint32_t>(i), last);
    }
    return filter(last);
  }

  // Drops repeated points and points on a straight line through their neighbours.
  std::uint32_t filter(std::uint32_t start) {
    if (start == none) return none;
    std::uint32_t p = start;
    std::uint32_t end = start;
    for (;;) {
      Node& n = nodes_[p];
      if (n.next == p || nodes_[n.next].next == p) return none;  // fewer than three left
      if (same_place(n, nodes_[n.next]) || orient(nodes_[n.prev], n, nodes_[n.next]) == 0) {
        const std::uint32_t before = n.prev;
        unlink(p);
        p = end = before;
        continue;
      }
      p = n.next;
      if (p == end) return p;
    }
  }

  // Bridges the hole ring (a node of it) into the outer ring; false when no bridge is visible.
  bool bridge_hole(std::uint32_t outer, std::uint32_t hole, std::span<const std::uint32_t> pending) {
    // Try the hole's vertices from the leftmost on; the first usually sees the outer ring.
    std::vector<std::uint32_t> hole_nodes = ring_nodes(hole);
    std::sort(hole_nodes.begin(), hole_nodes.end(), [&](std::uint32_t a, std::uint32_t b) {
      return nodes_[a].x < nodes_[b].x || (nodes_[a].x == nodes_[b].x && nodes_[a].y < nodes_[b].y);
    });
    const std::vector<std::uint32_t> outer_nodes = ring_nodes(outer);
    std::vector<std::uint32_t> order = outer_nodes;
    for (const std::uint32_t h : hole_nodes) {
      const Node& hn = nodes_[h];
      std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        return distance_squared(nodes_[a], hn) < distance_squared(nodes_[b], hn);
      });
      for (const std::uint32_t m : order) {
        if (same_place(nodes_[m], hn)) continue;
        if (!locally_inside(m, h) || !locally_inside(h, m)) continue;
        if (crosses_ring(outer, m, h) || crosses_ring(hole, m, h)) continue;
        bool blocked = false;
        for (const std::uint32_t other : pending) blocked = blocked || crosses_ring(other, m, h);
        if (blocked) continue;
        split(m, h);
        return true;
      }
    }
    return false;
  }

  bool clip_ears(std::uint32_t start, std::vector<Triangle>& out) {
    std::uint32_t ear = start;
    std::uint32_t stop = ear;
    int pass = 0;
    for (;;) {
      const Node& e = nodes_[ear];
      if (e.next == ear || nodes_[e.next].next == ear) return true;  // nothing left to cut
      if (nodes_[nodes_[e.next].next].next == ear) {                 // last triangle
        if (orient(nodes_[e.prev], e, nodes_[e.next]) > 0) emit(ear, out);
        return true;
      }
      if (is_ear(ear, pass >= 2)) {
        emit(ear, out);
        const std::uint32_t next = nodes_[ear].next;
        unlink(ear);
        ear = stop = nodes_[next].next;
        pass = 0;
        continue;
      }
      ear = nodes_[ear].next;
      if (ear != stop) continue;
      // A whole turn without an ear: clean up degenerate points, then relax the test.
      if (pass == 0) {
        ear = stop = filter(ear);
        if (ear == none) return true;
        pass = 1;
      } else if (pass == 1) {
        pass = 2;
      } else {
        return false;
      }
    }
  }

 private:
  std::uint32_t insert_after(std::uint32_t point, std::uint32_t after) {
    const auto id = static_cast<std::uint32_t>(nodes_.size());
    nodes_.push_back({point, points_[point].x, points_[point].y});
    Node& n = nodes_.back();
    if (after == none) {
      n.prev = n.next = id;
    } else {
      n.next = nodes_[after].next;
      n.prev = after;
      nodes_[nodes_[after].next].prev = id;
      nodes_[after].next = id;
    }
    return id;
  }

  void unlink(std::uint32_t p) {
    Node& n = nodes_[p];
    nodes_[n.next].prev = n.prev;
    nodes_[n.prev].next = n.next;
  }

  std::vector<std::uint32_t> ring_nodes(std::uint32_t start) const {
    std::vector<std::uint32_t> list;
    std::uint32_t p = start;
    do {
      list.push_back(p);
      p = nodes_[p].next;
    } while (p != start);
    return list;
  }

  static double distance_squared(const Node& a, const Node& b) {
    return (a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y);
  }

  // Whether the direction from node a towards b starts into the polygon's material, which lies
  // to the left of every ring (the outer one runs counter-clockwise, the holes clockwise).
  bool locally_inside(std::uint32_t a, std::uint32_t b) const {
    const Node& p = nodes_[nodes_[a].prev];
    const Node& n = nodes_[a];
    const Node& q = nodes_[nodes_[a].next];
    const Node& t = nodes_[b];
    if (orient(p, n, q) >= 0) return orient(n, q, t) > 0 && orient(p, n, t) > 0;
    return orient(n, q, t) > 0 || orient(p, n, t) > 0;
  }

  // Whether the segment a-b meets an edge of the ring through `start`.
  bool crosses_ring(std::uint32_t start, std::uint32_t a, std::uint32_t b) const {
    std::uint32_t p = start;
    do {
      const std::uint32_t q = nodes_[p].next;
      if (segments_meet(nodes_[a], nodes_[b], nodes_[p], nodes_[q])) return true;
      p = q;
    } while (p != start);
    return false;
  }

  // Joins the rings of a and b by the bridge a-b and its twin b'-a'.
  void split(std::uint32_t a, std::uint32_t b) {
    const auto a2 = static_cast<std::uint32_t>(nodes_.size());
    const std::uint32_t b2 = a2 + 1;
    const Node a_copy = nodes_[a], b_copy = nodes_[b];
    nodes_.push_back(a_copy);
    nodes_.push_back(b_copy);
    const std::uint32_t an = nodes_[a].next;
    const std::uint32_t bp = nodes_[b].prev;
    nodes_[a].next = b;
    nodes_[b].prev = a;
    nodes_[a2].next = an;
    nodes_[an].prev = a2;
    nodes_[b2].next = a2;
    nodes_[a2].prev = b2;
    nodes_[bp].next = b2;
    nodes_[b2].prev = bp;
  }

  static bool in_triangle(const Node& a, const Node& b, const Node& c, const Node& p, bool strict) {
    const double u = orient(a, b, p), v = orient(b, c, p), w = orient(c, a, p);
    return strict ? (u > 0 && v > 0 && w > 0) : (u >= 0 && v >= 0 && w >= 0);
  }

  // A convex corner whose triangle holds no other point of the ring. Points at the corner's own
  // places are skipped, except that a second point at the apex must not lead into the triangle
  // (a bridge leaving there would be cut). `relaxed` only looks at points strictly inside.
  bool is_ear(std::uint32_t ear, bool relaxed) const {
    const Node& a = nodes_[nodes_[ear].prev];
    const Node& b = nodes_[ear];
    const Node& c = nodes_[nodes_[ear].next];
    if (orient(a, b, c) <= 0) return false;
    for (std::uint32_t p = c.next; p != b.prev; p = nodes_[p].next) {
      const Node& n = nodes_[p];
      if (relaxed) {
        if (in_triangle(a, b, c, n, true)) return false;
        continue;
      }
      if (same_place(n, a) || same_place(n, c)) continue;
      if (same_place(n, b)) {
        for (const std::uint32_t side : {n.prev, n.next}) {
          const Node& s = nodes_[side];
          if (orient(b, c, s) > 0 && orient(a, b, s) > 0) return false;
        }
        continue;
      }
      if (in_triangle(a, b, c, n, false)) return false;
    }
    return true;
  }

  void emit(std::uint32_t ear, std::vector<Triangle>& out) const {
    const Node& b = nodes_[ear];
    out.push_back({nodes_[b.prev].index, b.index, nodes_[b.next].index});
  }

  std::span<const Vec2d> points_;
  std::vector<Node> nodes_;
};

}  // namespace

std::optional<std::vector<Triangle>> triangulate(std::span<const Vec2d> points,
                                                 std::span<const std::size_t> hole_starts) {
  if (points.size() < 3 || points.size() >= none / 4) return std::nullopt;
  for (const Vec2d& p : points) {
    if (!std::isfinite(p.x) || !std::isfinite(p.y)) return std::nullopt;
  }
  std::size_t previous = 0;
  for (const std::size_t start : hole_starts) {
    if (start <= previous || start >= points.size()) return std::nullopt;
    previous = start;
  }

  Triangulator t(points);
  const std::size_t outer_end = hole_starts.empty() ? points.size() : hole_starts.front();
  const std::uint32_t outer = t.link_ring(0, outer_end, true);
  if (outer == none) return std::nullopt;

  // Holes with an area, leftmost first, so that each bridge tends to land on the outer ring.
  struct Hole {
    std::uint32_t node;
    double left;
  };
  std::vector<Hole> holes;
  for (std::size_t h = 0; h < hole_starts.size(); ++h) {
    const std::size_t end = h + 1 < hole_starts.size() ? hole_starts[h + 1] : points.size();
    if (end - hole_starts[h] < 3) continue;
    const std::uint32_t ring = t.link_ring(hole_starts[h], end, false);
    if (ring == none) continue;
    double left = std::numeric_limits<double>::infinity();
    for (std::size_t i = hole_starts[h]; i < end; ++i) left = std::min(left, points[i].x);
    holes.push_back({ring, left});
  }
  std::stable_sort(holes.begin(), holes.end(), [](const Hole& a, const Hole& b) { return a.left < b.left; });
  std::vector<std::uint32_t> pending;
  for (std::size_t h = 0; h < holes.size(); ++h) {
    pending.clear();
    for (std::size_t k = h + 1; k < holes.size(); ++k) pending.push_back(holes[k].node);
    if (!t.bridge_hole(outer, holes[h].node, pending)) return std::nullopt;
  }

  std::vector<Triangle> triangles;
  triangles.reserve(points.size() + 2 * holes.size());
  if (!t.clip_ears(outer, triangles)) return std::nullopt;
  return triangles;
}

}  // namespace portfolio
