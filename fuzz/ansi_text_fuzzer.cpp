// The ANSI code page conversions on arbitrary bytes and texts in character sets the input picks:
// AnsiCodec::decode, encode and decodePrefix (the driver's buffer of 255 bytes and its 254-byte
// cut). The input: one byte choosing the character set, one choosing a capacity and a length,
// then the bytes.
//
// Beyond memory errors (every buffer is a heap block of exactly its size, so a read past it
// is seen) it checks:
// - decode gives well-formed UTF-16, at most one unit per byte in the sets that map a byte to at
//   most one character;
// - decodePrefix is decode of the bytes before the cut: the capacity less one, the length, and
//   the first NUL (less the U+FFFDs of a character that the cut split, which it drops);
// - a text after one round trip through the set is stable: a second round trip changes nothing;
// - a text cut by bytes decodes to a prefix of the whole text's decoding followed by nothing but
//   U+FFFD for the bytes of the character that the cut split (a cut never makes up a character
//   that was not there).
#include <algorithm>
#include <cstring>
#include <memory>
#include <string>

#include "odbcapi/ansi_text.h"
#include "support/sandbox.h"

using namespace marlix;

namespace {

// How a character set reads: one character after another (a cut between the bytes of a valid
// text decodes to a prefix and U+FFFDs), with a shift state across characters (UTF-7,
// ISO-2022-JP: a cut may end inside a shift sequence, and an ESC in a text reads as the start of
// one), or in units wider than a byte (UTF-16, which cannot be an ANSI code page: its texts hold
// NULs, and iconv takes its byte order mark only at the first use of a descriptor; it must not
// break the codec either).
enum class Kind { Stateless, Stateful, Wide };

struct Charset {
  const char* name;
  Kind kind;
  bool unitPerByte;  // no byte decodes into more than one UTF-16 unit
};

constexpr Charset kCharsets[] = {
    {"UTF-8", Kind::Stateless, true},      {"EUC-JP", Kind::Stateless, true},     {"CP932", Kind::Stateless, true},
    {"SHIFT_JIS", Kind::Stateless, true},  {"ISO-8859-1", Kind::Stateless, true}, {"GB18030", Kind::Stateless, true},
    {"BIG5", Kind::Stateless, true},       {"EUC-KR", Kind::Stateless, true},     {"CP1252", Kind::Stateless, true},
    {"ISO-2022-JP", Kind::Stateful, true}, {"UTF-7", Kind::Stateful, false},      {"UTF-16", Kind::Wide, true},
};

constexpr char16_t kReplacement = 0xFFFD;

bool wellFormed(const String& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c >= 0xDC00 && c <= 0xDFFF) return false;
    if (c >= 0xD800 && c <= 0xDBFF) {
      if (i + 1 >= text.size() || text[i + 1] < 0xDC00 || text[i + 1] > 0xDFFF) return false;
      ++i;
    }
  }
  return true;
}

std::string hex(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out += kDigits[b >> 4];
    out += kDigits[b & 15];
    out += ' ';
  }
  return out;
}

// A copy in a heap block of exactly its size.
std::unique_ptr<char[]> exactCopy(std::string_view bytes) {
  auto block = std::make_unique<char[]>(std::max<size_t>(bytes.size(), 1));
  std::memcpy(block.get(), bytes.data(), bytes.size());
  return block;
}

String decodeExactly(const detail::AnsiCodec& codec, std::string_view bytes) {
  const auto block = exactCopy(bytes);
  return codec.decode(std::string_view(block.get(), bytes.size()));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return -1;
  const Charset& set = kCharsets[data[0] % std::size(kCharsets)];
  const uint8_t shape = data[1];
  const std::string_view bytes(reinterpret_cast<const char*>(data + 2), size - 2);
  const detail::AnsiCodec codec(set.name);
  const std::string where = std::string(set.name) + " bytes " + hex(bytes.substr(0, 64));

  // decode
  const String text = decodeExactly(codec, bytes);
  MARLIX_FUZZ_CHECK(wellFormed(text), "decode gave ill-formed UTF-16: " + where);
  if (set.unitPerByte) MARLIX_FUZZ_CHECK(text.size() <= bytes.size(), "decode gave more units than bytes: " + where);

  // decodePrefix: a buffer of `capacity` bytes that a driver filled, and the length it reported.
  {
    const size_t capacity = (shape & 1) != 0 ? 255 : std::min<size_t>(bytes.size() + 1, 1 + (shape >> 1));
    std::string filled(bytes.substr(0, capacity));
    filled.resize(capacity, '\0');
    const long long lengths[] = {static_cast<long long>(bytes.size()), static_cast<long long>(capacity),
                                 static_cast<long long>(shape) - 3, -1 /*SQL_NULL_DATA*/, -4 /*SQL_NO_TOTAL*/};
    const auto block = exactCopy(filled);
    for (long long length : lengths) {
      const String got = codec.decodePrefix(block.get(), capacity, length);
      size_t n = length < 1 ? 0 : std::min<size_t>(static_cast<size_t>(length), capacity - 1);
      n = std::min(n, filled.find('\0') == std::string::npos ? n : filled.find('\0'));
      // Where the text was cut (longer than what is decoded, or filling the buffer), the character
      // the cut split is dropped: what the plain decoding shows of it as U+FFFD is missing.
      const String plain = codec.decode(std::string_view(filled).substr(0, n));
      const bool cut = length > static_cast<long long>(n) || n == capacity - 1;
      const bool droppedCut = cut && got.size() <= plain.size() && plain.compare(0, got.size(), got) == 0 &&
                              std::all_of(plain.begin() + static_cast<std::ptrdiff_t>(got.size()), plain.end(),
                                          [](char16_t c) { return c == kReplacement; });
      MARLIX_FUZZ_CHECK(got == plain || droppedCut,
                        "decodePrefix(capacity " + std::to_string(capacity) + ", length " + std::to_string(length) +
                            ") is not the decoding of the first " + std::to_string(n) + " bytes: " + where);
    }
  }

  // A round trip settles after one pass.
  const String once = codec.roundTrip(text);
  MARLIX_FUZZ_CHECK(wellFormed(once), "a round trip gave ill-formed UTF-16: " + where);
  const bool settles =
      set.kind == Kind::Stateless || (set.kind == Kind::Stateful && text.find(u'\x1B') == String::npos);
  if (settles) MARLIX_FUZZ_CHECK(codec.roundTrip(once) == once, "a second round trip changed the text: " + where);

  // Encoding an arbitrary UTF-16 text (lone surrogates included) gives bytes that decode.
  {
    String units;
    for (size_t i = 0; i + 1 < bytes.size(); i += 2)
      units.push_back(
          static_cast<char16_t>(static_cast<unsigned char>(bytes[i]) | static_cast<unsigned char>(bytes[i + 1]) << 8));
    const std::string encoded = codec.encode(units);
    MARLIX_FUZZ_CHECK(wellFormed(decodeExactly(codec, encoded)), "an encoded text does not decode: " + where);
  }

  // The cut of a valid text: its prefix, then U+FFFDs only.
  if (set.kind == Kind::Stateless && text.find(kReplacement) == String::npos) {
    const std::string encoded = codec.encode(text);
    if (decodeExactly(codec, encoded) == text) {
      const size_t cut = encoded.empty() ? 0 : shape % (encoded.size() + 1);
      String part = decodeExactly(codec, std::string_view(encoded).substr(0, cut));
      while (!part.empty() && part.back() == kReplacement) part.pop_back();
      MARLIX_FUZZ_CHECK(part.size() <= text.size() && text.compare(0, part.size(), part) == 0,
                        "the first " + std::to_string(cut) + " bytes of a valid text decode to something other " +
                            "than its beginning: " + std::string(set.name) + " bytes " + hex(encoded.substr(0, 64)));
    }
  }
  return 0;
}
