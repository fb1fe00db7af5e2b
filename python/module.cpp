// The Python module marlix (its compiled part, marlix._marlix): the ODBC class over early binding,
// every member under its own name with its parameter names as keywords, printdebug as a property.
// By-reference outputs come back as a tuple after the result, as Python's automation clients
// return them.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <mutex>
#include <tuple>

#include "docs.h"
#include "late_binding.h"
#include "marlix/odbc.h"
#include "values.h"

namespace marlix::python {
namespace {

// One ODBC object. Calls run without the interpreter lock, so other Python threads go on while a
// statement runs; the object's own lock keeps two threads out of one object at a time.
struct Object {
  ODBC odbc;
  std::mutex lock;

  template <typename F>
  auto call(F&& member) {
    py::gil_scoped_release released;
    std::lock_guard<std::mutex> held(lock);
    return member(odbc);
  }
};

void defineODBC(py::module_& m) {
  py::class_<Object>(m, "ODBC", docs::kODBC)
      .def(py::init<>())
      .def(
          "AddDSN",
          [](Object& self, py::str name, py::str description, py::str server, py::str database, py::str driver,
             py::str userId, py::str password) {
            const String a = toString(name), b = toString(description), c = toString(server),
                         d = toString(database), e = toString(driver), f = toString(userId), g = toString(password);
            return self.call([&](ODBC& db) { return db.AddDSN(a, b, c, d, e, f, g); });
          },
          py::arg("strDataSourceName"), py::arg("strDescription"), py::arg("strServer"), py::arg("strDatabase"),
          py::arg("strDriver"), py::arg("strUserID"), py::arg("strPassword"), docs::kAddDSN)
      .def(
          "DelDSN",
          [](Object& self, py::str name, py::str driver) {
            const String a = toString(name), b = toString(driver);
            return self.call([&](ODBC& db) { return db.DelDSN(a, b); });
          },
          py::arg("strDataSourceName"), py::arg("strDriver"), docs::kDelDSN)
      .def(
          "EnumDSN",
          [](Object& self, py::str nameIn, py::str descriptionIn) {
            String name = toString(nameIn), description = toString(descriptionIn);
            const int32_t count = self.call([&](ODBC& db) { return db.EnumDSN(name, description); });
            return py::make_tuple(count, fromString(name), fromString(description));
          },
          py::arg("strDSNA") = "", py::arg("strDSNB") = "", docs::kEnumDSN)
      .def(
          "Connect",
          [](Object& self, py::str dataSource, py::str userName, py::str password) {
            const String a = toString(dataSource);
            String b = toString(userName), c = toString(password);
            return self.call([&](ODBC& db) { return db.Connect(a, b, c); });
          },
          py::arg("strDataSourceName"), py::arg("strUserName") = "", py::arg("strPassword") = "", docs::kConnect)
      .def(
          "Disconnect", [](Object& self) { return fromVariant(self.call([](ODBC& db) { return db.Disconnect(); })); },
          docs::kDisconnect)
      .def(
          "SeeSQL",
          [](Object& self, py::int_ cursor, py::int_ mode) {
            const int32_t a = toLong(cursor, "lngCursorNumber");
            const int16_t b = toInteger(mode, "intMode");
            return fromVariant(self.call([&](ODBC& db) { return db.SeeSQL(a, b); }));
          },
          py::arg("lngCursorNumber"), py::arg("intMode") = 0, docs::kSeeSQL)
      .def(
          "GetSQL",
          [](Object& self, py::int_ cursor, py::int_ position, py::int_ option) {
            const int32_t a = toLong(cursor, "lngCursorNumber"), b = toLong(position, "lngItemPosition");
            const int16_t c = toInteger(option, "intOpt");
            return fromVariant(self.call([&](ODBC& db) { return db.GetSQL(a, b, c); }));
          },
          py::arg("lngCursorNumber"), py::arg("lngItemPosition"), py::arg("intOpt") = 0, docs::kGetSQL)
      .def(
          "SetSQL",
          [](Object& self, py::int_ cursor, py::str text) {
            const int32_t a = toLong(cursor, "lngCursorNumber");
            const String b = toString(text);
            return self.call([&](ODBC& db) { return db.SetSQL(a, b); });
          },
          py::arg("lngCursorNumber"), py::arg("strSQLString"), docs::kSetSQL)
      .def(
          "FetSQL",
          [](Object& self, py::int_ cursor) {
            const int32_t a = toLong(cursor, "lngCursorNumber");
            return self.call([&](ODBC& db) { return db.FetSQL(a); });
          },
          py::arg("lngCursorNumber"), docs::kFetSQL)
      .def_property(
          "printdebug", [](Object& self) { return fromVariant(self.call([](ODBC& db) { return db.printdebug(); })); },
          [](Object& self, py::object value) {
            const Variant v = toVariant(value);
            self.call([&](ODBC& db) { db.printdebug(v); });
          },
          docs::kPrintdebug);
}

}  // namespace
}  // namespace marlix::python

PYBIND11_MODULE(_marlix, m) {
  using namespace marlix::python;
  m.doc() = docs::kModule;
  m.attr("__version__") = MARLIX_VERSION;
  defineNull(m);
  defineODBC(m);
  defineLateBinding(m);
}
