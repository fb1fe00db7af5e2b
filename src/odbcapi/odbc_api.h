// The driver manager and installer functions the component calls, as one table of function pointers.
// The real table resolves every entry by name on its first call; tests may hand an object another
// table that wraps the real one.
#pragma once

// The ODBC headers of Windows build on its base types and do not include them themselves.
#if defined(_WIN32)
#include <windows.h>
#endif
#include <sql.h>
#include <sqlext.h>
#include <odbcinst.h>

namespace marlix::detail {

#define MARLIX_DRIVER_MANAGER_FUNCTIONS(X) \
  X(SQLAllocHandle)                        \
  X(SQLSetEnvAttr)                         \
  X(SQLSetConnectAttr)                     \
  X(SQLGetConnectAttr)                     \
  X(SQLConnect)                            \
  X(SQLDriverConnect)                      \
  X(SQLGetInfo)                            \
  X(SQLEndTran)                            \
  X(SQLDisconnect)                         \
  X(SQLFreeHandle)                         \
  X(SQLGetDiagRec)                         \
  X(SQLPrepare)                            \
  X(SQLNumResultCols)                      \
  X(SQLDescribeCol)                        \
  X(SQLNumParams)                          \
  X(SQLBindParameter)                      \
  X(SQLExecute)                            \
  X(SQLSetStmtAttr)                        \
  X(SQLFreeStmt)                           \
  X(SQLFetch)                              \
  X(SQLGetData)                            \
  X(SQLDataSources)

#define MARLIX_INSTALLER_FUNCTIONS(X) X(SQLConfigDataSource)

struct OdbcApi {
#define MARLIX_API_FIELD(name) decltype(&::name) name;
  MARLIX_DRIVER_MANAGER_FUNCTIONS(MARLIX_API_FIELD)
  MARLIX_INSTALLER_FUNCTIONS(MARLIX_API_FIELD)
#undef MARLIX_API_FIELD
};

// The table of the driver manager and the installer library (platform/shared_library.h). A missing library is the run-time
// failure 53, a missing entry point 453; both are thrown from the call that needed it.
const OdbcApi& realOdbcApi();

inline bool succeeded(SQLRETURN rc) { return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO; }

}  // namespace marlix::detail
