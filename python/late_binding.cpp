/*
 * Gives Python a way to make COM-style objects by programmatic identifier and call them by name,
 * as the private `_LateBound` type and helper functions. `_create_object` makes a `LateBound`. Its
 * `ids_of_names` and `invoke` then convert their Python arguments while holding the interpreter
 * lock, release it for the call, and convert the results back. Each result is a tuple led by the
 * HRESULT, so failures come back as values, not exceptions. The module also gets HRESULT names and
 * text, registration, and version details.
 */
#include "late_binding.h"

#include <pybind11/stl.h>

#include <mutex>
#include <vector>

#include "hresult_text.h"
#include "marlix/automation.h"
#include "values.h"

namespace marlix::python {
namespace {

// One late-bound object; calls run without the interpreter lock, one thread at a time.
struct LateBound {
  AutomationObject object;
  // The mutex is taken only after the interpreter lock is released, so a thread waiting on it
  // never blocks other Python threads.
  std::mutex lock;
};

// The DISPIDs of a member name followed by parameter names (their positions), through the
// interface's GetIDsOfNames: (HRESULT, [ids]).
py::tuple idsOfNames(LateBound& self, const std::vector<py::str>& names) {
  std::vector<String> texts;
  for (const py::str& name : names) texts.push_back(toString(name));
  // The pointers point into the strings of `texts`, which must not change after this loop, or the
  // pointers would dangle.
  std::vector<OLECHAR*> pointers;
  for (String& text : texts) pointers.push_back(text.data());
  std::vector<DISPID> ids(texts.size(), DISPID_UNKNOWN);
  HRESULT hr = E_INVALIDARG;
  // An empty list of names calls nothing and answers E_INVALIDARG, with an empty list of ids.
  if (!pointers.empty()) {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> held(self.lock);
    IDispatch* dispatch = self.object.get();
    hr = dispatch->lpVtbl->GetIDsOfNames(dispatch, &IID_NULL, pointers.data(), static_cast<uint32_t>(pointers.size()),
                                         0, ids.data());
  }
  return py::make_tuple(hr, py::cast(ids));
}

// A call by name: (HRESULT, result, arguments as the call left them, (number, source, description)
// of an escaped failure or None, index of the argument at fault).
py::tuple invoke(LateBound& self, const py::str& member, uint16_t flags, const py::list& arguments) {
  const String name = toString(member);
  std::vector<Variant> values;
  // Arguments become Variants here while the interpreter lock is still held, because `toVariant`
  // reads Python objects.
  for (py::handle argument : arguments) values.push_back(toVariant(argument));
  Variant result;
  ExceptionInfo exception;
  uint32_t argumentError = 0;
  HRESULT hr;
  {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> held(self.lock);
    hr = self.object.invoke(name, flags, values, &result, &exception, &argumentError);
  }
  // On failure the arguments come back as an empty list. The error tuple is filled only for
  // DISP_E_EXCEPTION, from the ExceptionInfo the call wrote.
  if (FAILED(hr)) {
    py::object failure = py::none();
    if (hr == DISP_E_EXCEPTION)
      failure = py::make_tuple(exception.Number, fromString(exception.Source), fromString(exception.Description));
    return py::make_tuple(hr, py::none(), py::list(), failure, argumentError);
  }
  py::list after;
  for (const Variant& value : values) after.append(fromVariant(value));
  return py::make_tuple(hr, fromVariant(result), after, py::none(), argumentError);
}

}  // namespace

void defineLateBinding(py::module_& m) {
  py::class_<LateBound>(m, "_LateBound")
      .def("ids_of_names", &idsOfNames, py::arg("names"))
      .def("invoke", &invoke, py::arg("member"), py::arg("flags"), py::arg("arguments"));

  m.def(
      "_create_object",
      [](const py::str& id) {
        const String text = toString(id);
        auto object = std::make_unique<LateBound>();
        HRESULT hr;
        {
          py::gil_scoped_release released;
          hr = createObject(text, object->object);
        }
        // On failure the unique_ptr frees the unused object and None is returned; otherwise Python
        // takes ownership of it.
        return py::make_tuple(hr, FAILED(hr) ? py::none() : py::cast(std::move(object)));
      },
      py::arg("progid"));
  m.def("_describe_hresult", [](HRESULT hr) {
    const clients::HresultText text = clients::describeHresult(hr);
    return py::make_tuple(text.name, text.message);
  });
  // Each named HRESULT also becomes a module attribute holding its numeric value.
  for (const clients::NamedHresult& known : clients::namedHresults()) m.attr(known.name) = known.hr;
  m.def("_register", [] { return DllRegisterServer(); });
  m.def("_unregister", [] { return DllUnregisterServer(); });
  m.def("_version_info", [] {
    const MarlixVersionInfo* info = MarlixGetVersionInfo();
    // Each version array is read as four numbers.
    auto numbers = [](const uint16_t* v) { return py::make_tuple(v[0], v[1], v[2], v[3]); };
    py::dict d;
    d["FileVersion"] = numbers(info->FileVersion);
    d["ProductVersion"] = numbers(info->ProductVersion);
    d["FileVersionText"] = info->FileVersionText;
    d["ProductVersionText"] = info->ProductVersionText;
    d["ProductName"] = info->ProductName;
    d["InternalName"] = info->InternalName;
    d["OriginalFilename"] = info->OriginalFilename;
    d["Comments"] = py::str(info->Comments);
    d["SelfRegistering"] = info->SelfRegistering != 0;
    return d;
  });
}

}  // namespace marlix::python
