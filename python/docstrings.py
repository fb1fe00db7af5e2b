"""Writes the docstrings of the type stubs (marlix/_marlix.pyi) as a C++ header, so that the
compiled module and the stubs carry the same texts from one source.

    python3 docstrings.py STUBS HEADER
"""

import ast
import json
import sys


def constants(tree):
    yield "kModule", ast.get_docstring(tree)
    for node in tree.body:
        if isinstance(node, ast.ClassDef):
            yield "k" + node.name, ast.get_docstring(node)
            for member in node.body:
                if isinstance(member, ast.FunctionDef) and ast.get_docstring(member):
                    yield "k" + member.name[0].upper() + member.name[1:], ast.get_docstring(member)


def main(stubs, header):
    with open(stubs, encoding="utf-8") as f:
        tree = ast.parse(f.read(), stubs)
    lines = ["// Generated from marlix/_marlix.pyi by docstrings.py; edit the stubs instead.",
             "#pragma once", "", "namespace marlix::python::docs {", ""]
    for name, text in constants(tree):
        if text:
            lines.append(f"inline constexpr char {name}[] = {json.dumps(text, ensure_ascii=False)};")
    lines += ["", "}  // namespace marlix::python::docs", ""]
    content = "\n".join(lines)
    try:
        with open(header, encoding="utf-8") as f:
            if f.read() == content:
                return
    except FileNotFoundError:
        pass
    with open(header, "w", encoding="utf-8") as f:
        f.write(content)


if __name__ == "__main__":
    main(*sys.argv[1:])
