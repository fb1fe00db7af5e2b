"""The writing benchmark: inserting rows of (INTEGER, a text of 20 to 40 characters, DOUBLE,
TIMESTAMP) with the component's many-rows call, against pyodbc's executemany (and its
fast_executemany, where the driver takes it) in the same run, on SQLite, PostgreSQL and MariaDB;
and the peak memory of a Python process inserting from a generator.

    write_bench.py [--rows N] [--reps R] [--memory-rows N] [--pg DIR] [--maria DIR] [--cpp BIN]

Every run is a process of its own, the programs alternating; each makes the table anew, then
times the insert and the commit. The table shows medians and the median of the ratios of the same
round. --pg and --maria name the folders of the test servers (tests/support/pg_cluster.sh,
mariadb_server.sh); --cpp the C++ program (marlix_bench_insert) for the C++ line and for the
same rows in plain ODBC arrays without the component, the floor the driver sets.

    write_bench.py child MODE CONNECTION ROWS DDL    one run: MODE marlix, generator, pyodbc, fast
"""

import argparse
import os
import pathlib
import resource
import statistics
import subprocess
import sys
import time
import datetime

LETTERS = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
INSERT = "INSERT INTO bench_insert VALUES (?, ?, ?, ?)"
DRIVERS = pathlib.Path("/usr/lib/x86_64-linux-gnu/odbc")
DDL = {
    "SQLite": "CREATE TABLE bench_insert (id INTEGER, name VARCHAR(40), amount DOUBLE, created TIMESTAMP)",
    "PostgreSQL": "CREATE TABLE bench_insert (id INTEGER, name VARCHAR(40), amount DOUBLE PRECISION, created TIMESTAMP)",
    "MariaDB": "CREATE TABLE bench_insert (id INTEGER, name VARCHAR(40), amount DOUBLE, created DATETIME)",
}
USER = PASSWORD = "marlix"


def bench_row(i):
    """Row i, as marlix_bench_insert makes it."""
    second = i % 86400
    return (i, (f"name-{i}-" + LETTERS)[:20 + i % 21], i * 1.25 + 0.01,
            datetime.datetime(2024, 1, 1 + i // 86400 % 28, second // 3600, second // 60 % 60, second % 60))


def child(mode, connection, rows, ddl):
    rows = int(rows)
    if mode in ("marlix", "generator"):
        import marlix
        db = marlix.ODBC()
        if db.Connect(connection, USER, PASSWORD) != 0:
            sys.exit(db.SeeSQL(0, 3))
        db.SetSQL(1, "DROP TABLE IF EXISTS bench_insert")
        if db.SetSQL(1, ddl) != 0 or db.SetSQL(1, "COMMIT") != 0:
            sys.exit(db.SeeSQL(1, 3))
        data = (bench_row(i) for i in range(rows)) if mode == "generator" else [bench_row(i) for i in range(rows)]
        start = time.perf_counter(), time.process_time()
        if db.executemany(1, INSERT, data) != 0 or db.SetSQL(1, "COMMIT") != 0:
            sys.exit(db.SeeSQL(1, 3))
    else:
        import pyodbc
        db = pyodbc.connect(connection + f";UID={USER};PWD={PASSWORD}", autocommit=False)
        db.setdecoding(pyodbc.SQL_CHAR, encoding="utf-8")
        db.setdecoding(pyodbc.SQL_WCHAR, encoding="utf-8")
        db.setencoding(encoding="utf-8")
        cursor = db.cursor()
        cursor.execute("DROP TABLE IF EXISTS bench_insert")
        cursor.execute(ddl)
        db.commit()
        data = [bench_row(i) for i in range(rows)]
        cursor.fast_executemany = mode == "fast"
        start = time.perf_counter(), time.process_time()
        cursor.executemany(INSERT, data)
        db.commit()
    seconds, cpu = time.perf_counter() - start[0], time.process_time() - start[1]
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss
    print(f"seconds={seconds:.9f} cpu={cpu:.9f} rows={rows} peak_kib={peak}")


def run(command):
    done = subprocess.run(command, capture_output=True, text=True)
    if done.returncode != 0:
        return None, (done.stderr.strip() or done.stdout.strip()).splitlines()[-1:] or ["failed"]
    fields = dict(item.split("=") for item in done.stdout.split())
    return {k: float(v) for k, v in fields.items()}, None


def driver(variable, file):
    """A driver's library: from the environment (as the build found it), else Debian's."""
    return os.environ.get(variable) or str(DRIVERS / file)


def ready_file(folder):
    ready = pathlib.Path(folder) / "ready" if folder else None
    return dict(line.split("=", 1) for line in ready.read_text().split()) if ready and ready.exists() else None


def databases(options):
    found = [("SQLite", f"Driver={driver('MARLIX_SQLITE_DRIVER', 'libsqlite3odbc.so')};"
                        f"Database={options.folder / 'bench.db'}")]
    if ready := ready_file(options.pg):
        found.append(("PostgreSQL", f"Driver={driver('MARLIX_PG_DRIVER', 'psqlodbca.so')};"
                                    f"Servername={ready['socket']};Port={ready['port']};Database=marlix"))
    if ready := ready_file(options.maria):
        found.append(("MariaDB", f"Driver={driver('MARLIX_MARIADB_DRIVER', 'libmaodbc.so')};"
                                 f"Socket={ready['socket']};Database=marlix"))
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--rows", type=int, default=100_000)
    parser.add_argument("--reps", type=int, default=5)
    parser.add_argument("--memory-rows", type=int, default=1_000_000)
    parser.add_argument("--pg")
    parser.add_argument("--maria")
    parser.add_argument("--cpp")
    options = parser.parse_args()
    import tempfile
    options.folder = pathlib.Path(tempfile.mkdtemp(prefix="marlix-write-bench-"))
    me = [sys.executable, os.path.abspath(__file__), "child"]

    print(f"Writing benchmark: {options.rows:,} rows of (INTEGER, VARCHAR(40) of 20 to 40 characters, DOUBLE, "
          f"TIMESTAMP), {options.reps} alternating runs per program, medians of the time of the insert and the commit.")
    failures = 0
    for name, connection in databases(options):
        programs = {"Python executemany": me + ["marlix", connection, str(options.rows), DDL[name]],
                    "pyodbc executemany": me + ["pyodbc", connection, str(options.rows), DDL[name]],
                    "pyodbc fast_executemany": me + ["fast", connection, str(options.rows), DDL[name]]}
        if options.cpp:
            programs["C++ SetSQLRows"] = [options.cpp, connection, USER, PASSWORD, str(options.rows), DDL[name]]
            programs["plain ODBC arrays (C)"] = [options.cpp, "--plain", connection, USER, PASSWORD,
                                                 str(options.rows), DDL[name]]
        samples = {program: [] for program in programs}
        refused = {}
        for _ in range(options.reps):
            for program, command in programs.items():
                if program in refused:
                    continue
                result, why = run(command)
                if result is None:
                    refused[program] = why[0]
                else:
                    samples[program].append(result)
        print(f"\n{name}")
        print(f"  {'program':26} {'seconds':>9} {'cpu':>9} {'rows/s':>11}")  # noqa: E231
        for program, runs in samples.items():
            if program in refused:
                print(f"  {program:26} not run: {refused[program][:90]}")
                if not program.startswith("pyodbc fast"):
                    failures += 1
                continue
            seconds = statistics.median(r["seconds"] for r in runs)
            cpu = statistics.median(r["cpu"] for r in runs)
            print(f"  {program:26} {seconds:9.3f} {cpu:9.3f} {options.rows / seconds:11,.0f}")

        def ratio(ours, theirs):
            """The median of the paired runs' time ratios; None when either program gave no runs."""
            if ours in refused or theirs in refused or not samples[ours] or not samples[theirs]:
                return None
            return statistics.median(a["seconds"] / b["seconds"] for a, b in zip(samples[ours], samples[theirs]))

        pairs = [("Python executemany", "pyodbc executemany", ""),
                 ("Python executemany", "pyodbc fast_executemany", "")]
        if options.cpp:
            pairs += [("C++ SetSQLRows", "pyodbc executemany", ""),
                      ("plain ODBC arrays (C)", "pyodbc executemany", " (what the driver's arrays allow)")]
        for ours, theirs, comment in pairs:
            value = ratio(ours, theirs)
            if value is not None:
                print(f"  ratio {ours.replace(' (C)', '')} / {theirs}: {value:.2f}{comment}")

    # Flat memory: the peak of a process inserting from a generator, small and large.
    name, connection = databases(options)[0]
    small = max(options.memory_rows // 100, 1)
    peaks = {}
    for rows in (small, options.memory_rows):
        result, why = run(me + ["generator", connection, str(rows), DDL[name]])
        if result is None:
            print(f"\nmemory run of {rows:,} rows failed: {why[0]}")
            failures += 1
            continue
        peaks[rows] = result["peak_kib"] / 1024
    if len(peaks) == 2:
        print(f"\nPeak memory of the Python process, rows from a generator ({name}): {small:,} rows "
              f"{peaks[small]:.1f} MiB, {options.memory_rows:,} rows {peaks[options.memory_rows]:.1f} MiB "
              f"(+{peaks[options.memory_rows] - peaks[small]:.1f} MiB)")
    import shutil
    shutil.rmtree(options.folder, ignore_errors=True)
    return 1 if failures else 0


if __name__ == "__main__":
    if len(sys.argv) > 1 and sys.argv[1] == "child":
        child(*sys.argv[2:6])
    else:
        sys.exit(main())
