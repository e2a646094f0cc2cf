// UTF-8 helpers of the label art: decoding to code points and the full Unicode upper case.
// Pure functions, thread-safe. Malformed UTF-8 decodes to U+FFFD per bad byte; nothing fails.
#pragma once

#include <string>
#include <string_view>

namespace portfolio {

// Code points of UTF-8 text; each invalid byte becomes U+FFFD.
std::u32string decode_utf8(std::string_view text);
// The code point at byte `i` of `text` (U+FFFD for an invalid byte); `i` moves past it.
char32_t next_code_point(std::string_view text, std::size_t& i);
std::string encode_utf8(std::u32string_view text);

// Full upper-case mapping (one character may become several: "ß" gives "SS").
std::string to_upper(std::string_view text);
// Appends the upper case of one character to `out`, as UTF-8 (no allocation within its capacity).
void append_upper(std::string& out, char32_t c);

}  // namespace portfolio
