// The embedded asset table: every file of the source tree's assets/ folder, compiled into the
// program, sorted by name in byte order. Read-only; nothing reads these files from disk.
// Thread-safe (immutable). Lookups never allocate and never fail loudly: a missing name is none.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace tessarin {

// One entry: the file's path relative to assets/ ("/" between folders, no leading "/") and its
// bytes, both borrowed from the program image.
struct Asset {
  std::string_view name;
  std::span<const std::uint8_t> bytes;
};

// The whole table, sorted by name; built once on first use.
std::span<const Asset> asset_table();

// The bytes of the entry named `path` once its leading "/" characters are removed, or none.
std::optional<std::span<const std::uint8_t>> find_asset(std::string_view path);

// The same lookup over any sorted table (tests use small ones).
std::optional<std::span<const std::uint8_t>> find_asset_in(std::span<const Asset> table,
                                                           std::string_view path);

}  // namespace tessarin
