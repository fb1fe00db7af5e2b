// Public interface of the Marlix ODBC component: one ODBC object per database connection,
// numbered cursors 1 to 5, per-cursor status, a debug log and data source administration.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <variant>

namespace marlix {

using String = std::u16string;  // automation string (UTF-16)

struct Empty {
  friend bool operator==(Empty, Empty) { return true; }
};
struct Null {
  friend bool operator==(Null, Null) { return true; }
};
struct Date {  // automation date: days since 30 December 1899, time of day as the fraction
  double value;
  friend bool operator==(Date a, Date b) { return a.value == b.value; }
};
struct Error {  // missing optional argument in late binding (DISP_E_PARAMNOTFOUND)
  int32_t scode;
  friend bool operator==(Error a, Error b) { return a.scode == b.scode; }
};

using Variant = std::variant<Empty, Null, int16_t /*Integer*/, int32_t /*Long*/, float /*Single*/,
                             double /*Double*/, Date, String, uint8_t /*Byte*/, Error>;

// The automation VT_ code of a value: 0 Empty, 1 Null, 2 Integer, 3 Long, 4 Single, 5 Double,
// 7 Date, 8 String, 17 Byte, 10 Error.
uint16_t vartype(const Variant& value);

class ODBC;
namespace detail {
struct Instance;
Instance& instanceOf(ODBC& object);  // internal: the state behind an object
}  // namespace detail

class ODBC {
 public:
  ODBC();
  ~ODBC();
  ODBC(const ODBC&) = delete;
  ODBC& operator=(const ODBC&) = delete;

  int32_t AddDSN(const String& strDataSourceName, const String& strDescription, const String& strServer,
                 const String& strDatabase, const String& strDriver, const String& strUserID,
                 const String& strPassword);
  int32_t DelDSN(const String& strDataSourceName, const String& strDriver);
  int32_t EnumDSN(String& strDSNA, String& strDSNB);
  int16_t Connect(const String& strDataSourceName);
  int16_t Connect(const String& strDataSourceName, String& strUserName);
  int16_t Connect(const String& strDataSourceName, String& strUserName, String& strPassword);
  Variant Disconnect();
  Variant SeeSQL(int32_t lngCursorNumber, int16_t intMode = 0);
  Variant GetSQL(int32_t lngCursorNumber, int32_t lngItemPosition, int16_t intOpt = 0);
  int16_t SetSQL(int32_t lngCursorNumber, const String& strSQLString);
  int16_t FetSQL(int32_t lngCursorNumber);
  Variant printdebug() const;             // property get
  void printdebug(const Variant& value);  // property put

 private:
  friend detail::Instance& detail::instanceOf(ODBC& object);
  std::unique_ptr<detail::Instance> instance_;
};

}  // namespace marlix
