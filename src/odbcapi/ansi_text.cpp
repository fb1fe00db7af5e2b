#include "odbcapi/ansi_text.h"

#include <iconv.h>
#include <langinfo.h>
#include <locale.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "odbcapi/runtime_failure.h"

namespace marlix::detail {
namespace {

// An iconv descriptor for one direction. Descriptors are opened once per thread and direction and
// kept, since opening one costs more than converting a typical value; each use starts from the
// initial shift state.
class Iconv {
 public:
  Iconv(const std::string& to, const std::string& from) : cd_(descriptor(to, from)) { resetState(); }

  // Converts as much as it can; returns false with errno set where it stopped.
  bool step(const char*& in, size_t& inLeft, std::string& out) {
    char chunk[256];
    while (inLeft > 0) {
      char* outPtr = chunk;
      size_t outLeft = sizeof chunk;
      size_t rc = iconv(cd_, const_cast<char**>(&in), &inLeft, &outPtr, &outLeft);
      out.append(chunk, static_cast<size_t>(outPtr - chunk));
      if (rc == static_cast<size_t>(-1) && errno != E2BIG) return false;
    }
    return true;
  }

  void resetState() { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

  // Appends what returns the output to the initial shift state (a stateful set such as
  // ISO-2022-JP or UTF-7 ends a text, or goes back to ASCII, with it) and resets the state.
  void finish(std::string& out) {
    char chunk[64];
    char* outPtr = chunk;
    size_t outLeft = sizeof chunk;
    iconv(cd_, nullptr, nullptr, &outPtr, &outLeft);
    out.append(chunk, static_cast<size_t>(outPtr - chunk));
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
    thread_local std::map<std::pair<std::string, std::string>, Owned> open;
    auto found = open.find({to, from});
    if (found != open.end()) return found->second.cd;
    iconv_t cd = iconv_open(to.c_str(), from.c_str());
    if (cd == reinterpret_cast<iconv_t>(-1))
      throw RuntimeFailure(kInvalidCall, u"Unknown character set: " + widenAscii(to == "UTF-16LE" ? from : to));
    return open.try_emplace({to, from}, cd).first->second.cd;
  }

  iconv_t cd_;
};

String fromUtf16le(const std::string& bytes) {
  String text(bytes.size() / 2, u'\0');
  for (size_t i = 0; i < text.size(); ++i)
    text[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                    (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
  return text;
}

std::string toUtf16le(const String& text) {
  std::string bytes(text.size() * 2, '\0');
  for (size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  return bytes;
}

bool isHighSurrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }

const AnsiCodec* activeOverride = nullptr;

}  // namespace

AnsiCodec::AnsiCodec(std::string charset) : charset_(std::move(charset)) {
  Iconv probe(charset_, "UTF-16LE");  // an unknown character set fails here, not at first use
}

std::string AnsiCodec::encode(const String& text) const {
  Iconv cd(charset_, "UTF-16LE");
  std::string utf16 = toUtf16le(text);
  std::string out;
  out.reserve(text.size());
  const char* in = utf16.data();
  size_t inLeft = utf16.size();
  while (!cd.step(in, inLeft, out)) {
    // A character the set cannot hold (or a lone surrogate): "?" in its place, written in the
    // initial shift state, then go on.
    cd.finish(out);
    out.push_back('?');
    size_t unitIndex = static_cast<size_t>(in - utf16.data()) / 2;
    bool pair = isHighSurrogate(text[unitIndex]) && unitIndex + 1 < text.size() &&
                text[unitIndex + 1] >= 0xDC00 && text[unitIndex + 1] <= 0xDFFF;
    size_t skip = pair ? 4 : 2;
    in += skip;
    inLeft -= skip;
  }
  cd.finish(out);  // the text ends in the initial shift state, its last character complete
  return out;
}

String AnsiCodec::decode(std::string_view bytes) const {
  Iconv cd("UTF-16LE", charset_);
  std::string utf16;
  const char* in = bytes.data();
  size_t inLeft = bytes.size();
  while (!cd.step(in, inLeft, utf16)) {
    if (errno == EINVAL) {
      // The bytes end inside a character (a byte limit cut it): each of its bytes is a
      // replacement character. Decoding them one by one instead could read a trailing byte as a
      // character of its own (the digits inside a four-byte GB18030 character).
      for (; inLeft > 0; --inLeft) utf16.append("\xFD\xFF", 2);
      break;
    }
    // An invalid sequence: one replacement character, then go on after its first byte.
    utf16.append("\xFD\xFF", 2);
    ++in;
    --inLeft;
    cd.resetState();
  }
  return fromUtf16le(utf16);
}

String AnsiCodec::decodePrefix(const char* buffer, size_t capacity, long long length) const {
  if (length < 1 || capacity == 0) return {};
  size_t n = static_cast<size_t>(length);
  if (n > capacity - 1) n = capacity - 1;
  const void* nul = std::memchr(buffer, '\0', n);
  if (nul != nullptr) n = static_cast<size_t>(static_cast<const char*>(nul) - buffer);
  return decode(std::string_view(buffer, n));
}

String widenAscii(std::string_view text) {
  String wide;
  wide.reserve(text.size());
  for (unsigned char c : text) wide.push_back(c < 0x80 ? char16_t(c) : u'?');
  return wide;
}

String trimSpaces(std::u16string_view text) {
  const size_t first = text.find_first_not_of(u' ');
  if (first == std::u16string_view::npos) return {};
  return String(text.substr(first, text.find_last_not_of(u' ') - first + 1));
}

std::string localeCharset() {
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

const AnsiCodec& ansi() {
  if (activeOverride != nullptr) return *activeOverride;
  static const AnsiCodec system = [] {
    try {
      return AnsiCodec(localeCharset());
    } catch (const RuntimeFailure&) {
      return AnsiCodec("UTF-8");
    }
  }();
  return system;
}

ScopedAnsiCharset::ScopedAnsiCharset(const std::string& charset) : previous_(activeOverride), codec_(charset) {
  activeOverride = &codec_;
}

ScopedAnsiCharset::~ScopedAnsiCharset() { activeOverride = previous_; }

}  // namespace marlix::detail
