// The IDL of the Windows DLL's type library against the member table: every member of _ODBC in
// the table's order with its DISPID, kind, parameters (names, types, by reference or not,
// optional or not) and result type, and nothing else.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "marlix/automation.h"
#include "support/file_bytes.h"

using namespace marlix;

namespace {

struct Parameter {
  std::string name, type;  // type as the IDL writes it: "BSTR", "BSTR*", "long", "short*", "VARIANT"
  bool optional = false, inOut = false;
};

struct Member {
  std::string name;
  long id = 0;
  uint16_t kind = DISPATCH_METHOD;
  std::vector<Parameter> parameters;
  std::string result;  // the [out, retval] parameter's type without its pointer; "" for none
};

std::string ascii(std::u16string_view text) { return std::string(text.begin(), text.end()); }

// The members of the interface _ODBC as the IDL declares them, in order.
std::vector<Member> readIdl(const std::string& file) {
  std::string idl = marlix::testing::readFile(file);
  const size_t begin = idl.find("interface _ODBC : IDispatch");
  const size_t end = idl.find("};", begin);
  EXPECT_NE(begin, std::string::npos);
  idl = std::regex_replace(idl.substr(begin, end - begin), std::regex("\\s+"), " ");
  std::vector<Member> members;
  const std::regex memberPattern(R"(\[id\((0x[0-9A-Fa-f]+)\)(, (propget|propput))?\] HRESULT (\w+)\((.*?)\);)");
  const std::regex parameterPattern(R"(^ ?\[([^\]]*)\] (\w+)(\*?) (\w+)$)");
  for (std::sregex_iterator m(idl.begin(), idl.end(), memberPattern), none; m != none; ++m) {
    Member member;
    member.id = std::stol((*m)[1], nullptr, 16);
    member.kind = (*m)[3] == "propget" ? DISPATCH_PROPERTYGET : (*m)[3] == "propput" ? DISPATCH_PROPERTYPUT : DISPATCH_METHOD;
    member.name = (*m)[4];
    std::stringstream list((*m)[5]);
    for (std::string item; std::getline(list, item, ',');) {
      // Attributes hold commas too: gather up to the closing bracket.
      while (item.find(']') == std::string::npos && list.good()) {
        std::string more;
        std::getline(list, more, ',');
        item += "," + more;
      }
      std::smatch p;
      if (!std::regex_match(item, p, parameterPattern)) {
        ADD_FAILURE() << member.name << ": unreadable parameter '" << item << "'";
        continue;
      }
      const std::string attributes = p[1];
      const std::string type = std::string(p[2]) + std::string(p[3]);
      if (attributes.find("retval") != std::string::npos) {
        member.result = p[2];
        continue;
      }
      member.parameters.push_back({p[4], type, attributes.find("optional") != std::string::npos,
                                   attributes.find("out") != std::string::npos});
    }
    members.push_back(member);
  }
  return members;
}

std::string idlType(const ParameterInfo& p) {
  switch (p.type) {
    case ParameterType::String: return p.byReference ? "BSTR*" : "BSTR";
    case ParameterType::Long: return p.byReference ? "long*" : "long";
    case ParameterType::Integer: return p.byReference ? "short*" : "short";
    case ParameterType::Variant: return p.byReference ? "VARIANT*" : "VARIANT";
  }
  return "?";
}

std::string resultType(ParameterType type) {
  switch (type) {
    case ParameterType::String: return "BSTR";
    case ParameterType::Long: return "long";
    case ParameterType::Integer: return "short";
    case ParameterType::Variant: return "VARIANT";
  }
  return "?";
}

}  // namespace

TEST(TypeLibrary, TheIdlDeclaresTheMembersOfTheTableInItsOrder) {
  const std::vector<Member> idl = readIdl(MARLIX_IDL_FILE);
  const auto table = members();
  ASSERT_EQ(idl.size(), table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    const MemberInfo& expected = table[i];
    const Member& actual = idl[i];
    SCOPED_TRACE(ascii(expected.name));
    EXPECT_EQ(actual.name, ascii(expected.name));
    EXPECT_EQ(actual.id, expected.id);
    EXPECT_EQ(actual.kind, expected.kind);
    // A property put has its new value and no result.
    EXPECT_EQ(actual.result, expected.kind == DISPATCH_PROPERTYPUT ? "" : resultType(expected.result));
    ASSERT_EQ(actual.parameters.size(), expected.parameters.size());
    for (size_t k = 0; k < expected.parameters.size(); ++k) {
      const ParameterInfo& p = expected.parameters[k];
      SCOPED_TRACE(k);
      if (!p.name.empty()) {
        EXPECT_EQ(actual.parameters[k].name, ascii(p.name));
      }
      EXPECT_EQ(actual.parameters[k].type, idlType(p));
      EXPECT_EQ(actual.parameters[k].optional, p.optional);
      EXPECT_EQ(actual.parameters[k].inOut, p.byReference);
    }
  }
}
