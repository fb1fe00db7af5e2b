/* The reference the benchmark measures the component against: plain ODBC calls in C, the same
   calls the component makes for the same work, with nothing converted or kept. */
#ifndef MARLIX_BENCH_PLAIN_ODBC_H
#define MARLIX_BENCH_PLAIN_ODBC_H

#ifdef __cplusplus
extern "C" {
#endif

/* Reads a query's rows the way the component reads them: SQLAllocHandle, SQLPrepare,
   SQLNumResultCols, SQLDescribeCol per column, SQLExecute, then SQLFetch per row and one
   SQLGetData per column into a buffer of the C type the component picks for the column's SQL type.
   The connection is made before the timed part; the statement is freed and the connection closed
   after it.
   Answers the rows read, -1 when a call failed; *seconds and *cpu_seconds are the time and the
   process's processor time of the read alone. */
long plain_walk(const char* dsn, const char* user, const char* password, const char* query, double* seconds,
                double* cpu_seconds);

/* One connection made and closed with the calls of the component's Connect and Disconnect:
   environment (ODBC 3), connection handle, auto-commit off, SQLConnect, the cursor commit and
   rollback behaviours, then rollback, SQLDisconnect and both handles freed. 0, or -1 on failure. */
int plain_connect_cycle(const char* dsn, const char* user, const char* password);

/* The C type and buffer size the component reads a column of an SQL type with (the buffer of a
   character or binary column from its described size). */
short plain_c_type(short sql_type);
long plain_buffer_size(short sql_type, unsigned long column_size);

#ifdef __cplusplus
}
#endif

#endif
