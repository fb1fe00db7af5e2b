/*
 * Turns an HRESULT into a name and message for error reports. describeHresult first searches a
 * fixed table of known codes, then treats any code whose upper 16 bits are 0x800A as a run-time
 * failure numbered by its low 16 bits, and otherwise falls back to the hex form from hexHresult.
 * namedHresults exposes the same table, so callers see exactly the codes describeHresult names.
 */
#include "hresult_text.h"

#include <cstdio>

namespace marlix::clients {

std::string hexHresult(HRESULT hr) {
  // Sixteen bytes hold "0x", eight hex digits and the NUL, so any 32-bit value fits.
  char text[16];
  // The cast to unsigned prints a negative failure code as its bit pattern, for example
  // 0x80020005.
  std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(hr));
  return text;
}

namespace {

// Entries keep this order in namedHresults.
const NamedHresult kKnown[] = {
    {S_OK, "S_OK", "Done"},
    {E_NOTIMPL, "E_NOTIMPL", "Not implemented"},
    {E_NOINTERFACE, "E_NOINTERFACE", "No such interface supported"},
    {E_POINTER, "E_POINTER", "Invalid pointer"},
    {E_FAIL, "E_FAIL", "Unspecified error"},
    {E_UNEXPECTED, "E_UNEXPECTED", "Catastrophic failure"},
    {E_ACCESSDENIED, "E_ACCESSDENIED", "Access denied"},
    {E_OUTOFMEMORY, "E_OUTOFMEMORY", "Out of memory"},
    {E_INVALIDARG, "E_INVALIDARG", "Invalid argument"},
    {DISP_E_UNKNOWNINTERFACE, "DISP_E_UNKNOWNINTERFACE", "Unknown interface"},
    {DISP_E_MEMBERNOTFOUND, "DISP_E_MEMBERNOTFOUND", "Member not found"},
    {DISP_E_PARAMNOTFOUND, "DISP_E_PARAMNOTFOUND", "Parameter not found"},
    {DISP_E_TYPEMISMATCH, "DISP_E_TYPEMISMATCH", "Type mismatch"},
    {DISP_E_UNKNOWNNAME, "DISP_E_UNKNOWNNAME", "Unknown name"},
    {DISP_E_NONAMEDARGS, "DISP_E_NONAMEDARGS", "Does not support named arguments"},
    {DISP_E_BADVARTYPE, "DISP_E_BADVARTYPE", "Bad variable type"},
    {DISP_E_EXCEPTION, "DISP_E_EXCEPTION", "Exception occurred"},
    {DISP_E_OVERFLOW, "DISP_E_OVERFLOW", "Out of present range"},
    {DISP_E_BADINDEX, "DISP_E_BADINDEX", "Invalid index"},
    {DISP_E_BADPARAMCOUNT, "DISP_E_BADPARAMCOUNT", "Invalid number of parameters"},
    {DISP_E_PARAMNOTOPTIONAL, "DISP_E_PARAMNOTOPTIONAL", "Parameter not optional"},
    {CLASS_E_NOAGGREGATION, "CLASS_E_NOAGGREGATION", "Class does not support aggregation"},
    {CLASS_E_CLASSNOTAVAILABLE, "CLASS_E_CLASSNOTAVAILABLE", "Class not available"},
    {REGDB_E_CLASSNOTREG, "REGDB_E_CLASSNOTREG", "Class not registered"},
    {SELFREG_E_CLASS, "SELFREG_E_CLASS", "Cannot write the class registration"},
    {CO_E_CLASSSTRING, "CO_E_CLASSSTRING", "Invalid class string"},
    {CO_E_DLLNOTFOUND, "CO_E_DLLNOTFOUND", "The registered library does not load"},
    {CO_E_ERRORINDLL, "CO_E_ERRORINDLL", "The registered library lacks its entry point"},
};

}  // namespace

// The span views the static array, so it stays valid for the whole program.
std::span<const NamedHresult> namedHresults() { return kKnown; }

HresultText describeHresult(HRESULT hr) {
  // A linear search where the first matching entry wins.
  for (const NamedHresult& k : kKnown)
    if (k.hr == hr) return {k.name, k.message};
  // For example, 0x800A000D matches and becomes "run-time failure 13".
  if ((static_cast<uint32_t>(hr) & 0xFFFF0000u) == 0x800A0000u)
    return {"run-time failure " + std::to_string(hr & 0xFFFF), "Run-time failure"};
  return {"HRESULT " + hexHresult(hr), "Unknown failure"};
}

}  // namespace marlix::clients
