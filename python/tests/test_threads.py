"""One object shared by eight Python threads. The module serialises calls on one object and lets
go of the interpreter lock while a call runs, so the calls of the threads interleave one at a time:
each thread reads its own cursor's rows, the others ask the connection's slot, and every answer
is the one the thread would get alone. Under a ThreadSanitizer build this is where a race between
the threads' calls would show."""

from concurrent.futures import ThreadPoolExecutor
import threading

import pytest

ROWS = 12
THREADS = 8
ROUNDS = 15


def _reader(db, cursor, start):
    """Queries rows from a different first id each round on its own cursor and reads them all."""
    start.wait()
    for round_ in range(ROUNDS):
        first = round_ % ROWS + 1
        assert db.SetSQL(cursor, f"SELECT id, name FROM shared WHERE id >= {first} ORDER BY id") == 0
        got = []
        while True:
            got.append((db.GetSQL(cursor, 1), db.GetSQL(cursor, 2), db.GetSQL(cursor, 2, 2)))
            if db.FetSQL(cursor) != 0:
                break
        assert got == [(i, f"row {i}", "name") for i in range(first, ROWS + 1)]
        assert db.SeeSQL(cursor) == 100


def _watcher(db, behaviours, start):
    """Asks the connection's slot, which none of the readers changes."""
    start.wait()
    for _ in range(ROUNDS * 4):
        assert (db.SeeSQL(0, 4), db.SeeSQL(0, 5)) == behaviours
        assert db.SeeSQL(6) == -1


# `binding` is named so that both bindings run: the connected fixture is picked by name below.
@pytest.mark.parametrize("database", ["sqlite", "postgres"])
def test_eight_threads_share_one_object(binding, database, request):
    db = request.getfixturevalue(database)
    assert db.SetSQL(1, "CREATE TABLE shared (id INTEGER, name VARCHAR(20))") == 0
    for i in range(1, ROWS + 1):
        assert db.SetSQL(1, f"INSERT INTO shared VALUES ({i}, 'row {i}')") == 0
    behaviours = (db.SeeSQL(0, 4), db.SeeSQL(0, 5))

    start = threading.Barrier(THREADS)
    with ThreadPoolExecutor(THREADS) as pool:
        # Cursors 1 to 5 to one reader each; the other threads watch the connection's slot.
        futures = [pool.submit(_reader, db, cursor, start) for cursor in range(1, 6)]
        futures += [pool.submit(_watcher, db, behaviours, start) for _ in range(THREADS - 5)]
        for future in futures:
            future.result()
    assert db.SetSQL(1, "ROLLBACK") == 0
