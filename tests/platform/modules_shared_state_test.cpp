// A plug-in loaded by the program reaches the platform as the program does: one window system, one
// registry store and one per-thread error state per process, whoever calls.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "platform/base/errors.h"
#include "platform/modules/modules.h"
#include "platform/text/utf.h"
#include "platform/ui/ui.h"
#include "support/registry_fixture.h"
#include "test_paths.h"

namespace platform_modules_shared_state_test {

namespace {

using namespace plat::modules;

constexpr plat::ui::UINT kPing = plat::ui::WM_USER + 7;

plat::ui::LRESULT ProbeTargetProc(plat::ui::HWND w, plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM lp) {
  if (m == kPing) return 4242;
  return plat::ui::DefWindowProc(w, m, wp, lp);
}

class ModulesSharedState : public regtest::RegistryTest {
 protected:
  void SetUp() override {
    RegistryTest::SetUp();
    probe_ = LoadLibrary(plat::text::Utf8ToUtf16(std::string(ORVANTO_PLATFORM_TEST_PLUGINS) + "/platform_probe.so"));
    ASSERT_NE(probe_, nullptr) << LastErrorText();
  }
  void TearDown() override {
    if (probe_ != nullptr) FreeLibrary(probe_);
    RegistryTest::TearDown();
  }
  template <typename F>
  F* Probe(const char* name) {
    auto* f = reinterpret_cast<F*>(GetProcAddress(probe_, name));
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  Module probe_ = nullptr;
};

TEST_F(ModulesSharedState, PlugInSeesTheProgramsRegistryWindowsAndErrorState) {
  // The store this program opened, not the data folder's default one.
  regtest::HKEY key{};
  ASSERT_EQ(regtest::RegCreateKeyEx(regtest::HKEY_CURRENT_USER, u"Software\\ProbeTest", &key), regtest::ERROR_SUCCESS);
  const regtest::DWORD value = 1234567;
  ASSERT_EQ(regtest::RegSetValueEx(key, u"Answer", regtest::REG_DWORD, &value, sizeof value), regtest::ERROR_SUCCESS);
  regtest::RegCloseKey(key);
  auto* readDword = Probe<std::uint32_t(const char16_t*, const char16_t*)>("ProbeReadDword");
  ASSERT_NE(readDword, nullptr);
  EXPECT_EQ(readDword(u"Software\\ProbeTest", u"Answer"), value);

  // A window of this program, found and sent to from the plug-in.
  plat::ui::WNDCLASS wc;
  wc.lpfnWndProc = ProbeTargetProc;
  wc.lpszClassName = u"ProbeTarget";
  ASSERT_NE(plat::ui::RegisterClass(&wc), 0);
  plat::ui::HWND window =
      plat::ui::CreateWindowEx(0, u"ProbeTarget", u"", 0, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  ASSERT_NE(window, nullptr);
  auto* send = Probe<plat::ui::LRESULT(const char16_t*, plat::ui::UINT)>("ProbeSendToWindow");
  ASSERT_NE(send, nullptr);
  EXPECT_EQ(send(u"ProbeTarget", kPing), 4242);
  plat::ui::DestroyWindow(window);

  // The calling thread's last error, set on this side.
  auto* lastError = Probe<std::uint32_t()>("ProbeLastError");
  ASSERT_NE(lastError, nullptr);
  plat::SetLastError(31337);
  EXPECT_EQ(lastError(), 31337u);
}

}  // namespace

}  // namespace platform_modules_shared_state_test
