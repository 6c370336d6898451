/*
 * Connects the host to the visualizations and gives the modules their shared services. The host's
 * lookup walks the album art, FX and classic groups as one flat list, with no table of group
 * sizes. Settings go through a key that the host hands out on request, opened and closed again
 * within each read or write, so no handle outlives a call. Texts come from the resource table,
 * registered on first use.
 */
#include "vis_suite/library.h"

#include <cstring>

#include "platform/files/files.h"
#include "platform/folders/folders.h"
#include "platform/resources/resources.h"
#include "pluginapi/host_messages.h"

namespace vis_suite {
void RegisterResources();

namespace reg = plat::registry;

namespace {

orv::VisLibraryHeader g_header = {3, u"Quillora V3", &GetVisModule};

// The key through HOSTMSG_GET_PLUGIN_KEY, closed at the end of the scope.
class PluginKey {
 public:
  // The host's result code is ignored: the key starts null, and a call that leaves it null makes
  // the object test false and the destructor close nothing.
  explicit PluginKey(const orv::VisModule& module) {
    void* key = nullptr;
    HostCall(module, orv::HOSTMSG_GET_PLUGIN_KEY, module.hDllInstance, orv::kHostMsgPointerSize, &key,
             orv::kHostMsgPointerSize);
    key_ = static_cast<reg::HKEY>(reinterpret_cast<std::uintptr_t>(key));
  }
  ~PluginKey() {
    if (key_ != reg::HKEY{}) reg::RegCloseKey(key_);
  }
  // A copy would close the same handle a second time.
  PluginKey(const PluginKey&) = delete;
  PluginKey& operator=(const PluginKey&) = delete;
  explicit operator bool() const { return key_ != reg::HKEY{}; }
  reg::HKEY get() const { return key_; }

 private:
  reg::HKEY key_{};
};

}  // namespace

orv::VisLibraryHeader* Library() { return &g_header; }

orv::VisModule* GetVisModule(std::int32_t index) {
  using Group = orv::VisModule* (*)(std::int32_t);
  static constexpr Group kGroups[] = {GetAlbumArtVisModule, GetFxVisModule, GetClassicVisModule};
  if (index < 0) return nullptr;
  std::size_t group = 0;
  std::int32_t start = 0;
  orv::VisModule* found = nullptr;
  // Each step asks the current group for its next record; a null moves on to the next group and
  // sets start so that its own numbering begins at 0. With five FX modules at 1-5, i = 6 asks FX
  // for 5, gets null, and takes classic 0 with start = 6.
  for (std::int32_t i = 0; i <= index; ++i) {
    found = kGroups[group](i - start);
    while (!found) {
      if (++group == std::size(kGroups)) return nullptr;
      start = i;
      found = kGroups[group](0);
    }
  }
  return found;
}

std::u16string LoadText(std::uint32_t id) {
  // The static's initializer runs once, so registration comes before the first lookup and is not
  // repeated.
  static const bool registered = (RegisterResources(), true);
  (void)registered;
  const auto text = plat::resources::LoadString(kModuleName, id);
  return text ? std::u16string(*text) : std::u16string();
}

std::int32_t HostCall(const orv::VisModule& module, std::uint32_t id, void* in, std::uint32_t inSize, void* out,
                      std::uint32_t outSize) {
  return module.hostCall ? module.hostCall(id, in, inSize, out, outSize) : orv::kHostMsgFailed;
}

std::uint32_t GetPluginDword(const orv::VisModule& module, const char16_t* name, std::uint32_t defaultValue) {
  if (!module.hostCall) return defaultValue;
  {
    // The inner scope closes this key before SetPluginDword opens its own. A value of another type
    // or size is also replaced by the default.
    PluginKey key(module);
    std::uint32_t value = 0;
    reg::DWORD type = 0, size = sizeof value;
    if (key && reg::RegQueryValueEx(key.get(), name, &type, &value, &size) == reg::ERROR_SUCCESS &&
        type == reg::REG_DWORD && size == sizeof value)
      return value;
  }
  SetPluginDword(module, name, defaultValue);
  return defaultValue;
}

void SetPluginDword(const orv::VisModule& module, const char16_t* name, std::uint32_t value) {
  if (!module.hostCall) return;
  PluginKey key(module);
  if (key) reg::RegSetValueEx(key.get(), name, reg::REG_DWORD, &value, sizeof value);
}

std::u16string GetPluginString(const orv::VisModule& module, const char16_t* name) {
  if (!module.hostCall) return {};
  PluginKey key(module);
  if (!key) return {};
  reg::DWORD type = 0, size = 0;
  // The first query only asks for type and size in bytes, so 8192 allows 4096 UTF-16 units.
  if (reg::RegQueryValueEx(key.get(), name, &type, nullptr, &size) != reg::ERROR_SUCCESS || type != reg::REG_SZ ||
      size < 2 || size > 8192)
    return {};
  std::u16string text(size / 2, u'\0');
  if (reg::RegQueryValueEx(key.get(), name, &type, text.data(), &size) != reg::ERROR_SUCCESS) return {};
  // The stored size can include the terminator: "abc" in 8 bytes gives four units, cut here to
  // three.
  text.resize(std::char_traits<char16_t>::length(text.c_str()));
  return text;
}

std::u16string DataDefaultPicture() { return plat::folders::DataFolder() + u"/default_album.jpg"; }

std::u16string ProgramDefaultPicture(const char16_t* extension) {
  return plat::folders::ProgramFolder() + u"/default_album" + extension;
}

void InstallHiDpiDefaultPicture(int screenWidth, int screenHeight) {
  const std::u16string hiDpi = plat::folders::ProgramFolder() + u"/default_album_hidpi.jpg";
  const int longSide = std::max(screenWidth, screenHeight), shortSide = std::min(screenWidth, screenHeight);
  // Half the long side or the whole short side must reach 320: 640x240 passes with 320, 480x272
  // stops at 272.
  if (std::max(longSide / 2, shortSide) < 320 || !plat::files::PathExists(hiDpi)) return;
  const std::u16string target = DataDefaultPicture();
  // A picture the data folder already holds stays: it is the user's or an earlier copy.
  if (plat::files::PathExists(target)) return;
  plat::files::CreateDirectory(plat::folders::DataFolder());
  plat::files::CopyFile(hiDpi, target, true);
}

}  // namespace vis_suite
