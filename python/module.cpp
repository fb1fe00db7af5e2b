// The Python module marlix (its compiled part, marlix._marlix): the ODBC class over early binding,
// every member under its own name with its parameter names as keywords, printdebug as a property.
// By-reference outputs come back as a tuple after the result, as Python's automation clients
// return them. Names, keywords and defaults come from the library's member table, which the
// module also offers as marlix._marlix._members.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include "docs.h"
#include "fast_calls.h"
#include "late_binding.h"
#include "many_rows.h"
#include "marlix/automation.h"
#include "object.h"
#include "rows.h"
#include "values.h"

namespace marlix::python {

// A member of the table with its names in the module's text; made once and kept for the module's
// life, so that keywords and messages can point into it.
struct Member {
  const MemberInfo* info;
  std::string name;
  std::vector<std::string> parameters;

  const char* parameter(size_t index) const { return parameters.at(index).c_str(); }
};

// The keywords of a member's binding: each parameter under the table's name, with a default where
// a Python caller may leave it off: an optional parameter, and a by-reference one, whose value
// comes back in the result. The binding must take the member's number of arguments.
// `extra` names Python-only arguments after the member's own, each defaulting to None (SetSQL's
// parameters).
struct Keywords {
  const Member& member;
  std::vector<const char*> extra = {};
};

namespace {

std::string ascii(std::u16string_view text) {
  std::string result;
  for (char16_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
  return result;
}

const Member& member(std::u16string_view name, uint16_t kinds = DISPATCH_METHOD) {
  static const std::vector<Member> all = [] {
    std::vector<Member> made;
    for (const MemberInfo& info : members()) {
      Member& m = made.emplace_back(Member{&info, ascii(info.name), {}});
      for (const ParameterInfo& p : info.parameters) m.parameters.push_back(ascii(p.name));
    }
    return made;
  }();
  for (const Member& m : all)
    if (m.info->name == name && (m.info->kind & kinds) != 0) return m;
  throw std::logic_error("the member table has no member " + ascii(name));
}

}  // namespace

void addKeywords(const Keywords& keywords, py::detail::function_record& record) {
  const Member& m = keywords.member;
  const size_t self = record.is_method ? 1 : 0;
  if (record.nargs_pos != m.parameters.size() + keywords.extra.size() + self)
    py::pybind11_fail("the binding of " + m.name + " takes " + std::to_string(record.nargs_pos - self) +
                      " arguments, the member " + std::to_string(m.parameters.size()));
  if (self != 0 && record.args.empty()) record.args.emplace_back("self", nullptr, py::handle(), true, false);
  for (size_t i = 0; i < m.parameters.size(); ++i) {
    const ParameterInfo& p = m.info->parameters[i];
    py::object fallback;
    if (p.optional || p.byReference) {
      if (p.type == ParameterType::String)
        fallback = py::str("");
      else if (p.type == ParameterType::Variant)
        fallback = py::none();
      else
        fallback = py::int_(0);
    }
    // The record owns the default's reference.
    record.args.emplace_back(m.parameter(i), nullptr, fallback.release(), true, false);
  }
  for (const char* name : keywords.extra) record.args.emplace_back(name, nullptr, py::none().release(), true, true);
}

}  // namespace marlix::python

namespace pybind11::detail {

template <>
struct process_attribute<marlix::python::Keywords> : process_attribute_default<marlix::python::Keywords> {
  static void init(const marlix::python::Keywords& keywords, function_record* record) {
    marlix::python::addKeywords(keywords, *record);
  }
};

}  // namespace pybind11::detail

namespace marlix::python {

Object* objectOf(PyObject* self) {
  // A marlix.ODBC instance keeps its Object as pybind11's one value of a simple layout.
  auto* instance = reinterpret_cast<py::detail::instance*>(self);
  if (self == nullptr || !instance->simple_layout || !instance->simple_holder_constructed) return nullptr;
  return static_cast<Object*>(instance->simple_value_holder[0]);
}

namespace {

// SetSQL with values bound to the text's markers. A value of a kind that cannot be bound goes to
// the component as a value no statement takes, so that the statement fails as any other would,
// with the reason in the cursor's slot.
int16_t setSQLWith(Object& self, int32_t cursor, const String& text, py::handle parameters) {
  std::vector<std::optional<Value>> converted;
  for (py::handle item : py::iter(parameters)) converted.push_back(toValue(item));
  bool bindable = true;
  for (const std::optional<Value>& value : converted) bindable = bindable && value.has_value();
  if (bindable) {
    std::vector<Value> values;
    values.reserve(converted.size());
    for (std::optional<Value>& value : converted) values.push_back(std::move(*value));
    return self.call([&](ODBC& db) { return db.SetSQL(cursor, text, std::span<const Value>(values)); });
  }
  std::vector<Variant> refused(converted.size());
  for (size_t i = 0; i < converted.size(); ++i)
    if (!converted[i]) refused[i].emplace<Error>(Error{0});
  return self.call([&](ODBC& db) { return db.SetSQL(cursor, text, std::span<const Variant>(refused)); });
}

using Class = py::class_<Object>;

// AddDSN, DelDSN and EnumDSN: the installer and the data source list.
void defineDataSources(Class& type) {
  const Member &addDSN = member(u"AddDSN"), &delDSN = member(u"DelDSN"), &enumDSN = member(u"EnumDSN");
  type
      .def(
          addDSN.name.c_str(),
          [](Object& self, py::str name, py::str description, py::str server, py::str database, py::str driver,
             py::str userId, py::str password) {
            const String a = toString(name), b = toString(description), c = toString(server),
                         d = toString(database), e = toString(driver), f = toString(userId), g = toString(password);
            return self.call([&](ODBC& db) { return db.AddDSN(a, b, c, d, e, f, g); });
          },
          Keywords{addDSN}, docs::kAddDSN)
      .def(
          delDSN.name.c_str(),
          [](Object& self, py::str name, py::str driver) {
            const String a = toString(name), b = toString(driver);
            return self.call([&](ODBC& db) { return db.DelDSN(a, b); });
          },
          Keywords{delDSN}, docs::kDelDSN)
      .def(
          enumDSN.name.c_str(),
          [](Object& self, py::str nameIn, py::str descriptionIn) {
            String name = toString(nameIn), description = toString(descriptionIn);
            const int32_t count = self.call([&](ODBC& db) { return db.EnumDSN(name, description); });
            return py::make_tuple(count, fromString(name), fromString(description));
          },
          Keywords{enumDSN}, docs::kEnumDSN);
}

// Connect and Disconnect, the printdebug property, and a with block that disconnects at its end.
void defineConnection(Class& type) {
  const Member &connect = member(u"Connect"), &disconnect = member(u"Disconnect"),
               &printdebug = member(u"printdebug", DISPATCH_PROPERTYGET);
  type
      .def(
          connect.name.c_str(),
          [](Object& self, py::str dataSource, py::str userName, py::str password) {
            const String a = toString(dataSource);
            String b = toString(userName), c = toString(password);
            return self.call([&](ODBC& db) { return db.Connect(a, b, c); });
          },
          Keywords{connect}, docs::kConnect)
      .def(
          disconnect.name.c_str(),
          [](Object& self) { return fromVariant(self.call([](ODBC& db) { return db.Disconnect(); })); },
          Keywords{disconnect}, docs::kDisconnect)
      .def_property(
          printdebug.name.c_str(),
          [](Object& self) { return fromVariant(self.answer([](ODBC& db) { return db.printdebug(); })); },
          [](Object& self, py::object value) {
            const Variant v = toVariant(value);
            self.call([&](ODBC& db) { db.printdebug(v); });
          },
          docs::kPrintdebug)
      .def("__enter__", [](py::object self) { return self; })
      .def(
          "__exit__",
          [](Object& self, py::object, py::object, py::object) {
            self.call([](ODBC& db) { db.Disconnect(); });
            return false;
          },
          "Disconnects (rolling back what was not committed) when a with block ends.");
}

// SeeSQL, GetSQL, SetSQL and FetSQL. The lambdas keep pointers to the members (static), for the
// names in their messages.
void defineStatements(Class& type) {
  const Member &seeSQL = member(u"SeeSQL"), &getSQL = member(u"GetSQL"), &setSQL = member(u"SetSQL"),
               &fetSQL = member(u"FetSQL");
  type
      .def(
          seeSQL.name.c_str(),
          [k = &seeSQL](Object& self, py::int_ cursor, py::int_ mode) {
            const int32_t a = toLong(cursor, k->parameter(0));
            const int16_t b = toInteger(mode, k->parameter(1));
            return fromVariant(self.answer([&](ODBC& db) { return db.SeeSQL(a, b); }));
          },
          Keywords{seeSQL}, docs::kSeeSQL)
      .def(
          getSQL.name.c_str(),
          [k = &getSQL](Object& self, py::int_ cursor, py::int_ position, py::int_ option) {
            const int32_t a = toLong(cursor, k->parameter(0)), b = toLong(position, k->parameter(1));
            const int16_t c = toInteger(option, k->parameter(2));
            return fromVariant(self.getSQL(a, b, c));
          },
          Keywords{getSQL}, docs::kGetSQL)
      .def(
          setSQL.name.c_str(),
          [k = &setSQL](Object& self, py::int_ cursor, py::str text, py::object parameters) {
            const int32_t a = toLong(cursor, k->parameter(0));
            const String b = toString(text);
            if (parameters.is_none()) return self.call([&](ODBC& db) { return db.SetSQL(a, b); });
            return setSQLWith(self, a, b, parameters);
          },
          Keywords{setSQL, {"parameters"}}, docs::kSetSQL)
      .def(
          fetSQL.name.c_str(),
          [k = &fetSQL](Object& self, py::int_ cursor) {
            const int32_t a = toLong(cursor, k->parameter(0));
            return self.call([&](ODBC& db) { return db.FetSQL(a); });
          },
          Keywords{fetSQL}, docs::kFetSQL);
}

// What only Python has: a cursor's rows as an iterator of tuples, and its column names.
void defineRowAccess(Class& type) {
  type
      .def(
          "rows",
          [](py::handle self, py::int_ cursor) {
            Object& object = self.cast<Object&>();
            return newRows(self, object, toLong(cursor, "cursor"));
          },
          py::arg("cursor"), docs::kRows)
      .def(
          "executemany",
          [](Object& self, py::int_ cursor, py::str sql, py::object rows) {
            return executeMany(self, toLong(cursor, "cursor"), toString(sql), rows);
          },
          py::arg("cursor"), py::arg("sql"), py::arg("rows"), docs::kExecutemany)
      .def(
          "columns",
          [](Object& self, py::int_ cursor) {
            const int32_t n = toLong(cursor, "cursor");
            const std::vector<String> names = self.answer([&](ODBC& db) { return db.ColumnNames(n); });
            py::list result;
            for (const String& name : names) result.append(fromString(name));
            return result;
          },
          py::arg("cursor"), docs::kColumns);
}

void defineODBC(py::module_& m) {
  Class type(m, "ODBC", docs::kODBC);
  type.def(py::init<>());
  defineDataSources(type);
  defineConnection(type);
  defineStatements(type);
  defineRowAccess(type);
  installFastCalls(type);
}

// The member table itself, read-only: marlix._marlix._members, in interface order (printdebug as
// its get and its put), with the DISPATCH_* kinds, for the late-bound side in marlix/__init__.py.
void defineMemberTable(py::module_& m) {
  py::class_<ParameterInfo>(m, "_Parameter")
      .def_property_readonly("name", [](const ParameterInfo& p) { return ascii(p.name); })
      .def_property_readonly("type", [](const ParameterInfo& p) { return ascii(typeName(p.type)); })
      .def_readonly("by_reference", &ParameterInfo::byReference)
      .def_readonly("optional", &ParameterInfo::optional);
  py::class_<MemberInfo>(m, "_Member")
      .def_property_readonly("name", [](const MemberInfo& info) { return ascii(info.name); })
      .def_readonly("id", &MemberInfo::id)
      .def_readonly("kind", &MemberInfo::kind)
      .def_property_readonly("parameters",
                             [](const MemberInfo& info) {
                               py::list parameters;
                               for (const ParameterInfo& p : info.parameters)
                                 parameters.append(py::cast(&p, py::return_value_policy::reference));
                               return parameters;
                             })
      .def_property_readonly("result", [](const MemberInfo& info) { return ascii(typeName(info.result)); })
      .def_property_readonly("summary", [](const MemberInfo& info) { return fromString(String(info.summary)); })
      .def("__repr__", [](const MemberInfo& info) { return "<member " + ascii(info.name) + ">"; });
  py::list table;
  for (const MemberInfo& info : members()) table.append(py::cast(&info, py::return_value_policy::reference));
  m.attr("_members") = py::tuple(table);
  m.attr("_DISPATCH_METHOD") = DISPATCH_METHOD;
  m.attr("_DISPATCH_PROPERTYGET") = DISPATCH_PROPERTYGET;
  m.attr("_DISPATCH_PROPERTYPUT") = DISPATCH_PROPERTYPUT;
}

}  // namespace
}  // namespace marlix::python

PYBIND11_MODULE(_marlix, m) {
  using namespace marlix::python;
  m.doc() = docs::kModule;
  m.attr("__version__") = MARLIX_VERSION;
  defineNull(m);
  defineRows(m);
  defineMemberTable(m);
  defineODBC(m);
  defineLateBinding(m);
}
