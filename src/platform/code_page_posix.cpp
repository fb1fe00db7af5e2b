// The ANSI code page through iconv, with the locale's character set as the system's.
#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "odbcapi/ansi_text.h"
#include "odbcapi/runtime_failure.h"
#include "platform/code_page.h"

namespace marlix::detail::platform {
namespace {

// UTF-16 in the host's byte order, so that iconv reads and writes String storage directly.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

// An iconv descriptor for one direction. Descriptors are opened once per thread and direction and
// kept, since opening one costs more than converting a typical value; each use starts from the
// initial shift state.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(descriptor(to, from)) { resetState(); }

  // Converts as much as it can, appending to out after its first `used` bytes (out grows as
  // needed; `used` counts the bytes written); returns false with errno set where it stopped.
  template <typename Text>
  bool step(const char*& in, size_t& inLeft, Text& out, size_t& used) {
    constexpr size_t unit = sizeof(typename Text::value_type);
    while (inLeft > 0) {
      const size_t wanted = (used + inLeft * 2 + 16 + unit - 1) / unit;
      if (out.size() < wanted) out.resize(std::max(wanted, out.size() * 2));
      char* base = reinterpret_cast<char*>(out.data());
      char* outPtr = base + used;
      size_t outLeft = out.size() * unit - used;
      size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      used = static_cast<size_t>(outPtr - base);
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

  void resetState() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // Writes, after the first `used` bytes of out, what returns the output to the initial shift
  // state (a stateful set such as ISO-2022-JP or UTF-7 ends a text, or goes back to ASCII, with
  // it), and resets the state.
  void finish(std::string& out, size_t& used) {
    char chunk[64];
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    const size_t n = static_cast<size_t>(outPtr - chunk);
    if (out.size() < used + n) out.resize(used + n);
    std::memcpy(out.data() + used, chunk, n);
    used += n;
  }

 private:
  static iconv_t descriptor(const std::string& to, const std::string& from) {
    struct Owned {
      explicit Owned(iconv_t descriptor) : cd(descriptor) {}
      Owned(const Owned&) = delete;
      Owned& operator=(const Owned&) = delete;
      ~Owned() { iconv_close(cd); }
      iconv_t cd;
    };
    // The descriptor used last on this thread answers without a look-up in the map.
    struct Last {
      std::string to, from;
      iconv_t cd = reinterpret_cast<iconv_t>(-1);
    };
    thread_local Last last;
    if (last.cd != reinterpret_cast<iconv_t>(-1) && last.to == to && last.from == from) return last.cd;
    thread_local std::map<std::pair<std::string, std::string>, Owned> open;
    auto found = open.find({to, from});
    if (found == open.end()) {
      iconv_t cd = iconv_open(to.c_str(), from.c_str());
      if (cd == reinterpret_cast<iconv_t>(-1))
        throw RuntimeFailure(kInvalidCall, withDetail(messages::kUnknownCharacterSet, widenAscii(to == kUtf16 ? from : to)));
      found = open.try_emplace({to, from}, cd).first;
    }
    last.to = to;
    last.from = from;
    last.cd = found->second.cd;
    return last.cd;
  }

  iconv_t cd_;
};

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

// Whether a character set maps the 128 ASCII codes to themselves, both ways, as iconv converts
// them: the whole range in one text each way.
bool asciiToItself(const std::string& charset) {
  String wide(128, u'\0');
  std::string narrow(128, '\0');
  for (int c = 0; c < 128; ++c) {
    wide[static_cast<size_t>(c)] = static_cast<char16_t>(c);
    narrow[static_cast<size_t>(c)] = static_cast<char>(c);
  }
  std::string encoded;
  String decoded;
  size_t used = 0;
  const char* in = reinterpret_cast<const char*>(wide.data());
  size_t inLeft = wide.size() * 2;
  if (!Iconv(charset, kUtf16).step(in, inLeft, encoded, used)) return false;
  encoded.resize(used);
  used = 0;
  in = narrow.data();
  inLeft = narrow.size();
  if (!Iconv(kUtf16, charset).step(in, inLeft, decoded, used)) return false;
  decoded.resize(used / 2);
  if (encoded != narrow || decoded != wide) return false;
  // A set with a shift state (ISO-2022, UTF-7, HZ) gives each ASCII byte alone back as itself, yet
  // reads sequences of them as other characters: ASCII passes through unconverted only where such
  // sequences read back as the bytes they are.
  for (std::string_view probe : {"\x1B$B$\"\x1B(B", "\x1B$)C\x0E!!\x0F", "+AGE-", "~{!!~}"}) {
    String read;
    used = 0;
    in = probe.data();
    inLeft = probe.size();
    if (!Iconv(kUtf16, charset).step(in, inLeft, read, used)) return false;
    read.resize(used / 2);
    if (read != String(probe.begin(), probe.end())) return false;
  }
  return true;
}

}  // namespace

void checkCharset(const std::string& charset) { Iconv probe(charset, kUtf16); }

bool mapsAsciiToItself(const std::string& charset) { return asciiToItself(charset); }

std::string encode(const std::string& charset, const String& text) {
  Iconv cd(charset, kUtf16);
  std::string out;
  size_t used = 0;
  const char* const begin = reinterpret_cast<const char*>(text.data());
  const char* in = begin;
  size_t inLeft = text.size() * 2;
  while (!cd.step(in, inLeft, out, used)) {
    // A character the set cannot hold (or a lone surrogate): "?" in its place, written in the
    // initial shift state, then go on.
    cd.finish(out, used);
    if (out.size() < used + 1) out.resize(used + 1);
    out[used++] = '?';
    size_t unitIndex = static_cast<size_t>(in - begin) / 2;
    bool pair = isHighSurrogate(text[unitIndex]) && unitIndex + 1 < text.size() &&
                text[unitIndex + 1] >= 0xDC00 && text[unitIndex + 1] <= 0xDFFF;
    size_t skip = pair ? 4 : 2;
    in += skip;
    inLeft -= skip;
  }
  cd.finish(out, used);  // the text ends in the initial shift state, its last character complete
  out.resize(used);
  return out;
}

void decode(const std::string& charset, std::string_view bytes, String& out, bool cut) {
  Iconv cd(kUtf16, charset);
  out.clear();
  size_t used = 0;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  while (!cd.step(in, inLeft, out, used)) {
    if (errno == EINVAL) {
      // The bytes end inside a character. Where a cut split it, it is not part of the text and
      // is dropped; otherwise each of its bytes is a replacement character. Decoding them one by
      // one instead could read a trailing byte as a character of its own (the digits inside a
      // four-byte GB18030 character).
      if (!cut) {
        out.resize(used / 2 + inLeft);
        for (; inLeft > 0; --inLeft, used += 2) out[used / 2] = u'\uFFFD';
      }
      break;
    }
    // An invalid or incomplete sequence: one replacement character, then go on after its first byte.
    if (out.size() < used / 2 + 1) out.resize(used / 2 + 1);
    out[used / 2] = u'\uFFFD';
    used += 2;
    ++in;
    --inLeft;
    cd.resetState();
  }
  out.resize(used / 2);
}

std::string systemCharset() {
  const char* name = nullptr;
  for (const char* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(variable);
    if (value != nullptr && *value != '\0') {
      name = value;
      break;
    }
  }
  if (name == nullptr || std::strcmp(name, "C") == 0 || std::strcmp(name, "POSIX") == 0) return "UTF-8";
  std::string charset;
  if (locale_t locale = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(0))) {
    charset = nl_langinfo_l(CODESET, locale);
    freelocale(locale);
  } else {
    // Not installed here: take the code set that the name spells, as in ja_JP.eucJP@euro.
    std::string text(name);
    size_t dot = text.find('.');
    if (dot != std::string::npos) charset = text.substr(dot + 1, text.find('@', dot) - dot - 1);
  }
  if (charset.empty() || charset == "ANSI_X3.4-1968") return "UTF-8";
  return charset;
}

}  // namespace marlix::detail::platform
