// Arbitrary SQL texts through SetSQL on the sandbox's SQLite database, each result then read back
// through GetSQL (values, types, names, positions outside the columns), FetSQL and SeeSQL, in an
// ANSI code page the input picks. The input is lines (a seed reads as a script):
//
//   N<text>    SetSQL on cursor N (a digit: 0 and 6-9 are outside the cursors), then a look at it
//   f<N>       FetSQL on cursor N, then a look at it
//   r<N>       FetSQL on cursor N until the end of its rows (at most 64), a look at every row
//   c<K>       the ANSI code page K of kCharsets from now on
//   d / n      Disconnect / Connect again
//   other      SetSQL on cursor 1 with the whole line, then every row read
//
// Beyond crashes, leaks and hangs it checks the members' results: SetSQL and FetSQL answer 0 or
// -1, SeeSQL answers its mode's kind, GetSQL gives only the kinds of its table and a text of at
// most 254 bytes of the code page, and the cursors stay consistent.
#include <memory>
#include <sstream>
#include <string>

#include "core/instance.h"
#include "odbcapi/ansi_text.h"
#include "support/sandbox.h"

using namespace marlix;
using fuzzing::utf8;

namespace {

constexpr const char* kCharsets[] = {"UTF-8",   "EUC-JP",      "CP932", "ISO-8859-1",
                                     "GB18030", "ISO-2022-JP", "BIG5",  "UTF-7"};

std::string kindName(const Variant& v) { return std::to_string(vartype(v)); }

// What the members answer about one cursor: its status fields and every column of its row.
void look(ODBC& object, int32_t cursor) {
  const std::string where = "cursor " + std::to_string(cursor);
  for (int16_t mode = 0; mode <= 5; ++mode) {
    const Variant v = object.SeeSQL(cursor, mode);
    const bool text = mode >= 1 && mode <= 3 && cursor >= 0 && cursor <= 5;
    MARLIX_FUZZ_CHECK(text ? std::holds_alternative<String>(v) : std::holds_alternative<int16_t>(v),
                      "SeeSQL(" + where + ", " + std::to_string(mode) + ") gave kind " + kindName(v));
  }
  // The positions of the cursor's columns and one beyond them on either side.
  const int32_t columns =
      cursor >= 1 && cursor <= 5
          ? static_cast<int32_t>(detail::instanceOf(object).Cursors[static_cast<size_t>(cursor)].Columns.size())
          : 1;
  for (int32_t position = -1; position <= columns; ++position) {
    for (int16_t option = 0; option <= 3; ++option) {
      const Variant v = object.GetSQL(cursor, position, option);
      const std::string call =
          "GetSQL(" + where + ", " + std::to_string(position) + ", " + std::to_string(option) + ")";
      if (option == 1) {
        MARLIX_FUZZ_CHECK(std::holds_alternative<Empty>(v) || std::holds_alternative<int16_t>(v),
                          call + " gave kind " + kindName(v));
      } else if (option == 2) {
        MARLIX_FUZZ_CHECK(std::holds_alternative<Empty>(v) || std::holds_alternative<String>(v),
                          call + " gave kind " + kindName(v));
      } else {
        MARLIX_FUZZ_CHECK(!std::holds_alternative<Null>(v) && !std::holds_alternative<Error>(v),
                          call + " gave kind " + kindName(v));
      }
      // At most 254 bytes arrive, and no byte decodes into more than one UTF-16 unit in these
      // character sets.
      if (const String* s = std::get_if<String>(&v))
        MARLIX_FUZZ_CHECK(s->size() <= 254, call + " gave " + std::to_string(s->size()) + " units");
    }
  }
  fuzzing::checkObjectState(object);
}

void setSql(ODBC& object, int32_t cursor, const String& text) {
  const int16_t rc = object.SetSQL(cursor, text);
  MARLIX_FUZZ_CHECK(rc == 0 || rc == -1, "SetSQL answered " + std::to_string(rc));
  look(object, cursor);
}

void fetch(ODBC& object, int32_t cursor, int times) {
  for (int i = 0; i < times; ++i) {
    const int16_t rc = object.FetSQL(cursor);
    MARLIX_FUZZ_CHECK(rc == 0 || rc == -1, "FetSQL answered " + std::to_string(rc));
    look(object, cursor);
    if (rc != 0) break;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  fuzzing::initialize(argc, argv);
  fuzzing::prepareDatabase(
      {u"CREATE TABLE t (n INTEGER, s VARCHAR(20), r REAL, d TIMESTAMP, b BLOB, x, "
       u"i TINYINT, k BIT, g BIGINT, m NUMERIC, f FLOAT, sm SMALLINT, dt DATE, tm TIME)",
       u"INSERT INTO t VALUES (1, 'one', 1.5, '2024-03-05 07:08:09', x'00ff', NULL, 7, 1, "
       u"9007199254740993, 1.25, 2.5, 300, '2024-03-05', '07:08:09')",
       u"INSERT INTO t VALUES (2, 'zwei', -0.25, '1899-12-30 00:00:00', x'', 'text', -6, 0, "
       u"-1, 0, 1e300, 70000, '0000-00-00', '24:00:00')",
       u"INSERT INTO t VALUES (3, NULL, NULL, 'not a date', NULL, 3.75, 300, 2, NULL, NULL, NULL, "
       u"NULL, NULL, NULL)"});
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* bytes, size_t size) {
  const std::string input(reinterpret_cast<const char*>(bytes), size);
  std::vector<std::string> lines;
  std::istringstream in(input);
  for (std::string line; lines.size() < 32 && std::getline(in, line);) lines.push_back(line);
  for (const std::string& line : lines)
    if (!fuzzing::engineSafe(line)) return -1;

  const fuzzing::InputScope scope;
  std::unique_ptr<detail::ScopedAnsiCharset> charset;
  ODBC object;
  MARLIX_FUZZ_CHECK(object.Connect(fuzzing::kDataSource) == 0, "cannot connect to the sandbox's database");
  for (const std::string& line : lines) {
    const char op = line.empty() ? '\0' : line[0];
    const std::string rest = line.empty() ? std::string() : line.substr(1);
    const int32_t number = rest.empty() ? 1 : static_cast<unsigned char>(rest[0]) - '0';
    if (op >= '0' && op <= '9') {
      setSql(object, op - '0', fuzzing::fromUtf8(rest));
    } else if (op == 'f') {
      fetch(object, number, 1);
    } else if (op == 'r') {
      fetch(object, number, 64);
    } else if (op == 'c') {
      charset.reset();
      charset =
          std::make_unique<detail::ScopedAnsiCharset>(kCharsets[static_cast<size_t>(number) % std::size(kCharsets)]);
    } else if (op == 'd') {
      object.Disconnect();
      fuzzing::checkObjectState(object);
    } else if (op == 'n') {
      object.Connect(fuzzing::kDataSource);
      fuzzing::checkObjectState(object);
    } else {
      setSql(object, 1, fuzzing::fromUtf8(line));
      fetch(object, 1, 64);
    }
  }
  return 0;
}
