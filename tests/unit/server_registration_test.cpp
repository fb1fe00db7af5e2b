// The per-user registration: what DllRegisterServer writes and DllUnregisterServer removes, in a
// temporary configuration folder, and the look-ups of the creation function.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>

#include "automation/registration.h"
#include "support/odbc_environment.h"

using marlix::detail::Registration;
using marlix::testing::readFile;
using marlix::testing::TempFolder;
using marlix::testing::writeFile;
namespace fs = std::filesystem;

namespace {

// Sets an environment variable (or removes it) for the life of the object.
class ScopedEnv {
 public:
  // Saves any earlier value so the destructor can restore it. A null value removes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    value != nullptr ? setenv(name, value, 1) : unsetenv(name);
  }
  ~ScopedEnv() { old_ ? setenv(name_, old_->c_str(), 1) : unsetenv(name_); }

 private:
  // Only the pointer is kept, so the name must outlive the object. The callers pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

const std::string kOwnText =
    "[TypeLib\\{D08945A4-930E-4FD5-9CC9-8F33E252D4F3}\\1.0]\n"
    "Name=Marlix\nDescription=ZadorizadEDAZ\nVersion=1.0\nLocale=0\nLibrary=@\n\n"
    "[Interface\\{E28D1E09-7210-402F-886E-B1E50FA5F907}]\n"
    "Name=_ODBC\nTypeLib={D08945A4-930E-4FD5-9CC9-8F33E252D4F3}\nVersion=1.0\nDual=1\nMarshalling=TypeLib\n\n"
    "[CLSID\\{E7878E3B-F502-4616-AC78-027AE1A0C6AE}]\n"
    "Class=ODBC\nInprocServer=@\nThreadingModel=Apartment\nProgID=Marlix.ODBC\n"
    "TypeLib={D08945A4-930E-4FD5-9CC9-8F33E252D4F3}\nVersion=1.0\n\n"
    "[Marlix.ODBC]\nClass=ODBC\nCLSID={E7878E3B-F502-4616-AC78-027AE1A0C6AE}\n\n";

// Puts the library path in place of each '@' in the expected text.
std::string ownText(const std::string& library) {
  std::string text = kOwnText;
  for (size_t at; (at = text.find('@')) != std::string::npos;) text.replace(at, 1, library);
  return text;
}

}  // namespace

TEST(ServerRegistration, RoundTripInAnEmptyConfigurationFolder) {
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  const fs::path file = config / "marlix/classes.ini";
  ASSERT_EQ(Registration::file(), file);

  ASSERT_EQ(DllRegisterServer(), S_OK);
  const std::string written = readFile(file);
  CLSID clsid{};
  std::string library;
  ASSERT_EQ(Registration::find("Marlix.ODBC", clsid, library), S_OK);
  // The registered library is the absolute path of the running executable, which is the code that
  // called DllRegisterServer.
  EXPECT_TRUE(fs::equivalent(library, "/proc/self/exe")) << library;  // the code that registered
  EXPECT_TRUE(fs::path(library).is_absolute());
  EXPECT_EQ(written, ownText(library));

  EXPECT_EQ(DllRegisterServer(), S_OK);  // safe twice: the same file
  EXPECT_EQ(readFile(file), written);

  // Removing the last entries deletes both the file and the marlix folder, leaving the
  // configuration folder empty.
  EXPECT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(fs::exists(config / "marlix"));
  EXPECT_TRUE(fs::is_empty(config.path()));
  EXPECT_EQ(DllUnregisterServer(), S_OK);  // safe twice: nothing to remove
  EXPECT_FALSE(fs::exists(config / "marlix"));
}

TEST(ServerRegistration, OtherServersEntriesAreKeptAsTheyAre) {
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  fs::create_directories(config / "marlix");
  fs::create_directories(config / "marlix/other");
  const std::string foreign = "; servers of other components\n[Other.Thing]\nCLSID={00000000-0000-0000-0000-000000000001}\n";
  const std::string later = "[CLSID\\{00000000-0000-0000-0000-000000000001}]\nInprocServer=/x/other.so\n";
  // An older entry of ours, in another letter case, between the foreign ones.
  writeFile(config / "marlix/classes.ini", foreign + "[marlix.odbc]\nCLSID=stale\n\n" + later);

  ASSERT_EQ(Registration::add("/opt/lib/libZadorizadEDAZ.so.1"), S_OK);
  const std::string own = ownText("/opt/lib/libZadorizadEDAZ.so.1");
  const std::string progIdSection = "[Marlix.ODBC]\nClass=ODBC\nCLSID={E7878E3B-F502-4616-AC78-027AE1A0C6AE}\n\n";
  // The ProgID section is rewritten in the place where the old one stood. The other own sections
  // are added at the end, which is the full text without its final ProgID section.
  EXPECT_EQ(readFile(config / "marlix/classes.ini"),
            foreign + progIdSection + later + own.substr(0, own.size() - progIdSection.size()));

  ASSERT_EQ(Registration::remove(), S_OK);
  // Only our sections are removed. Comments and foreign sections stay, in their original order.
  EXPECT_EQ(readFile(config / "marlix/classes.ini"), foreign + later);
  // The marlix folder is kept because it still holds the other folder.
  EXPECT_TRUE(fs::exists(config / "marlix/other"));
}

TEST(ServerRegistration, ConfigurationFolderFallsBackToHome) {
  TempFolder home;
  ScopedEnv homeVar("HOME", home.path().c_str());
  // An unset, empty or relative XDG_CONFIG_HOME is not used, and the path falls back to
  // HOME/.config.
  for (const char* xdg : {static_cast<const char*>(nullptr), "", "relative/folder"}) {
    ScopedEnv xdgVar("XDG_CONFIG_HOME", xdg);
    EXPECT_EQ(Registration::file(), home / ".config/marlix/classes.ini") << (xdg ? xdg : "(unset)");
  }
  ScopedEnv xdgVar("XDG_CONFIG_HOME", nullptr);
  ASSERT_EQ(DllRegisterServer(), S_OK);
  EXPECT_TRUE(fs::exists(home / ".config/marlix/classes.ini"));
  ASSERT_EQ(DllUnregisterServer(), S_OK);
  EXPECT_FALSE(fs::exists(home / ".config/marlix"));
  // Unregistering removes .config/marlix but leaves .config itself in place.
  EXPECT_TRUE(fs::exists(home / ".config"));  // not ours to remove
}

TEST(ServerRegistration, FailsWhenTheFileCannotBeWritten) {
  TempFolder config;
  writeFile(config / "not-a-folder", "x");
  ScopedEnv xdg("XDG_CONFIG_HOME", (config / "not-a-folder").c_str());
  // The configuration path is a file, so the folder cannot be created. Registration fails with
  // SELFREG_E_CLASS and leaves that file unchanged.
  EXPECT_EQ(DllRegisterServer(), SELFREG_E_CLASS);
  EXPECT_EQ(readFile(config / "not-a-folder"), "x");
}

TEST(ServerRegistration, LookUpsByProgrammaticAndClassIdentifier) {
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  ASSERT_EQ(Registration::add("/opt/lib/libZadorizadEDAZ.so.1"), S_OK);
  const struct {
    const char* id;
    HRESULT hr;
  } cases[] = {
      {"Marlix.ODBC", S_OK},
      {"MARLIX.odbc", S_OK},
      {"{e7878e3b-f502-4616-ac78-027ae1a0c6ae}", S_OK},
      {"Marlix.Other", CO_E_CLASSSTRING},
      {"", CO_E_CLASSSTRING},
      {"{E7878E3B-F502-4616-AC78-027AE1A0C6A}", CO_E_CLASSSTRING},
      {"{E7878E3B-F502-4616-AC78-027AE1A0C6AG}", CO_E_CLASSSTRING},
      {"{E7878E3B-F502-4616-AC78-027AE1A0C6AF}", REGDB_E_CLASSNOTREG},
  };
  for (const auto& c : cases) {
    CLSID clsid{};
    std::string library;
    EXPECT_EQ(Registration::find(c.id, clsid, library), c.hr) << c.id;
    if (c.hr == S_OK) {
      EXPECT_EQ(library, "/opt/lib/libZadorizadEDAZ.so.1");
      EXPECT_EQ(marlix::detail::guidText(clsid), "{E7878E3B-F502-4616-AC78-027AE1A0C6AE}");
    }
  }
}

TEST(ServerRegistration, CreationFailsForWhatCannotBeLoaded) {
  TempFolder config;
  ScopedEnv xdg("XDG_CONFIG_HOME", config.path().c_str());
  // The pointer starts out non-null, so the test can see that a failed creation clears it.
  void* object = &object;
  EXPECT_EQ(MarlixCreateObject("Marlix.ODBC", &IID_IDispatch, &object), CO_E_CLASSSTRING);
  EXPECT_EQ(object, nullptr);
  EXPECT_EQ(MarlixCreateObject("{E7878E3B-F502-4616-AC78-027AE1A0C6AE}", &IID_IDispatch, &object),
            REGDB_E_CLASSNOTREG);

  // A second add replaces the library path, so each creation below uses the library registered
  // just before it.
  ASSERT_EQ(Registration::add((config / "missing.so").string()), S_OK);
  EXPECT_EQ(MarlixCreateObject("Marlix.ODBC", &IID_IDispatch, &object), CO_E_DLLNOTFOUND);
  // A library that loads but is no automation server.
  ASSERT_EQ(Registration::add(MARLIX_SQLITE_DRIVER), S_OK);
  // The library loads but is not an automation server, so creation fails with CO_E_ERRORINDLL
  // instead of CO_E_DLLNOTFOUND.
  EXPECT_EQ(MarlixCreateObject("Marlix.ODBC", &IID_IDispatch, &object), CO_E_ERRORINDLL);
  EXPECT_EQ(object, nullptr);
}
