/*
 * Converts text between ISO 8859-1 and UTF-8. Encoding turns each byte of 0x80 or above into two
 * bytes. Decoding keeps only two-byte sequences led by 0xC2 or 0xC3 and writes "?" for anything
 * else.
 */
#include "db/latin1.h"

namespace db {

std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (const unsigned char c : text) {
    if (c < 0x80) {
      out.push_back(char(c));
    } else {
      // Example: 0xE9 gives 0xC3 0xA9. The lead byte carries the top two bits and the second byte
      // carries the low six.
      out.push_back(char(0xC0 | (c >> 6)));
      out.push_back(char(0x80 | (c & 0x3F)));
    }
  }
  return out;
}

std::string utf8_to_latin1(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      out.push_back(char(c));
      ++i;
      continue;
    }
    /* Length of the sequence from its lead byte; continuation bytes checked. */
    size_t n = (c >= 0xF0 && c <= 0xF4) ? 4 : (c >= 0xE0) ? 3 : (c >= 0xC2 && c <= 0xDF) ? 2 : 0;
    size_t k = 1;
    while (n && k < n && i + k < text.size() && (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80) ++k;
    // A bad lead byte skips one byte. A cut-short sequence skips only the bytes it read, so the
    // next lead byte is still decoded.
    if (n == 0 || k < n) {
      out.push_back('?');
      i += n == 0 ? 1 : k;
      continue;
    }
    // Only leads 0xC2 and 0xC3 encode U+0080 to U+00FF. Example: 0xC3 0xA9 decodes to 0xE9.
    if (n == 2 && c <= 0xC3)
      out.push_back(char(((c & 0x1F) << 6) | (static_cast<unsigned char>(text[i + 1]) & 0x3F)));
    else
      out.push_back('?');
    i += n;
  }
  return out;
}

}  // namespace db
