"""Simple ODBC access for scripts: one ODBC object per connection, SQL on numbered cursors 1 to 5,
one column per call, and a status, source, SQLSTATE and message per cursor.

    import marlix
    db = marlix.ODBC()                      # early binding
    db = marlix.CreateObject("Marlix.ODBC")  # late binding, by programmatic id
"""

from ._marlix import ODBC, Null, NullType

__all__ = ["ODBC", "Null", "NullType"]
