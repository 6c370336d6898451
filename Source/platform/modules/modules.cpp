#include "platform/modules/modules.h"

#include <dlfcn.h>
#include <link.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdint>

#include "platform/base/errors.h"
#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/text/utf.h"

namespace plat::modules {

namespace {

thread_local std::string lastText;

void SetError(uint32_t code, std::string text) {
  lastText = std::move(text);
  SetLastError(code);
}

std::string TakeDlError(const char* fallback) {
  const char* e = ::dlerror();
  return e ? std::string(e) : std::string(fallback);
}

// The first object the dynamic linker lists is the program itself.
bool InMainProgram(const void* address) {
  struct Query {
    uintptr_t address;
    bool first = true;
    bool inside = false;
  } q{reinterpret_cast<uintptr_t>(address)};
  ::dl_iterate_phdr(
      [](struct dl_phdr_info* info, size_t, void* data) {
        auto* q = static_cast<Query*>(data);
        if (!q->first) return 1;
        q->first = false;
        for (int i = 0; i < info->dlpi_phnum; ++i) {
          const auto& ph = info->dlpi_phdr[i];
          if (ph.p_type != PT_LOAD) continue;
          const uintptr_t start = info->dlpi_addr + ph.p_vaddr;
          if (q->address >= start && q->address < start + ph.p_memsz) q->inside = true;
        }
        return 1;
      },
      &q);
  return q.inside;
}

// The loader opens whatever a path names, even only to look a module up: a FIFO would block it for good
// and a device feed it endless bytes. A named file must be a regular one (behind any symbolic links).
bool NamesIrregularFile(const std::string& path) {
  struct stat st{};
  return path.find('/') != std::string::npos && ::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode);
}

}  // namespace

Module LoadLibrary(std::u16string_view path) {
  const std::string p = text::PathToNative(path);
  if (p.empty()) {
    SetError(ERROR_INVALID_PARAMETER, "empty module path");
    return nullptr;
  }
  if (NamesIrregularFile(p)) {
    SetError(ERROR_MOD_NOT_FOUND, p + ": not a regular file");
    return nullptr;
  }
  ::dlerror();
  void* h = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!h) {
    SetError(ERROR_MOD_NOT_FOUND, TakeDlError("cannot load module"));
    return nullptr;
  }
  SetError(ERROR_SUCCESS, {});
  return static_cast<Module>(h);
}

void* GetProcAddress(Module module, std::string_view name) {
  if (!module) {
    SetError(ERROR_INVALID_HANDLE, "no module");
    return nullptr;
  }
  const std::string n(name);
  ::dlerror();
  void* sym = ::dlsym(module, n.c_str());
  if (!sym) {
    SetError(ERROR_PROC_NOT_FOUND, TakeDlError("symbol not found"));
    return nullptr;
  }
  SetError(ERROR_SUCCESS, {});
  return sym;
}

bool FreeLibrary(Module module) {
  if (!module) {
    SetError(ERROR_INVALID_HANDLE, "no module");
    return false;
  }
  ::dlerror();
  if (::dlclose(module) != 0) {
    SetError(ERROR_INVALID_HANDLE, TakeDlError("cannot free module"));
    return false;
  }
  SetError(ERROR_SUCCESS, {});
  return true;
}

Module GetLoadedModule(std::u16string_view path) {
  const std::string p = text::PathToNative(path);
  if (p.empty() || NamesIrregularFile(p)) return nullptr;
  void* h = ::dlopen(p.c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NOLOAD);
  if (!h) return nullptr;
  // The look-up took a reference of its own; whoever loaded the module keeps it loaded.
  ::dlclose(h);
  return static_cast<Module>(h);
}

std::u16string GetModuleFileName(Module module) {
  if (!module) return folders::ProgramPath();
  struct link_map* map = nullptr;
  ::dlerror();
  if (::dlinfo(module, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_name) {
    SetError(ERROR_INVALID_HANDLE, TakeDlError("unknown module"));
    return {};
  }
  // The main program's entry has an empty name.
  if (map->l_name[0] == '\0') return folders::ProgramPath();
  return text::PathFromNative(map->l_name);
}

std::u16string GetModulePathFromAddress(const void* address) {
  Dl_info info{};
  if (!address || ::dladdr(address, &info) == 0 || !info.dli_fname) {
    SetError(ERROR_MOD_NOT_FOUND, "address lies in no module");
    return {};
  }
  // dladdr names the program as it was started (argv[0]); report the program's real path instead.
  if (InMainProgram(address)) return folders::ProgramPath();
  std::u16string p = text::PathFromNative(info.dli_fname);
  return p;
}

std::vector<std::u16string> FindModules(std::u16string_view folder, std::u16string_view pattern) {
  std::vector<std::u16string> out;
  std::u16string dir(folder);
  while (dir.size() > 1 && dir.back() == u'/') dir.pop_back();
  files::FindData d;
  files::FindHandle h = files::FindFirstFile(dir + u"/" + std::u16string(pattern), &d);
  if (!h) return out;
  do {
    if (!(d.attributes & files::FILE_ATTRIBUTE_DIRECTORY)) out.push_back(d.name);
  } while (files::FindNextFile(h, &d));
  std::sort(out.begin(), out.end());
  for (auto& name : out) name = (dir == u"/" ? std::u16string() : dir) + u"/" + name;
  SetLastError(ERROR_SUCCESS);
  return out;
}

std::string LastErrorText() { return lastText; }

}  // namespace plat::modules
