#include "tests/support/WindowManager.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

namespace larktest {

const char* WindowManagerName(WindowManagerKind kind) {
  switch (kind) {
    case WindowManagerKind::Openbox: return "openbox";
    case WindowManagerKind::Icewm: return "icewm";
    case WindowManagerKind::None: break;
  }
  return "none";
}

std::string RootProperty(const XvfbServer& x, const std::string& property) {
  const std::string out = RunCommand({RequireProgram("xprop"), "-display", x.Display(), "-root", property});
  // "NAME(TYPE) = values" for most types, "NAME(WINDOW): window id # 0x..." for a
  // window; "NAME:  not found." when the root has none.
  if (out.rfind(property + "(", 0) != 0) return {};
  const size_t type = out.find(')');
  if (type == std::string::npos) return {};
  size_t from = type + 1;
  if (out.compare(from, 3, " = ") == 0) {
    from += 3;
  } else if (out.compare(from, 2, ": ") == 0) {
    from += 2;
  } else {
    return {};
  }
  std::string value = out.substr(from);
  while (!value.empty() && (value.back() == '\n' || value.back() == ' ')) value.pop_back();
  return value;
}

bool WindowManager::Start(const XvfbServer& x, WindowManagerKind kind,
                          const std::map<std::string, std::string>& homeFiles) {
  if (kind == WindowManagerKind::None) return true;
  const std::string program = RequireProgram(WindowManagerName(kind));
  if (program.empty()) return false;
  for (const auto& [name, content] : homeFiles) {
    const std::filesystem::path path = home_.Path() + name;
    std::error_code error;
    std::filesystem::create_directories(path.parent_path(), error);
    std::ofstream out(path, std::ios::binary);
    out << content;
    if (!out.flush()) {
      ADD_FAILURE() << "cannot write " << path;
      return false;
    }
  }
  // Its own home: no settings of the machine's user, the stock ones of the package.
  const std::map<std::string, std::string> env = {{"DISPLAY", x.Display()},
                                                  {"HOME", home_.Path()},
                                                  {"XDG_CONFIG_HOME", home_.Path() + ".config"},
                                                  {"XDG_CACHE_HOME", home_.Path() + ".cache"}};
  if (!process_.Start({program}, home_.Path(), env)) return false;
  // The manager has announced itself once the root names its check window.
  const auto ready = [&] {
    return RootProperty(x, "_NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!ready()) {
    if (!process_.Running() || std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << WindowManagerName(kind) << " did not come up:\n" << process_.Log();
      process_.Stop();
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace larktest
