/*
 * Gathers what names a report into a ReportIdentity: the versions, the UTC time, the computer
 * name, the running Windows version, and the report's language and sources. It can then render
 * that identity as prefixed comment lines or as a JSON object. CurrentIdentity queries the system
 * each time it is called; IdentityLines and IdentityJson only format what it returned.
 */
#include "report_identity.h"

#include <windows.h>

#include <cstdio>

#include "frame/frame.h"
#include "text_output.h"

namespace {
std::string LibraryVersionText() {
  char text[16];
  // Minor is padded to two digits, so major 3 and minor 2 give "3.02".
  std::snprintf(text, sizeof text, "%u.%02u", LIBRARY_VERSION_MAJOR, LIBRARY_VERSION_MINOR);
  return text;
}

// GetVersionEx answers what the program's manifest allows; ntdll answers what runs.
std::string WindowsVersion() {
  using GetVersionFunction = LONG(WINAPI*)(OSVERSIONINFOW*);
  using WineVersionFunction = const char* (*)();
  HMODULE ntdll = GetModuleHandleA("ntdll.dll");
  OSVERSIONINFOW info = {};
  info.dwOSVersionInfoSize = sizeof info;
  FARPROC get = ntdll ? GetProcAddress(ntdll, "RtlGetVersion") : nullptr;
  std::string text = "Windows";
  // RtlGetVersion returns 0 on success. Without it only "Windows" remains, though the ntdll
  // release text may still be added.
  if (get && reinterpret_cast<GetVersionFunction>(reinterpret_cast<void (*)()>(get))(&info) == 0) {
    char number[64];
    std::snprintf(number, sizeof number, " %lu.%lu build %lu", static_cast<unsigned long>(info.dwMajorVersion),
                  static_cast<unsigned long>(info.dwMinorVersion), static_cast<unsigned long>(info.dwBuildNumber));
    text += number;
    char pack[sizeof info.szCSDVersion];
    int length = WideCharToMultiByte(CP_ACP, 0, info.szCSDVersion, -1, pack, sizeof pack, nullptr, nullptr);
    // The converted length counts the terminator, so more than 1 means a service pack text is
    // present.
    if (length > 1) text += std::string(" (") + pack + ")";
  }
  FARPROC wine = ntdll ? GetProcAddress(ntdll, "wine_get_version") : nullptr;
  // When ntdll has no such export, nothing is appended.
  const char* release = wine ? reinterpret_cast<WineVersionFunction>(reinterpret_cast<void (*)()>(wine))() : nullptr;
  if (release) text += std::string(", run by Wine ") + release;
  return text;
}

std::string ComputerName() {
  char name[MAX_COMPUTERNAME_LENGTH + 1] = "";
  DWORD size = sizeof name;
  if (!GetComputerNameA(name, &size)) return "unknown";
  // On success, size holds the characters written, without the terminator.
  return std::string(name, size < sizeof name ? size : 0);
}

std::string UtcNow() {
  SYSTEMTIME now;
  // GetSystemTime gives UTC, which is why the text ends in Z.
  GetSystemTime(&now);
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02uT%02u:%02u:%02uZ", now.wYear, now.wMonth, now.wDay, now.wHour,
                now.wMinute, now.wSecond);
  return text;
}

std::string Or(const std::string& text, const char* otherwise) { return text.empty() ? otherwise : text; }
}  // namespace

ReportIdentity CurrentIdentity(const char* language, const std::string& boardSource, const std::string& systemSource,
                               bool collected) {
  ReportIdentity identity;
  identity.toolVersion = LibraryVersionText();  // the tool and the library are built together
  identity.libraryVersion = LibraryVersionText();
  identity.generated = UtcNow();
  identity.computerName = ComputerName();
  identity.windows = WindowsVersion();
  // A null language becomes an empty text.
  identity.language = language ? language : "";
  identity.boardSource = boardSource;
  identity.systemSource = systemSource;
  identity.collected = collected;
  return identity;
}

std::string VersionLine() { return "gfxinv " + LibraryVersionText() + " (library " + LibraryVersionText() + ")"; }

std::string IdentityLines(const ReportIdentity& identity, const std::string& prefix) {
  std::string out;
  out += prefix + "gfxinv " + identity.toolVersion + " (library " + identity.libraryVersion + "), inventory of " +
         identity.computerName + "\n";
  // collected tells a fresh collection from an export of an earlier tree.
  out += prefix + (identity.collected ? "collected " : "exported ") + identity.generated + " on " + identity.windows +
         ", language " + identity.language + "\n";
  // An empty source means the tree was left by an earlier run.
  out += prefix + "boards from " + Or(identity.boardSource, "an earlier collection") + "; system from " +
         Or(identity.systemSource, "an earlier collection") + "\n";
  return out;
}

nlohmann::ordered_json IdentityJson(const ReportIdentity& identity) {
  using Json = nlohmann::ordered_json;
  // Empty sources become JSON null. ANSI texts are converted to UTF-8, while the versions and the
  // time are plain digits and need no conversion.
  auto text = [](const std::string& ansi) { return ansi.empty() ? Json(nullptr) : Json(AnsiToUtf8(ansi)); };
  return Json{{"tool", "gfxinv"},
              {"toolVersion", identity.toolVersion},
              {"libraryVersion", identity.libraryVersion},
              {"generated", identity.generated},
              {"computerName", AnsiToUtf8(identity.computerName)},
              {"windows", AnsiToUtf8(identity.windows)},
              {"language", AnsiToUtf8(identity.language)},
              {"boardSource", text(identity.boardSource)},
              {"systemSource", text(identity.systemSource)}};
}
