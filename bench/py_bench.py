"""The Python programs of the benchmark (run by marlix_bench, one process per run):

    py_bench.py probe                               which of marlix and pyodbc import
    py_bench.py MODE DSN USER PASSWORD ROWS         MODE: walk, rows, pyodbc
    py_bench.py micro DSN USER PASSWORD             cached GetSQL answers, ns per call

A read prints "seconds=S cpu=C rows=N", S and C the time and the process's processor time from
the query to the last row (pyodbc: with its rows released; "callseconds" and "callcpu" before).
"""

import sys
import time

QUERY = "SELECT id, small, r, d, name, amount, created FROM bench_rows WHERE id <= {}"


def probe():
    found = []
    try:
        import marlix  # noqa: F401
        found.append("marlix")
    except ImportError:
        pass
    try:
        import pyodbc  # noqa: F401
        found.append("pyodbc")
    except ImportError:
        pass
    print(" ".join(found))


def elapsed(start):
    """Time and processor time since start (a pair of perf_counter and process_time)."""
    return time.perf_counter() - start[0], time.process_time() - start[1]


def connect(dsn, user, password):
    import marlix
    db = marlix.ODBC()
    if db.Connect(dsn, user, password) != 0:
        sys.exit("cannot connect: " + str(db.SeeSQL(0, 3)))
    return db


def walk(db, query):
    """A script's loop: one GetSQL per column, FetSQL per row, the row's values kept until the next."""
    start = time.perf_counter(), time.process_time()
    if db.SetSQL(1, query) != 0:
        sys.exit(db.SeeSQL(1, 3))
    rows = 0
    if db.SeeSQL(1) != 100:
        get, fetch = db.GetSQL, db.FetSQL
        while True:
            row = (get(1, 1), get(1, 2), get(1, 3), get(1, 4), get(1, 5), get(1, 6), get(1, 7))
            rows += 1
            if fetch(1) != 0:
                break
        del row
    return elapsed(start), rows


def iterate(db, query):
    """The row iterator: one tuple per row."""
    start = time.perf_counter(), time.process_time()
    if db.SetSQL(1, query) != 0:
        sys.exit(db.SeeSQL(1, 3))
    rows = 0
    for row in db.rows(1):
        rows += 1
    return elapsed(start), rows


def pyodbc_fetchall(dsn, user, password, query):
    """pyodbc's usual way: execute, then fetchall; timed with the rows released, as the other
    programs release theirs row by row (the call alone is timed too). The ANSI PostgreSQL driver
    needs UTF-8 set both ways."""
    import pyodbc
    connection = pyodbc.connect(f"DSN={dsn};UID={user};PWD={password}", autocommit=False)
    connection.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
    connection.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8")
    connection.setencoding(encoding="utf-8")
    cursor = connection.cursor()
    start = time.perf_counter(), time.process_time()
    cursor.execute(query)
    rows = cursor.fetchall()
    call = elapsed(start)
    count = len(rows)
    del rows
    seconds = elapsed(start)
    cursor.close()
    connection.close()
    print(f"callseconds={call[0]:.9f} callcpu={call[1]:.9f}")
    return seconds, count


def per_call(function, *args):
    """Nanoseconds per call of function(*args): the best of 5 timings of 20,000 calls, 10 per loop turn."""
    best = float("inf")
    for _ in range(5):
        start = time.perf_counter()
        for _ in range(2000):
            function(*args); function(*args); function(*args); function(*args); function(*args)  # noqa: E702
            function(*args); function(*args); function(*args); function(*args); function(*args)  # noqa: E702
        best = min(best, time.perf_counter() - start)
    return best / 20000 * 1e9


def micro(dsn, user, password):
    db = connect(dsn, user, password)
    db.SetSQL(1, QUERY.format(1))
    get = db.GetSQL
    get(1, 1)
    for name, column in (("number", 1), ("double", 4), ("string", 5), ("date", 7)):
        print(f"{name}={per_call(get, 1, column):.1f}")
    db.Disconnect()


def main(argv):
    if argv[1] == "probe":
        return probe()
    mode, dsn, user, password = argv[1:5]
    if mode == "micro":
        return micro(dsn, user, password)
    query = QUERY.format(int(argv[5]))
    if mode == "pyodbc":
        seconds, rows = pyodbc_fetchall(dsn, user, password, query)
    else:
        db = connect(dsn, user, password)
        seconds, rows = (walk if mode == "walk" else iterate)(db, query)
        db.Disconnect()
    print(f"seconds={seconds[0]:.9f} cpu={seconds[1]:.9f} rows={rows}")


if __name__ == "__main__":
    main(sys.argv)
