/*
 * Checks asset lookup in three ways: `find_asset_in` against a small fixed table, against tables
 * of every size from 1 to 40, and the embedded `asset_table()` against the files under
 * `TESSARIN_ASSETS_DIR`. The lookup cases show how paths are treated: any number of leading
 * slashes is stripped, and nothing else is normalised. Matching is exact and case-sensitive.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "assets.hpp"

using tessarin::Asset;
using tessarin::find_asset_in;

namespace {

// Views the literal's bytes without its terminating NUL. The literal has static storage, so the
// span stays valid for the table's lifetime.
std::span<const std::uint8_t> bytes_of(const char* text) {
  return {reinterpret_cast<const std::uint8_t*>(text), std::char_traits<char>::length(text)};
}

// Entries are in ascending name order. "fonts/Inter" is a strict prefix of the next name, so an
// exact match must not fall through to its neighbour.
const std::vector<Asset>& small_table() {
  static const std::vector<Asset> table = {
      {"a.txt", bytes_of("first")},
      {"fonts/Inter", bytes_of("prefix")},
      {"fonts/Inter.ttf", bytes_of("font")},
      {"images/labels-2048.webp", bytes_of("atlas")},
      {"vorlaxo.svg", bytes_of("last")},
  };
  return table;
}

std::string found(std::string_view path) {
  auto bytes = find_asset_in(small_table(), path);
  if (!bytes) return "<none>";
  return {reinterpret_cast<const char*>(bytes->data()), bytes->size()};
}

}  // namespace

// "A" sorts before every entry and "zzz" after every entry. Together with the first and last
// names, these probe both ends of the table. "fonts/Inter.tt" must not match its longer neighbour.
TEST(FindAsset, LookupTable) {
  struct Case {
    const char* path;
    const char* want;
  };
  const Case cases[] = {
      {"fonts/Inter.ttf", "font"},     {"/fonts/Inter.ttf", "font"},
      {"///fonts/Inter.ttf", "font"},  {"fonts/inter.ttf", "<none>"},
      {"./fonts/Inter.ttf", "<none>"}, {"fonts/Inter.ttf/", "<none>"},
      {"fonts//Inter.ttf", "<none>"},  {"", "<none>"},
      {"/", "<none>"},                 {"a.txt", "first"},
      {"vorlaxo.svg", "last"},         {"A", "<none>"},
      {"zzz", "<none>"},               {"fonts/Inter.tt", "<none>"},
      {"fonts/Inter", "prefix"},
  };
  for (const Case& c : cases) EXPECT_EQ(found(c.path), c.want) << "path: " << c.path;
}

TEST(FindAsset, EmptyTableFindsNothing) {
  EXPECT_FALSE(find_asset_in({}, "anything"));
  EXPECT_FALSE(find_asset_in({}, ""));
}

// Names n100 to n139 have equal length and ascend. "m" sorts before all of them and "z" after all
// of them, so every table size sees misses at both ends.
TEST(FindAsset, EverySizeOfTableFindsEveryEntry) {
  std::vector<std::string> names;
  for (int i = 0; i < 40; ++i) names.push_back("n" + std::to_string(100 + i));
  for (std::size_t n = 1; n <= names.size(); ++n) {
    std::vector<Asset> table;
    for (std::size_t i = 0; i < n; ++i) table.push_back({names[i], bytes_of("x")});
    for (std::size_t i = 0; i < n; ++i) EXPECT_TRUE(find_asset_in(table, names[i])) << n << " " << i;
    EXPECT_FALSE(find_asset_in(table, "m")) << n;
    EXPECT_FALSE(find_asset_in(table, "z")) << n;
  }
}

TEST(EmbeddedTable, SortedUniqueAndHoldsEveryFileByteForByte) {
  namespace fs = std::filesystem;
  const auto table = tessarin::asset_table();
  // A strict less-than means the names are also unique.
  for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].name, table[i].name);

  std::vector<std::string> on_disk;
  const fs::path root = TESSARIN_ASSETS_DIR;
  // With no directory, `on_disk` stays empty, so the table must be empty too.
  if (fs::exists(root)) {
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (entry.is_regular_file()) on_disk.push_back(fs::relative(entry.path(), root).generic_string());
    }
  }
  std::sort(on_disk.begin(), on_disk.end());
  // This is an ASSERT so that a count mismatch stops the test before the loop indexes past either
  // vector.
  ASSERT_EQ(on_disk.size(), table.size());
  for (std::size_t i = 0; i < table.size(); ++i) {
    ASSERT_EQ(table[i].name, on_disk[i]);
    std::ifstream in(root / on_disk[i], std::ios::binary);
    std::vector<char> want((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(want.size(), table[i].bytes.size()) << on_disk[i];
    EXPECT_TRUE(std::equal(want.begin(), want.end(), reinterpret_cast<const char*>(table[i].bytes.data())))
        << on_disk[i];
    auto looked_up = tessarin::find_asset(table[i].name);
    ASSERT_TRUE(looked_up);
    // The same data pointer shows the lookup hands out a view of the table's own bytes.
    EXPECT_EQ(looked_up->data(), table[i].bytes.data());
  }
}
