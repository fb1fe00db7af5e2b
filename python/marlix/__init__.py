"""Simple ODBC access for scripts: one ODBC object per connection, SQL on numbered cursors 1 to 5,
one column per call, and a status, source, SQLSTATE and message per cursor.

    import marlix
    db = marlix.ODBC()                       # early binding
    db = marlix.CreateObject("Marlix.ODBC")  # late binding, through the per-user registration

Both offer every member under its own name, with its parameter names as keywords. By-reference
outputs come back after the result: ``count, name, driver = db.EnumDSN()``.
"""

from typing import Any, Dict, Optional, Tuple

from ._marlix import (_DISPATCH_METHOD, _DISPATCH_PROPERTYGET, _DISPATCH_PROPERTYPUT, CO_E_CLASSSTRING,
                      DISP_E_OVERFLOW, DISP_E_PARAMNOTOPTIONAL, DISP_E_TYPEMISMATCH, DISP_E_UNKNOWNNAME, ODBC, Error,
                      REGDB_E_CLASSNOTREG, Missing, Null, NullType, __version__, _create_object, _describe_hresult,
                      _members, _register, _unregister, _version_info)
from ._marlix import *  # noqa: F401,F403  (the HRESULT constants: DISP_E_BADPARAMCOUNT, ...)

__all__ = ["ODBC", "CreateObject", "Dispatch", "DispatchError", "Error", "Missing", "Null", "NullType", "register",
           "unregister", "version_info", "__version__"]

# The library's member table: names and DISPIDs.
_DISPIDS = {member.name: member.id for member in _members}
_DISPID_ENUMDSN = _DISPIDS["EnumDSN"]
_DISPID_PRINTDEBUG = _DISPIDS["printdebug"]
_MEMBERS = list(_DISPIDS)


class DispatchError(Exception):
    """A late-bound call, a creation or a registration that failed with an HRESULT.

    hresult is the HRESULT (a negative int), name its symbolic name ("DISP_E_TYPEMISMATCH"),
    member the member called, argument the index of the argument at fault (type mismatch,
    overflow), and for DISP_E_EXCEPTION number, source and description of the run-time failure."""

    def __init__(self, hresult: int, member: Optional[str] = None, argument: Optional[int] = None,
                 failure: Optional[Tuple[int, str, str]] = None, hint: str = ""):
        self.hresult = hresult
        self.name, self.message = _describe_hresult(hresult)
        self.member = member
        self.argument = argument
        self.number, self.source, self.description = failure or (None, None, None)
        text = f"{self.name} (0x{hresult & 0xFFFFFFFF:08X}): {self.message}"
        if argument is not None:
            text += f" in argument {argument + 1}"
        if member:
            text += f" of {member}"
        if failure:
            text += f": run-time failure {self.number} in {self.source}: {self.description}"
        super().__init__(text + hint)


def _check(hresult, **details):
    if hresult < 0:
        raise DispatchError(hresult, **details)


class Dispatch:
    """A late-bound ODBC object: members by name in any letter case, through the dispatch layer.

    Calls take the same arguments and give the same results as marlix.ODBC; a call the dispatch
    layer refuses (an argument of the wrong type, too many or too few arguments) raises
    DispatchError with its HRESULT."""

    __slots__ = ("_object",)

    def __init__(self, late_bound):
        object.__setattr__(self, "_object", late_bound)

    def _dispid(self, name):
        hresult, ids = self._object.ids_of_names([name])
        if hresult == DISP_E_UNKNOWNNAME:
            raise AttributeError(f"the ODBC object has no member {name!r}")
        _check(hresult, member=name)
        return ids[0]

    def _invoke(self, name, flags, arguments):
        hresult, result, after, failure, argument = self._object.invoke(name, flags, arguments)
        mismatched = hresult in (DISP_E_TYPEMISMATCH, DISP_E_OVERFLOW, DISP_E_PARAMNOTOPTIONAL)
        _check(hresult, member=name, argument=argument if mismatched else None, failure=failure)
        return result, after

    def __getattr__(self, name: str) -> Any:
        if name.startswith("__"):
            raise AttributeError(name)
        dispid = self._dispid(name)
        if dispid == _DISPID_PRINTDEBUG:
            return self._invoke(name, _DISPATCH_PROPERTYGET, [])[0]
        return _Method(self, name, dispid)

    def __setattr__(self, name: str, value: Any) -> None:
        if self._dispid(name) != _DISPID_PRINTDEBUG:
            raise AttributeError(f"{name} is a method of the ODBC object and cannot be assigned")
        self._invoke(name, _DISPATCH_PROPERTYPUT, [value])

    def __dir__(self):
        return _MEMBERS

    def __repr__(self):
        return "<marlix.Dispatch Marlix.ODBC>"


class _Method:
    """A member of a late-bound object, ready to be called."""

    __slots__ = ("_owner", "_name", "_dispid")

    def __init__(self, owner, name, dispid):
        self._owner = owner
        self._name = name
        self._dispid = dispid

    def __repr__(self):
        return f"<late-bound member {self._name} of Marlix.ODBC>"

    def __call__(self, *args: Any, **kwargs: Any) -> Any:
        arguments = list(args)
        if kwargs:
            # Keywords are the parameter names; the dispatch layer gives their positions.
            names = list(kwargs)
            hresult, ids = self._owner._object.ids_of_names([self._name] + names)
            for name, position in zip(names, ids[1:]):
                if position < 0:
                    raise TypeError(f"{self._name}() got an unexpected keyword argument {name!r}")
                if position < len(args):
                    raise TypeError(f"{self._name}() got multiple values for argument {name!r}")
                arguments += [Missing] * (position + 1 - len(arguments))
                arguments[position] = kwargs[name]
            _check(hresult, member=self._name)
        enum_dsn = self._dispid == _DISPID_ENUMDSN
        if enum_dsn:
            # The two outputs need somewhere to go, as a script's variables would be.
            arguments += [""] * (2 - len(arguments))
            arguments = ["" if a is Missing else a for a in arguments]
        result, after = self._owner._invoke(self._name, _DISPATCH_METHOD, arguments)
        return (result, after[0], after[1]) if enum_dsn else result


def CreateObject(progid: str = "Marlix.ODBC") -> Dispatch:
    """A new object by programmatic identifier ("Marlix.ODBC") or class identifier in braces,
    through the per-user registration (marlix.register(), or `marlix register` from a shell)."""
    hresult, late_bound = _create_object(progid)
    if hresult < 0:
        hint = ""
        if hresult in (REGDB_E_CLASSNOTREG, CO_E_CLASSSTRING):
            hint = f" ({progid!r} is not registered for this user: run marlix.register() or `marlix register`)"
        raise DispatchError(hresult, hint=hint)
    return Dispatch(late_bound)


def register() -> None:
    """Registers Marlix.ODBC for this user, with the library this module uses as its server."""
    _check(_register())


def unregister() -> None:
    """Removes the registration that register() wrote."""
    _check(_unregister())


def version_info() -> Dict[str, Any]:
    """The component's version record: file and product version, names, comment."""
    return _version_info()
