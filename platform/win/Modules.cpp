// The module registry: export tables known by name, loaded and counted like the
// platform's libraries.
#include "platform/win/Modules.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <set>

#include "platform/win/Debug.h"
#include "platform/win/SimHooks.h"

namespace {

// One entry per registered name. count is the number of LoadLibrary calls not yet matched by
// FreeLibrary; timesLoaded counts only the steps of count from 0 to 1, so load, free, load gives
// count 1 and timesLoaded 2.
struct Module {
  ModuleExports exports;
  HMODULE handle = 0;  // 0 while not loaded
  int count = 0;
  int timesLoaded = 0;
};

// failing holds normalised names that LoadLibrary refuses; hidden holds pairs of normalised module
// name and exact export name that GetProcAddress refuses.
struct ModuleRegistry {
  std::recursive_mutex mutex;
  std::map<std::string, Module> modules;  // by normalised name
  std::set<std::string> failing;
  std::set<std::pair<std::string, std::string>> hidden;
  // Handles look like load addresses and are never given out twice.
  HMODULE nextHandle = 0x10000000;
};

// A function-local static is built on its first call, so the registry exists whichever caller
// reaches it first.
ModuleRegistry& Modules() {
  static ModuleRegistry registry;
  return registry;
}

// Lower case, without a folder, with ".dll" when there is no extension.
std::string NormaliseModuleName(const std::string& name) {
  // Traced: "C:\Sys\KERNEL32" gives "kernel32.dll", and "x/Lib.DRV" gives "lib.drv"; a name that
  // already has a dot gets no ".dll", and an empty name stays empty.
  std::string n = name;
  const size_t slash = n.find_last_of("/\\");
  if (slash != std::string::npos) n.erase(0, slash + 1);
  std::transform(n.begin(), n.end(), n.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (!n.empty() && n.find('.') == std::string::npos) n += ".dll";
  return n;
}

// Linear search by handle. Handle 0 never matches, so a module whose count fell to 0 cannot be
// found by any handle it used to have.
Module* FindLoaded(ModuleRegistry& reg, HMODULE handle, std::string* name) {
  if (handle == 0) return nullptr;
  for (auto& [n, m] : reg.modules) {
    if (m.handle == handle) {
      if (name != nullptr) *name = n;
      return &m;
    }
  }
  return nullptr;
}

}  // namespace

void RegisterModuleExports(const std::string& moduleName, ModuleExports exports) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  // operator[] makes the entry when absent; registering again replaces only the exports and keeps
  // count, handle and timesLoaded.
  reg.modules[NormaliseModuleName(moduleName)].exports = std::move(exports);
}

HMODULE LoadLibrary(const char* name) {
  if (name == nullptr || *name == '\0') {
    SetLastError(ERROR_INVALID_PARAMETER);
    return 0;
  }
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  const std::string key = NormaliseModuleName(name);
  auto it = reg.modules.find(key);
  if (it == reg.modules.end()) {
    // The modules are registered by the program's start (RegisterPlatformModules),
    // each by the library that implements it.
    OutputDebugString(("LoadLibrary: no module \"" + key +
                       "\" is registered: its library is not linked into this program, or the "
                       "program did not call RegisterPlatformModules at its start\n").c_str());
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  // Checked after the existence check, so the unregistered-name message is still printed for names
  // that are not registered; a failing name leaves count unchanged.
  if (reg.failing.count(key) != 0) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return 0;
  }
  Module& m = it->second;
  // Only the first outstanding load takes a new handle: 0x10000000, then 0x10010000, and so on. A
  // module freed to 0 and loaded again gets a different handle, so the old one stays dead.
  if (m.count == 0) {
    m.handle = reg.nextHandle;
    reg.nextHandle += 0x10000;
    ++m.timesLoaded;
  }
  ++m.count;
  return m.handle;
}

FARPROC GetProcAddress(HMODULE module, const char* procName) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  std::string name;
  Module* m = FindLoaded(reg, module, &name);
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return nullptr;
  }
  // The pair uses the key found from the handle, so a hidden export is matched by its normalised
  // module name and its exact, case-sensitive export name.
  if (procName == nullptr || reg.hidden.count({name, procName}) != 0) {
    SetLastError(ERROR_PROC_NOT_FOUND);
    return nullptr;
  }
  for (const auto& [exportName, address] : m->exports) {
    if (exportName == procName) return address;
  }
  SetLastError(ERROR_PROC_NOT_FOUND);
  return nullptr;
}

BOOL FreeLibrary(HMODULE module) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  Module* m = FindLoaded(reg, module, nullptr);
  if (m == nullptr) {
    SetLastError(ERROR_MOD_NOT_FOUND);
    return FALSE;
  }
  // Clearing the handle at zero makes a further FreeLibrary on it fail, so count never drops below
  // zero.
  if (--m->count == 0) m->handle = 0;
  return TRUE;
}

namespace sim {

// Names are normalised as LoadLibrary does, and a name may be marked before its module is
// registered.
void FailModuleLoad(const std::string& moduleName, bool fail) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  if (fail) {
    reg.failing.insert(NormaliseModuleName(moduleName));
  } else {
    reg.failing.erase(NormaliseModuleName(moduleName));
  }
}

void HideExport(const std::string& moduleName, const std::string& procName, bool hide) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  if (hide) {
    reg.hidden.insert({NormaliseModuleName(moduleName), procName});
  } else {
    reg.hidden.erase({NormaliseModuleName(moduleName), procName});
  }
}

// Load counts and handles are kept; only the injected faults go.
void ResetModuleFaults() {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  reg.failing.clear();
  reg.hidden.clear();
}

// An unregistered name answers 0, the same as a registered module that is not loaded.
int ModuleLoadCount(const std::string& moduleName) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  auto it = reg.modules.find(NormaliseModuleName(moduleName));
  return it == reg.modules.end() ? 0 : it->second.count;
}

int ModuleLoadTimes(const std::string& moduleName) {
  ModuleRegistry& reg = Modules();
  std::lock_guard<std::recursive_mutex> lock(reg.mutex);
  auto it = reg.modules.find(NormaliseModuleName(moduleName));
  return it == reg.modules.end() ? 0 : it->second.timesLoaded;
}

}  // namespace sim
