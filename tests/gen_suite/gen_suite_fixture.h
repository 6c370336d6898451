#pragma once
// A private registry store and a stand-in player: the hostCall word of the browser's record answers the
// plug-in key, the library and a few counters, and records every message id it was asked.
#include <cstdint>
#include <cstring>
#include <mutex>
#include <optional>
#include <vector>

#include "controls/list/uber_list.h"
#include "gen_suite/host.h"
#include "metadata/media_item.h"
#include "platform/controls/controls.h"
#include "platform/controls/list_view.h"
#include "platform/gdi/gdi.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/registry_fixture.h"

namespace gen_suite::testing {

// The browser's art worker calls the host from its own thread while the test thread does.
inline std::mutex g_askedLock;

struct FakeHost {
  void Record(std::uint32_t id) {
    std::lock_guard lock(g_askedLock);
    asked.push_back(id);
  }
  std::vector<std::uint32_t> Asked() {
    std::lock_guard lock(g_askedLock);
    return asked;
  }
  void ClearAsked() {
    std::lock_guard lock(g_askedLock);
    asked.clear();
  }
  bool pluginKey = true;
  orv::MediaLibrary* library = nullptr;
  std::uint32_t imagesServed = 0, videosServed = 0;

 private:
  std::vector<std::uint32_t> asked;
};
// One host for the whole program, whichever test file asks first.
inline FakeHost& Host() {
  static FakeHost host;
  return host;
}

// HOSTMSG_GET_PLUGIN_KEY as the player answers it for gen_suite.so (or with no key); false for another call.
inline bool AnswerPluginKey(std::uint32_t id, void* out, std::uint32_t outSize, bool give = true) {
  namespace reg = plat::registry;
  if (id != orv::HOSTMSG_GET_PLUGIN_KEY || !out || outSize != sizeof(void*)) return false;
  reg::HKEY key{};
  if (give) reg::RegCreateKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key);
  void* word = reinterpret_cast<void*>(static_cast<std::uintptr_t>(key));
  std::memcpy(out, &word, sizeof word);
  return true;
}

inline std::int32_t FakeHostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  Host().Record(id);
  if (AnswerPluginKey(id, out, outSize, Host().pluginKey)) return 0;
  if (id == orv::HOSTMSG_GET_LIBRARY && out) {
    if (Host().library) Host().library->AddRef();
    std::memcpy(out, &Host().library, sizeof(void*));
    return Host().library ? 0 : orv::E_NOINTERFACE;
  }
  if (id == orv::HOSTMSG_FIND_SERVICE && in && inSize == 16 && out && outSize == 4) {
    plat::text::Guid guid;
    std::memcpy(&guid, in, 16);
    const std::uint32_t answer = guid == orv::kMediaTypeImageGuid ? Host().imagesServed
                                 : guid == orv::kMediaTypeVideoGuid ? Host().videosServed
                                                                     : 0;
    std::memcpy(out, &answer, 4);
    return 0;
  }
  // A query item is a plain item; no library answers it here.
  if ((id == orv::HOSTMSG_CREATE_ITEM || id == orv::HOSTMSG_LIBRARY_NEW_QUERY) && out && outSize == sizeof(void*)) {
    orv::MediaItem* item = orv::CreateMemoryMediaItem();
    std::memcpy(out, &item, sizeof item);
    return 0;
  }
  return orv::kHostMsgFailed;
}

// A real list control of the suite's build, `columns` columns of 200 pixels, on a hidden 240x320 parent that
// the caller destroys.
inline plat::ui::HWND MakeSuiteList(plat::ui::HWND* parent, int columns = 1) {
  namespace ui = plat::ui;
  plat::gdi::ConfigureScreen(240, 320, 16);
  plat::controls::InitCommonControls();
  *parent = ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_POPUP, 0, 0, 240, 320, nullptr, nullptr, nullptr, nullptr);
  ui::HWND list = orv::CreateUberList(
      ui::CreateWindowEx(0, u"STATIC", u"", ui::WS_CHILD, 0, 0, 240, 320, *parent, nullptr, nullptr, nullptr), 0);
  for (int i = 0; i < columns; ++i) {
    plat::controls::LVCOLUMN column;
    column.mask = plat::controls::LVCF_WIDTH;
    column.cx = 200;
    ui::SendMessage(list, plat::controls::LVM_INSERTCOLUMN, i, reinterpret_cast<ui::LPARAM>(&column));
  }
  return list;
}

class GenSuiteTest : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    Host() = FakeHost{};
    Record(kBrowserRecord).hostCall = FakeHostCall;
  }
  void TearDown() override {
    Record(kBrowserRecord).hostCall = nullptr;
    RegistryTest::TearDown();
  }

  // The value as stored, or nullopt when missing.
  static std::optional<std::uint32_t> StoredDword(const char16_t* name) {
    namespace reg = plat::registry;
    reg::HKEY key{};
    if (reg::RegOpenKeyEx(reg::HKEY_CURRENT_USER, u"Software\\Quillora\\Orvanto\\Plugins\\gen_suite", &key) != 0)
      return std::nullopt;
    std::uint32_t value = 0;
    reg::DWORD size = 4;
    const bool ok = reg::RegQueryValueEx(key, name, nullptr, &value, &size) == 0;
    reg::RegCloseKey(key);
    return ok ? std::optional(value) : std::nullopt;
  }
};

}  // namespace gen_suite::testing
