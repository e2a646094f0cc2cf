// The layout scanner over hand-made modules: counts it reads are bounded by the module's length.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

#include "internal.hpp"

namespace tessarin::gpu::detail {
namespace {

// Puts the word count (operands plus this first word) in the high 16 bits and the code in the low
// 16: op(71, {5, 30, 2}) starts with (4 << 16) | 71.
std::vector<uint32_t> op(uint32_t code, std::vector<uint32_t> operands) {
  std::vector<uint32_t> words = {(static_cast<uint32_t>(operands.size() + 1) << 16) | code};
  words.insert(words.end(), operands.begin(), operands.end());
  return words;
}

// A module with one vertex input variable of a matrix type at LOCATION.
std::vector<uint32_t> matrix_input(uint32_t columns, uint32_t location) {
  // Five header words come first, then four instructions of four words each, so every module built
  // here is 21 words long.
  std::vector<uint32_t> words = {0x07230203u, 0x00010000u, 0, 10, 0};
  for (const auto& instruction : {op(71, {5, 30, location}), op(24, {3, 2, columns}),
                                  op(32, {4, 1, 3}), op(59, {4, 5, 1})}) {
    words.insert(words.end(), instruction.begin(), instruction.end());
  }
  return words;
}

TEST(SpirvScan, MatrixColumnsAreBoundedByTheModule) {
  struct Case {
    uint32_t columns, location;
    bool ok;
    std::vector<uint32_t> locations;
  };
  // Four columns at location 2 fill locations 2 to 5. The refused 22 columns are one more than the
  // module's 21 words. Four columns from 0xFFFFFFFE would run past the 32-bit range, while two end
  // exactly at 0xFFFFFFFF.
  for (const Case& c : {Case{4, 2, true, {2, 3, 4, 5}}, Case{0xFFFFFFFFu, 0, false, {}},
                        Case{22, 0, false, {}}, Case{4, 0xFFFFFFFEu, false, {}},
                        Case{2, 0xFFFFFFFEu, true, {0xFFFFFFFEu, 0xFFFFFFFFu}}}) {
    const SpirvScan scan = scan_spirv(matrix_input(c.columns, c.location));
    EXPECT_EQ(scan.ok, c.ok) << c.columns << " columns at " << c.location;
    EXPECT_EQ(scan.input_locations, c.locations) << c.columns << " columns at " << c.location;
  }
}

TEST(SpirvScan, TheSmallReproducingModuleIsRefused) {
  std::ifstream in(std::string(TESSARIN_GPU_FIXTURES) + "/spirv-matrix-columns.spv", std::ios::binary);
  const std::vector<char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  // 84 bytes are 21 words, the same length as the modules above. The copy keeps the host byte
  // order.
  ASSERT_EQ(bytes.size(), 84u);
  std::vector<uint32_t> words(bytes.size() / 4);
  std::memcpy(words.data(), bytes.data(), bytes.size());
  const SpirvScan scan = scan_spirv(words);
  EXPECT_FALSE(scan.ok);
  EXPECT_TRUE(scan.input_locations.empty());
}

TEST(SpirvScan, TruncatedOrForeignWordsAreRefused) {
  auto words = matrix_input(4, 0);
  words.back() = 0;  // an instruction now claims words past the end
  // The last instruction starts four words from the end, so a count of 9 claims five words beyond
  // the module.
  words[words.size() - 4] = (9u << 16) | 59;
  EXPECT_FALSE(scan_spirv(words).ok);
  // Five words that do not start the way matrix_input's modules do, then that first word alone
  // with no room for the rest of the header.
  EXPECT_FALSE(scan_spirv(std::vector<uint32_t>{1, 2, 3, 4, 5}).ok);
  EXPECT_FALSE(scan_spirv(std::vector<uint32_t>{0x07230203u}).ok);
}

}  // namespace
}  // namespace tessarin::gpu::detail
