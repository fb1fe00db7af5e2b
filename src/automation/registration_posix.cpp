/*
 * Keeps the per-user class registration in an INI-style text file. The file is read whole, split
 * by parse into sections that keep their exact text, edited as a list, and written back through a
 * temporary sibling renamed over it. add replaces or appends the four sections ownSections builds,
 * remove drops sections bearing those names, and find resolves a programmatic or braced class
 * identifier to its InprocServer library. Names and keys match without ASCII letter case, and all
 * other text passes through byte for byte.
 */
#include "automation/registration.h"

#include <dlfcn.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace marlix::detail {
namespace {

namespace fs = std::filesystem;

// One section of the file: its name ("" for what stands before the first section) and its text,
// header line and trailing blank lines included, exactly as read.
struct Section {
  std::string name;
  std::string text;
};

// Strips spaces, tabs and carriage returns from both ends, so lines written with CRLF endings
// still parse.
std::string_view trimmed(std::string_view text) {
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

// ASCII-only, case-insensitive equality; lengths must match first, so "clsid" matches "CLSID" but
// a prefix never matches.
bool sameKey(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + ('a' - 'A')) : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Every line, newline included, is appended to the last section, and a trimmed line of the form
// [..] opens a new one first. Example: "a=1\n[X]\nb=2" gives {"", "a=1\n"} and {"X", "[X]\nb=2"},
// and their concatenation is the input.
std::vector<Section> parse(const std::string& content) {
  std::vector<Section> sections{{}};
  size_t pos = 0;
  while (pos < content.size()) {
    const size_t end = content.find('\n', pos);
    const size_t next = end == std::string::npos ? content.size() : end + 1;
    const std::string_view line = trimmed(std::string_view(content).substr(pos, next - pos - (end == std::string::npos ? 0 : 1)));
    if (line.size() >= 2 && line.front() == '[' && line.back() == ']')
      sections.push_back({std::string(line.substr(1, line.size() - 2)), {}});
    sections.back().text.append(content, pos, next - pos);
    pos = next;
  }
  return sections;
}

// The value of a key in a section's text.
std::string valueOf(const Section& section, std::string_view key) {
  std::istringstream lines(section.text);
  std::string line;
  std::getline(lines, line);  // the header
  while (std::getline(lines, line)) {
    // Splits at the first '=', so a value may contain '='; the first matching key wins.
    const size_t equals = line.find('=');
    if (equals != std::string::npos && sameKey(trimmed(std::string_view(line).substr(0, equals)), key))
      return std::string(trimmed(std::string_view(line).substr(equals + 1)));
  }
  return {};
}

// Starts at 1 so the text before the first header never matches, even for an empty name.
const Section* findSection(const std::vector<Section>& sections, std::string_view name) {
  for (size_t i = 1; i < sections.size(); ++i)
    if (sameKey(sections[i].name, name)) return &sections[i];
  return nullptr;
}

// The sections this component writes, in the order they are written.
std::vector<Section> ownSections(const std::string& libraryPath) {
  const std::string typeLib = guidText(LIBID_Marlix);
  const std::string clsid = guidText(CLSID_MarlixODBC);
  const std::string iid = guidText(IID_MarlixODBC);
  std::vector<Section> own = {
      {"TypeLib\\" + typeLib + "\\1.0",
       "Name=Marlix\nDescription=" MARLIX_COMPONENT_NAME "\nVersion=1.0\nLocale=0\nLibrary=" + libraryPath + "\n"},
      {"Interface\\" + iid, "Name=_ODBC\nTypeLib=" + typeLib + "\nVersion=1.0\nDual=1\nMarshalling=TypeLib\n"},
      {"CLSID\\" + clsid, "Class=ODBC\nInprocServer=" + libraryPath + "\nThreadingModel=Apartment\nProgID=" MARLIX_PROGID
                          "\nTypeLib=" + typeLib + "\nVersion=1.0\n"},
      {MARLIX_PROGID, "Class=ODBC\nCLSID=" + clsid + "\n"},
  };
  for (Section& s : own) s.text = "[" + s.name + "]\n" + s.text + "\n";
  return own;
}

bool isOwn(const Section& section) {
  // Only names are compared, and they do not depend on the library path.
  for (const Section& own : ownSections({}))
    if (sameKey(section.name, own.name)) return true;
  return false;
}

// The file's content; false when it exists but cannot be read. A missing file is empty.
bool readContent(const fs::path& file, std::string& content) {
  std::error_code ec;
  // A missing file reads as empty; false only when the existence check itself failed, such as for
  // lack of permission on a folder.
  if (!fs::exists(file, ec)) {
    content.clear();
    return !ec;
  }
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  content = bytes.str();
  return !in.bad();
}

// Replaces the file with new content in one step (a sibling written, then renamed over it).
bool writeContent(const fs::path& file, const std::string& content) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return false;
  // The process id in the sibling's name keeps two processes registering at the same time from
  // writing the same temporary file.
  const fs::path temporary = file.string() + ".new-" + std::to_string(getpid());
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out << content;
    out.close();
    if (!out) {
      fs::remove(temporary, ec);
      return false;
    }
  }
  fs::rename(temporary, file, ec);
  if (ec) fs::remove(temporary, ec);
  return !ec;
}

std::string joined(const std::vector<Section>& sections) {
  std::string content;
  for (const Section& s : sections) content += s.text;
  return content;
}

std::string homeFolder() {
  // HOME wins when set and non-empty; otherwise the password entry of the real user id is used.
  if (const char* home = std::getenv("HOME"); home != nullptr && *home != '\0') return home;
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr &&
      found->pw_dir != nullptr)
    return found->pw_dir;
  return {};
}

}  // namespace

fs::path Registration::file() {
  fs::path base;
  // Only an absolute XDG_CONFIG_HOME is used. Example: /tmp/c gives /tmp/c/marlix/classes.ini;
  // with it unset and HOME /home/u the path is /home/u/.config/marlix/classes.ini.
  if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/') {
    base = config;
  } else {
    const std::string home = homeFolder();
    if (home.empty()) return {};
    base = fs::path(home) / ".config";
  }
  return base / "marlix" / "classes.ini";
}

HRESULT Registration::add(const std::string& libraryPath) {
  try {
    const fs::path path = file();
    // A carriage return or line feed would split the Library= and InprocServer= lines, so such a
    // path is refused.
    if (path.empty() || libraryPath.empty() || libraryPath.find_first_of("\r\n") != std::string::npos)
      return SELFREG_E_CLASS;
    std::string content;
    if (!readContent(path, content)) return SELFREG_E_CLASS;
    std::vector<Section> sections = parse(content);
    for (Section& own : ownSections(libraryPath)) {
      bool replaced = false;
      // The first match is overwritten in place, keeping its position; later duplicates are
      // emptied so joined writes nothing for them.
      for (size_t i = 1; i < sections.size(); ++i) {
        if (!sameKey(sections[i].name, own.name)) continue;
        if (!replaced) sections[i] = own;
        else sections[i].text.clear();  // a duplicate of the entry
        replaced = true;
      }
      if (replaced) continue;
      // An unterminated last line gets a newline first, so the appended header starts its own
      // line: "x=1" becomes "x=1\n[TypeLib\...".
      if (Section& last = sections.back(); !last.text.empty() && last.text.back() != '\n') last.text += '\n';
      sections.push_back(std::move(own));
    }
    const std::string updated = joined(sections);
    if (updated == content) return S_OK;
    return writeContent(path, updated) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

HRESULT Registration::remove() {
  try {
    const fs::path path = file();
    if (path.empty()) return SELFREG_E_CLASS;
    std::string content;
    if (!readContent(path, content)) return SELFREG_E_CLASS;
    std::vector<Section> sections = parse(content);
    std::erase_if(sections, [](const Section& s) { return !s.name.empty() && isOwn(s); });
    const std::string updated = joined(sections);
    if (updated == content) return S_OK;
    std::error_code ec;
    // Only blank text left means only the component's sections were there; the file is deleted
    // rather than rewritten empty.
    if (updated.find_first_not_of(" \t\r\n") == std::string::npos) {
      if (!fs::remove(path, ec) || ec) return SELFREG_E_CLASS;
      fs::remove(path.parent_path(), ec);  // only succeeds when the folder is empty
      return S_OK;
    }
    return writeContent(path, updated) ? S_OK : SELFREG_E_CLASS;
  } catch (...) {
    return SELFREG_E_CLASS;
  }
}

HRESULT Registration::find(std::string_view id, CLSID& clsid, std::string& library) {
  try {
    std::string content;
    const fs::path path = file();
    // An unreadable or absent file reads as an empty registry, so lookups end in CO_E_CLASSSTRING
    // or REGDB_E_CLASSNOTREG.
    if (path.empty() || !readContent(path, content)) content.clear();
    const std::vector<Section> sections = parse(content);
    // A leading brace means a class identifier taken as it is; any other text names a section
    // whose CLSID value gives it.
    if (!id.empty() && id.front() == '{') {
      if (!parseGuid(id, clsid)) return CO_E_CLASSSTRING;
    } else {
      const Section* progId = findSection(sections, id);
      if (id.empty() || progId == nullptr || !parseGuid(valueOf(*progId, "CLSID"), clsid)) return CO_E_CLASSSTRING;
    }
    // Section names compare without case, so the letter case of the header does not matter.
    const Section* entry = findSection(sections, "CLSID\\" + guidText(clsid));
    if (entry == nullptr) return REGDB_E_CLASSNOTREG;
    library = valueOf(*entry, "InprocServer");
    return library.empty() ? REGDB_E_CLASSNOTREG : S_OK;
  } catch (...) {
    return E_OUTOFMEMORY;
  }
}

bool parseGuid(std::string_view text, GUID& guid) {
  // Positions 9, 14, 19 and 24 must be hyphens; the other 32 characters are hex pairs giving 16
  // bytes in text order. Example: {00112233-4455-6677-8899-AABBCCDDEEFF} gives Data1 0x00112233,
  // Data2 0x4455, Data3 0x6677, Data4 88 99 AA BB CC DD EE FF.
  if (text.size() != 38 || text.front() != '{' || text.back() != '}') return false;
  uint8_t bytes[16];
  size_t count = 0;
  for (size_t i = 1; i < 37; ++i) {
    if (i == 9 || i == 14 || i == 19 || i == 24) {
      if (text[i] != '-') return false;
      continue;
    }
    const auto digit = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    const int high = digit(text[i]), low = i + 1 < 37 ? digit(text[i + 1]) : -1;
    if (high < 0 || low < 0) return false;
    bytes[count++] = static_cast<uint8_t>(high * 16 + low);
    // Advances past the second digit; each group has an even number of digits, so a pair never
    // spans a hyphen and exactly 16 bytes are filled.
    ++i;
  }
  guid.Data1 = uint32_t(bytes[0]) << 24 | uint32_t(bytes[1]) << 16 | uint32_t(bytes[2]) << 8 | bytes[3];
  guid.Data2 = static_cast<uint16_t>(bytes[4] << 8 | bytes[5]);
  guid.Data3 = static_cast<uint16_t>(bytes[6] << 8 | bytes[7]);
  for (int i = 0; i < 8; ++i) guid.Data4[i] = bytes[8 + i];
  return true;
}

}  // namespace marlix::detail

namespace {

// The file this code was loaded from: the component's library (or, linked statically, the program).
std::string ownLibraryPath() {
  Dl_info info{};
  // dladdr on an exported function's address names the object holding it; the path is made
  // absolute so the registration does not depend on the current folder.
  if (dladdr(reinterpret_cast<void*>(&DllRegisterServer), &info) == 0 || info.dli_fname == nullptr) return {};
  std::error_code ec;
  const std::filesystem::path path = std::filesystem::absolute(info.dli_fname, ec);
  return ec ? std::string() : path.string();
}

}  // namespace

extern "C" HRESULT DllRegisterServer(void) { return marlix::detail::Registration::add(ownLibraryPath()); }

extern "C" HRESULT DllUnregisterServer(void) { return marlix::detail::Registration::remove(); }
