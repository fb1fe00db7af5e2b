"""The type stubs against the library's member table, from which the compiled module takes its
names and keywords: the same members, parameter names in order, the same parameters left to
defaults, and a docstring for each."""

import ast
import pathlib

import marlix
from marlix import _marlix


def _stub_class(name):
    stubs = ast.parse(pathlib.Path(marlix.__file__).with_name("_marlix.pyi").read_text(encoding="utf-8"))
    return next(node for node in stubs.body if isinstance(node, ast.ClassDef) and node.name == name)


# The module's own methods beside the members: the row iterator, the column names, many rows,
# `with`.
PYTHON_ONLY = {"rows", "columns", "executemany", "__enter__", "__exit__"}


# Arguments the Python binding takes beyond a member's own, after them and optional.
PYTHON_EXTRAS = {"SetSQL": ["parameters"]}


def test_stubs_describe_the_members_of_the_table():
    stubbed = {}
    for node in _stub_class("ODBC").body:
        if isinstance(node, ast.FunctionDef) and node.name != "__init__" and node.name not in PYTHON_ONLY:
            setter = any(isinstance(d, ast.Attribute) and d.attr == "setter" for d in node.decorator_list)
            stubbed[(node.name, "put" if setter else "get")] = node

    for member in _marlix._members:
        if member.kind == _marlix._DISPATCH_PROPERTYPUT:
            stubbed.pop((member.name, "put"))
            continue
        stub = stubbed.pop((member.name, "get"))
        assert ast.get_docstring(stub), f"{member.name} has no docstring in the stubs"
        if member.kind == _marlix._DISPATCH_PROPERTYGET:
            assert any(isinstance(d, ast.Name) and d.id == "property" for d in stub.decorator_list)
            continue
        names = [a.arg for a in stub.args.args[1:]]
        # Python's own extras come after the member's parameters (SetSQL's parameters).
        extras = PYTHON_EXTRAS.get(member.name, [])
        assert names == [p.name for p in member.parameters] + extras, member.name
        # Optional and by-reference parameters may be left off in Python; nothing else may.
        defaulted = names[len(names) - len(stub.args.defaults):]
        expected = [p.name for p in member.parameters if p.optional or p.by_reference] + extras
        assert defaulted == expected, member.name
    assert not stubbed, f"stubs without a member in the table: {sorted(stubbed)}"

