"""The README's Python example runs as written: on a data source "fruit" of the SQLite3 driver,
added through AddDSN with the database's full path, it prints what its comments say."""

import contextlib
import io
import pathlib
import re

import pytest

import marlix

README = pathlib.Path(__file__).resolve().parents[2] / "README.md"


def example():
    text = README.read_text(encoding="utf-8")
    section = text[text.index("## From Python"):]
    return re.search(r"```python\n(.*?)```", section, re.S).group(1)


def test_readme_example_runs_as_written(tmp_path, monkeypatch):
    monkeypatch.chdir(tmp_path)
    admin = marlix.ODBC()
    if admin.AddDSN("fruit", "", "", str(tmp_path / "fruit.db"), "SQLite3", "", "") != 1:
        pytest.skip("the SQLite3 driver names no setup library here")
    try:
        printed = io.StringIO()
        with contextlib.redirect_stdout(printed):
            exec(compile(example(), str(README), "exec"), {})
        assert printed.getvalue().splitlines() == [
            "['id', 'name', 'added']",
            "(1, \"O'Brien\", datetime.datetime(2024, 3, 5, 7, 8, 9))",
            "1 O'Brien 2024-03-05 07:08:09",
        ]
    finally:
        admin.DelDSN("fruit", "SQLite3")
