/* Plain ODBC in C: the reference loop and connection cycle of the benchmark. */
#include "plain_odbc.h"

#include <sql.h>
#include <sqlext.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

/* Folds the clock's seconds and nanoseconds into one double, e.g. 2 s and 500000000 ns give 2.5. */
static double clock_seconds(clockid_t clock) {
  struct timespec t;
  clock_gettime(clock, &t);
  return (double)t.tv_sec + (double)t.tv_nsec / 1e9;
}

/* As the component's column reader (src/values/column_reader.cpp) chooses them, except dates, times
   and timestamps: the component reads their text and makes the fields from it, a plain program
   reads ODBC's structures, the cheaper read. */
short plain_c_type(short sql_type) {
  /* Every integer type up to SQL_INTEGER is read as a signed 64-bit value. SQL_BIGINT is not
     listed, so it falls to the default and is read as text, as decimals and character types are. */
  switch (sql_type) {
    case SQL_FLOAT:
    case SQL_DOUBLE: return SQL_C_DOUBLE;
    case SQL_REAL: return SQL_C_FLOAT;
    case SQL_TINYINT:
    case SQL_SMALLINT:
    case SQL_INTEGER: return SQL_C_SBIGINT;
    case SQL_BIT: return SQL_C_BIT;
    case SQL_TIMESTAMP: return SQL_C_TIMESTAMP;
    case SQL_TYPE_TIMESTAMP: return SQL_C_TYPE_TIMESTAMP;
    case SQL_DATE: return SQL_C_DATE;
    case SQL_TYPE_DATE: return SQL_C_TYPE_DATE;
    case SQL_TIME: return SQL_C_TIME;
    case SQL_TYPE_TIME: return SQL_C_TYPE_TIME;
    case SQL_GUID: return SQL_C_GUID;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY: return SQL_C_BINARY;
    default: return SQL_C_CHAR;
  }
}

/* Character columns get four bytes per described character plus the terminator, tested before
   multiplying: 40 characters give 161, raised to the 256 floor; 16383 give 65533; anything larger
   goes straight to 65536, so a huge described size cannot overflow. Binary columns take their size
   as is, within the same range. */
long plain_buffer_size(short sql_type, unsigned long column_size) {
  unsigned long bytes;
  switch (plain_c_type(sql_type)) {
    case SQL_C_CHAR: bytes = column_size > 16383 ? 65536 : column_size * 4 + 1; break;
    case SQL_C_BINARY: bytes = column_size; break;
    /* Doubles, floats, 64-bit integers, bits, dates, times, timestamps and GUIDs are all under 32
       bytes, so they skip the 256 floor. */
    default: return 32; /* every fixed-size C type fits */
  }
  if (bytes < 256) bytes = 256;
  if (bytes > 65536) bytes = 65536;
  return (long)bytes;
}

struct plain_connection {
  SQLHENV env;
  SQLHDBC dbc;
};

static int plain_open(struct plain_connection* c, const char* dsn, const char* user, const char* password) {
  SQLUSMALLINT behaviour = 0;
  c->env = SQL_NULL_HENV;
  c->dbc = SQL_NULL_HDBC;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &c->env))) return -1;
  /* The ODBC version has to be set on the environment before a connection handle is allocated from
     it. */
  SQLSetEnvAttr(c->env, SQL_ATTR_ODBC_VERSION, (SQLPOINTER)(long)SQL_OV_ODBC3, SQL_IS_INTEGER);
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_DBC, c->env, &c->dbc))) return -1;
  /* With manual commit, nothing is kept unless committed, which is why plain_close rolls back
     first. */
  SQLSetConnectAttr(c->dbc, SQL_ATTR_AUTOCOMMIT, (SQLPOINTER)SQL_AUTOCOMMIT_OFF, 4);
  if (!SQL_SUCCEEDED(SQLConnect(c->dbc, (SQLCHAR*)dsn, SQL_NTS, (SQLCHAR*)user, SQL_NTS, (SQLCHAR*)password,
                                SQL_NTS)))
    return -1;
  SQLGetInfo(c->dbc, SQL_CURSOR_ROLLBACK_BEHAVIOR, &behaviour, sizeof behaviour, NULL);
  SQLGetInfo(c->dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof behaviour, NULL);
  return 0;
}

static void plain_close(struct plain_connection* c) {
  /* SQLDisconnect refuses while a manual-commit transaction is open, so the rollback comes first;
     handles are then freed child before parent. */
  SQLEndTran(SQL_HANDLE_DBC, c->dbc, SQL_ROLLBACK);
  SQLDisconnect(c->dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, c->dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, c->env);
}

int plain_connect_cycle(const char* dsn, const char* user, const char* password) {
  struct plain_connection c;
  if (plain_open(&c, dsn, user, password) != 0) return -1;
  plain_close(&c);
  return 0;
}

/* One result column: the C type SQLGetData is asked for, the buffer length from plain_buffer_size,
   and the buffer. */
struct plain_column {
  SQLSMALLINT c_type;
  SQLLEN size;
  char* buffer;
};

/* The timed part of plain_walk: the statement's calls and the loop. Its column buffers stay
   with the caller, who frees them with the statement. */
__attribute__((noinline)) static long read_rows(SQLHDBC dbc, const char* query, SQLHSTMT* stmt, SQLSMALLINT* count,
                      struct plain_column** columns) {
  SQLSMALLINT k;
  long rows = 0;
  /* A failing step answers -1 and leaves whatever was already allocated in *stmt and *columns, for
     plain_walk to free after the clocks stop. */
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, stmt))) return -1;
  if (!SQL_SUCCEEDED(SQLPrepare(*stmt, (SQLCHAR*)query, SQL_NTS))) return -1;
  if (!SQL_SUCCEEDED(SQLNumResultCols(*stmt, count))) return -1;
  *columns = calloc((size_t)*count + 1, sizeof **columns);
  /* Column k sits at index k, matching ODBC's 1-based numbering, so the array has count + 1
     entries and index 0 stays unused. */
  for (k = 1; k <= *count; ++k) {
    SQLCHAR name[255];
    SQLSMALLINT name_length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    if (!SQL_SUCCEEDED(SQLDescribeCol(*stmt, (SQLUSMALLINT)k, name, sizeof name, &name_length, &type, &size, &digits,
                                      &nullable)))
      return -1;
    (*columns)[k].c_type = plain_c_type(type);
    (*columns)[k].size = plain_buffer_size(type, size);
    (*columns)[k].buffer = malloc((size_t)(*columns)[k].size);
  }
  if (!SQL_SUCCEEDED(SQLExecute(*stmt))) return -1;
  /* SQL_NO_DATA and a fetch error both end the loop, so a failure mid-read still answers the rows
     counted so far. */
  while (SQL_SUCCEEDED(SQLFetch(*stmt))) {
    for (k = 1; k <= *count; ++k) {
      SQLLEN indicator = 0;
      /* Only one call per column is made, so a longer character or binary value is cut at the
         buffer size; the value and indicator are discarded. */
      SQLGetData(*stmt, (SQLUSMALLINT)k, (*columns)[k].c_type, (*columns)[k].buffer, (*columns)[k].size, &indicator);
    }
    ++rows;
  }
  return rows;
}

long plain_walk(const char* dsn, const char* user, const char* password, const char* query, double* seconds,
                double* cpu_seconds) {
  struct plain_connection c;
  SQLHSTMT stmt = SQL_NULL_HSTMT;
  SQLSMALLINT count = 0, k;
  struct plain_column* columns = NULL;
  long rows;
  double start, cpu_start;
  if (plain_open(&c, dsn, user, password) != 0) return -1;
  /* The clocks start once the connection is open, so connecting is not measured. */
  start = clock_seconds(CLOCK_MONOTONIC);
  cpu_start = clock_seconds(CLOCK_PROCESS_CPUTIME_ID);
  rows = read_rows(c.dbc, query, &stmt, &count, &columns);
  /* the statement is freed outside the timed part, as the component's is */
  *seconds = clock_seconds(CLOCK_MONOTONIC) - start;
  *cpu_seconds = clock_seconds(CLOCK_PROCESS_CPUTIME_ID) - cpu_start;
  /* stmt and columns stay null, and count 0, when read_rows stopped before making them, so these
     lines skip what was never made. */
  if (stmt != SQL_NULL_HSTMT) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  if (columns != NULL)
    for (k = 1; k <= count; ++k) free(columns[k].buffer);
  free(columns);
  plain_close(&c);
  return rows;
}
