// Names and messages of the HRESULTs a late-bound call can end with, for the clients' error
// reports ("DISP_E_TYPEMISMATCH (0x80020005): Type mismatch").
#pragma once

#include <span>
#include <string>

#include "marlix/com.h"

namespace marlix::clients {

struct HresultText {
  std::string name;     // "DISP_E_TYPEMISMATCH"; "HRESULT 0x...." for one without a name
  std::string message;  // "Type mismatch"
};

HresultText describeHresult(HRESULT hr);

// Every HRESULT with a name, in the order of describeHresult's table.
struct NamedHresult {
  HRESULT hr;
  const char* name;
  const char* message;
};
std::span<const NamedHresult> namedHresults();

// "0x80020005"
std::string hexHresult(HRESULT hr);

}  // namespace marlix::clients
