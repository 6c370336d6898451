// Test general plug-in library for the Plugins page: two modules whose config and about calls are
// recorded (config shows a box, as a plug-in's settings would), and an update checker offered through the
// host that keeps the inventory it is given and answers a scripted result word.
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/controls/message_box.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"
#include "pluginapi/records.h"
#include "pluginapi/update_checker.h"

namespace {

using namespace orv;

// The result word a check writes; this value leaves the word untouched.
constexpr std::int64_t kUntouched = -1;

std::mutex g_mutex;
std::string g_log;
std::string g_snapshot;
std::u16string g_inventory;
std::u16string g_inventorySnapshot;
std::atomic<std::int64_t> g_result{UPDATE_CHECK_NOTHING_NEW};
std::atomic<bool> g_offer{true};
std::atomic<int> g_checkers{0};

// Lines also go to the file ORVANTO_OPTIONS_TEST_LOG names, for tests that run the player as a process.
void Note(const std::string& line) {
  std::lock_guard lock(g_mutex);
  g_log += line;
  g_log += '\n';
  if (const char* path = std::getenv("ORVANTO_OPTIONS_TEST_LOG")) {
    if (std::FILE* file = std::fopen(path, "a")) {
      std::fprintf(file, "%s\n", line.c_str());
      std::fclose(file);
    }
  }
}

bool SameIid(const void* a, const std::uint8_t (&b)[16]) { return a != nullptr && std::memcmp(a, b, sizeof b) == 0; }

class Checker final : public UpdateChecker {
 public:
  Checker() { ++g_checkers; }
  HRESULT QueryInterface(const void* iid16, void** out) override {
    if (out == nullptr) return E_POINTER;
    if (SameIid(iid16, kUnknownIid) || SameIid(iid16, kUpdateCheckerIid)) {
      *out = static_cast<UpdateChecker*>(this);
      AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  std::uint32_t AddRef() override { return ++refs_; }
  std::uint32_t Release() override {
    const std::uint32_t left = --refs_;
    if (left == 0) delete this;
    return left;
  }
  HRESULT Check(void* owner, std::uint32_t mode, const char16_t* inventory, std::uint32_t* result) override {
    Note("check:" + std::to_string(mode) + ":" + (owner != nullptr ? "owner" : "none") + ":" +
         std::to_string(result != nullptr ? *result : 99));
    {
      std::lock_guard lock(g_mutex);
      g_inventory = inventory != nullptr ? inventory : u"";
    }
    const std::int64_t scripted = g_result.load();
    if (result != nullptr && scripted != kUntouched) *result = static_cast<std::uint32_t>(scripted);
    return S_OK;
  }

 private:
  ~Checker() { --g_checkers; }
  std::atomic<std::uint32_t> refs_{0};
};

GenModule g_records[2];

// A checker only for the exact request: the checker's id in, one pointer-sized word out.
std::int32_t Handler(std::uint32_t code, void* in, std::uint32_t inSize, void* out, std::uint32_t* outSize) {
  if (code & HOSTREQ_PROBE) {
    code &= ~HOSTREQ_PROBE;
    return code == 0 || code == HOSTREQ_CREATE_OBJECT ? 0 : kHandlerNotHandled;
  }
  if (code != HOSTREQ_CREATE_OBJECT || !g_offer.load() || inSize != sizeof kUpdateCheckerIid ||
      !SameIid(in, kUpdateCheckerIid) || out == nullptr || outSize == nullptr || *outSize != sizeof(void*))
    return kHandlerNotHandled;
  auto* checker = new Checker;
  checker->AddRef();
  const HRESULT hr = checker->QueryInterface(in, static_cast<void**>(out));
  checker->Release();
  return hr;
}

std::int32_t Send(std::uint32_t id, void* in, std::uint32_t inSize) {
  return g_records[0].hostCall != nullptr ? g_records[0].hostCall(id, in, inSize, nullptr, 0) : -999;
}

std::int32_t Init() {
  Send(HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(&Handler), kHostMsgPointerSize);
  return 0;
}
void Quit() { Send(HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(&Handler), kHostMsgPointerSize); }
std::int32_t InitSecond() { return 0; }
void QuitSecond() {}

template <int N>
void Config(HWND owner) {
  Note("config:" + std::to_string(N));
  const std::u16string text = u"Options test module " + std::u16string(1, static_cast<char16_t>(u'0' + N)) +
                              u" settings";
  plat::controls::MessageBox(owner, text.c_str(), u"Options Test", plat::controls::MB_OK);
}
template <int N>
void About(HWND owner) {
  Note(std::string("about:") + std::to_string(N) + (owner != nullptr ? ":owner" : ":none"));
}

}  // namespace

extern "C" __attribute__((visibility("default"))) GenModule* OrvantoGetGenModule(void*, int index) {
  if (index < 0 || index > 1) return nullptr;
  if (index == 0) {
    g_records[0].version = 2;
    g_records[0].description = u"Options Tools";
    g_records[0].config = Config<0>;
    g_records[0].about = About<0>;
    g_records[0].init = Init;
    g_records[0].quit = Quit;
  } else {
    g_records[1].version = 1;
    g_records[1].description = u"Options Extras";
    g_records[1].config = Config<1>;
    g_records[1].about = About<1>;
    g_records[1].init = InitSecond;
    g_records[1].quit = QuitSecond;
  }
  return &g_records[index];
}

// What the modules and the checker saw so far, one line each.
extern "C" __attribute__((visibility("default"))) const char* OptionsTestLog() {
  std::lock_guard lock(g_mutex);
  g_snapshot = g_log;
  return g_snapshot.c_str();
}

// The inventory the last check was given.
extern "C" __attribute__((visibility("default"))) const char16_t* OptionsTestInventory() {
  std::lock_guard lock(g_mutex);
  g_inventorySnapshot = g_inventory;
  return g_inventorySnapshot.c_str();
}

// The result word the next checks write (-1: none), and whether a checker is offered at all.
extern "C" __attribute__((visibility("default"))) void OptionsTestScript(std::int64_t result, int offer) {
  g_result.store(result);
  g_offer.store(offer != 0);
}

// The checkers alive.
extern "C" __attribute__((visibility("default"))) int OptionsTestCheckers() { return g_checkers.load(); }
