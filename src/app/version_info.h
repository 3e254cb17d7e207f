#pragma once
// The program's own version values (ProductVersion, CompanyName, …), compiled in from the
// project version by the build. Looked up by name the way a version resource is: the
// path "\StringFileInfo\<language and code page>\<name>", the language and code page
// taken from the first entry of "\VarFileInfo\Translation". Values are cached by name;
// thread-safe.

#include <string>

namespace kestrova {

class VersionInfo {
public:
    // The value of `name` ("ProductVersion", "CompanyName", …); empty when missing.
    static std::string Lookup(const std::string& name);

    // The version text: "a.b.c" (or "a.b" when c is 0) from ProductVersion "a, b, c, d",
    // then SpecialBuild, then " (PrivateBuild Build d)" when PrivateBuild is set.
    static std::string VersionText();
    // The same rule over given values, for tests and other version numbers.
    static std::string VersionText(const std::string& productVersion,
                                   const std::string& specialBuild,
                                   const std::string& privateBuild);
};

} // namespace kestrova
