#include "assets.hpp"

#include <cstring>
#include <vector>

namespace {

// Layout written by cmake/EmbedAssets.cmake, one row per file plus a zero row.
struct EmbeddedRow {
  const char* name;
  std::uint64_t name_length;
  const std::uint8_t* bytes;
  std::uint64_t size;
};

}  // namespace

extern "C" const std::uint64_t tessarin_asset_count;
extern "C" const EmbeddedRow tessarin_asset_entries[];

namespace tessarin {
namespace {

// Byte order: the common prefix as memcmp compares it, then the shorter name first.
int compare_names(std::string_view a, std::string_view b) {
  const std::size_t common = a.size() < b.size() ? a.size() : b.size();
  if (common > 0) {
    if (const int c = std::memcmp(a.data(), b.data(), common); c != 0) return c;
  }
  return a.size() < b.size() ? -1 : (a.size() > b.size() ? 1 : 0);
}

}  // namespace

std::span<const Asset> asset_table() {
  static const std::vector<Asset> table = [] {
    std::vector<Asset> rows;
    rows.reserve(tessarin_asset_count);
    for (std::uint64_t i = 0; i < tessarin_asset_count; ++i) {
      const EmbeddedRow& row = tessarin_asset_entries[i];
      rows.push_back({std::string_view(row.name, row.name_length),
                      std::span<const std::uint8_t>(row.bytes, row.size)});
    }
    return rows;
  }();
  return table;
}

std::optional<std::span<const std::uint8_t>> find_asset_in(std::span<const Asset> table,
                                                           std::string_view path) {
  while (!path.empty() && path.front() == '/') path.remove_prefix(1);
  if (table.empty()) return std::nullopt;
  // Branch-free halving: the probe moves base up whenever the name at mid is not greater.
  std::size_t base = 0;
  std::size_t size = table.size();
  while (size > 1) {
    const std::size_t half = size / 2;
    const std::size_t mid = base + half;
    if (compare_names(table[mid].name, path) <= 0) base = mid;
    size -= half;
  }
  if (compare_names(table[base].name, path) == 0) return table[base].bytes;
  return std::nullopt;
}

std::optional<std::span<const std::uint8_t>> find_asset(std::string_view path) {
  return find_asset_in(asset_table(), path);
}

}  // namespace tessarin
