// SipHash-1-3 with zero keys, fed incrementally (no buffer): the overlay's text keys and link ids.
#pragma once

#include <bit>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace tessarin {

// v0 to v3 start at the SipHash initialisation constants; with zero keys the key xor leaves them
// unchanged.
class SipHasher13 {
 public:
  // Bytes fill tail_ low byte first, and every eighth byte compresses one word. Splitting the
  // input across calls therefore does not change the hash: write("ab") then write("c") equals
  // write("abc").
  void write(const void* data, std::size_t size) {
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    length_ += size;
    for (std::size_t i = 0; i < size; ++i) {
      tail_ |= std::uint64_t(bytes[i]) << (8 * ntail_);
      if (++ntail_ == 8) {
        compress(tail_);
        tail_ = 0;
        ntail_ = 0;
      }
    }
  }
  void write_u8(std::uint8_t v) { write(&v, 1); }
  // Little-endian whatever the host order: 0x11223344 is fed as 44 33 22 11.
  void write_u32(std::uint32_t v) {
    const std::uint8_t b[4] = {std::uint8_t(v), std::uint8_t(v >> 8), std::uint8_t(v >> 16), std::uint8_t(v >> 24)};
    write(b, 4);
  }
  // Hashes the bit pattern, so 0.0 and -0.0 give different hashes.
  void write_f32(float v) { write_u32(std::bit_cast<std::uint32_t>(v)); }
  // The bytes followed by 0xFF.
  void write_str(std::string_view s) {
    write(s.data(), s.size());
    write_u8(0xFF);
  }
  // Works on copies, so it can be called more than once and writes may continue after it.
  std::uint64_t finish() const {
    std::uint64_t v0 = v0_, v1 = v1_, v2 = v2_, v3 = v3_;
    // The last block holds the length's low byte on top and the up to seven pending bytes below;
    // three bytes give (3 << 56) | tail_.
    const std::uint64_t b = ((length_ & 0xFF) << 56) | tail_;
    v3 ^= b;
    round(v0, v1, v2, v3);
    v0 ^= b;
    v2 ^= 0xFF;
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    round(v0, v1, v2, v3);
    return v0 ^ v1 ^ v2 ^ v3;
  }

 private:
  static void round(std::uint64_t& v0, std::uint64_t& v1, std::uint64_t& v2, std::uint64_t& v3) {
    v0 += v1; v1 = std::rotl(v1, 13); v1 ^= v0; v0 = std::rotl(v0, 32);
    v2 += v3; v3 = std::rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = std::rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = std::rotl(v1, 17); v1 ^= v2; v2 = std::rotl(v2, 32);
  }
  // One round per eight-byte word, the 1 of SipHash-1-3; finish adds the three closing rounds.
  void compress(std::uint64_t m) {
    v3_ ^= m;
    round(v0_, v1_, v2_, v3_);
    v0_ ^= m;
  }
  std::uint64_t v0_ = 0x736f6d6570736575ull;
  std::uint64_t v1_ = 0x646f72616e646f6dull;
  std::uint64_t v2_ = 0x6c7967656e657261ull;
  std::uint64_t v3_ = 0x7465646279746573ull;
  std::uint64_t tail_ = 0;
  std::uint64_t length_ = 0;
  unsigned ntail_ = 0;
};

}  // namespace tessarin
