/*
 * Puts a window, the player core and the button table together for one test and takes them apart
 * again in ButtonWindow's destructor. Send and Remote call straight into the window procedure
 * through SendMessage, while Key injects input and pumps the queue so that it gets there. The
 * procedure is a free function, so it shares the key log and the skin with the class through two
 * globals; with the core and the hold state also global, only one instance may live at a time.
 */
#pragma once
// A plain main window of class "Orvanto" over the real core (GetPlayerCore), its own data folder and the
// null audio device: its procedure hands button actions, hold timers and keys to the button code as the
// player's main window does, and records the keys that reach it.
#include <cstdint>
#include <string>
#include <vector>

#include "app/address_open.h"
#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/button_keys.h"
#include "app/copy_data.h"
#include "core/message_pump.h"
#include "core/player_core.h"
#include "foundation/settings.h"
#include "platform/text/bstr.h"
#include "platform/ui/message.h"
#include "platform/ui/paint.h"
#include "platform/ui/window.h"
#include "skin/skin.h"
#include "skin/skin_packages.h"
#include "skin/skin_view.h"
#include "support/env_guard.h"
#include "support/test_dir.h"

namespace orv::testing {

inline std::vector<std::string> g_windowKeys;
// Borrowed from ButtonWindow::skin; null until ShowBuiltInSkin has loaded the skin, and cleared
// before the skin is released so that no later message reaches a dead object.
inline Skin* g_windowSkin = nullptr;

inline plat::ui::LRESULT ButtonWindowProc(plat::ui::HWND window, plat::ui::UINT message, plat::ui::WPARAM wParam,
                                          plat::ui::LPARAM lParam) {
  namespace ui = plat::ui;
  switch (message) {
    case WMU_BUTTON_ACTION: return HandleButtonActionMessage(window, wParam, lParam);
    // The sender passes ownership of the string in lParam, so it is freed here although the title
    // is not used.
    case WMU_TITLE_CHANGED: plat::text::SysFreeString(reinterpret_cast<plat::text::Bstr>(lParam)); return 0;
    case WMU_OPEN: OpenText(window, wParam, reinterpret_cast<const char16_t*>(lParam)); return 0;
    case WMU_END_OF_STREAM:
      if (PlayerCore* core = PeekPlayerCore()) core->OnEndOfStream(static_cast<uint32_t>(wParam));
      return 0;
    case ui::WM_TIMER:
      // Other timers end here too: they are answered with 0 and do not reach the skin below.
      if (IsButtonHoldTimer(wParam)) OnButtonHoldTimer(window, wParam);
      return 0;
    case ui::WM_KEYDOWN:
    case ui::WM_KEYUP:
    case ui::WM_HOTKEY:
      // The button code gets the first claim; a key it declines is logged, so 65 going down
      // becomes "down 65".
      if (HandleButtonKeyMessage(window, message, wParam, lParam)) return 0;
      g_windowKeys.push_back((message == ui::WM_KEYDOWN ? "down " : message == ui::WM_KEYUP ? "up " : "hot ") +
                             std::to_string(wParam));
      return 0;
    default:
      if (g_windowSkin && g_windowSkin->HandleWindowMessage(window, message, wParam, lParam, true)) return 0;
      return ui::DefWindowProc(window, message, wParam, lParam);
  }
}

class ButtonWindow {
 public:
  // `link` answers the core's dialogs in place of the stand-in.
  explicit ButtonWindow(MainWindowLink* link = nullptr) {
    env.Set("ORVANTO_HOME", home.path());
    env.Set("ORVANTO_AUDIO", "null");
    InstallHardwareButtonTable();
    plat::ui::WNDCLASS wc;
    wc.lpfnWndProc = &ButtonWindowProc;
    wc.lpszClassName = u"Orvanto";
    plat::ui::RegisterClass(&wc);
    window = plat::ui::CreateWindowEx(0, u"Orvanto", u"Orvanto", plat::ui::WS_VISIBLE, 0, 0, 240, 320, nullptr,
                                      nullptr, nullptr, nullptr);
    plat::ui::SetActiveWindow(window);
    SetProgramHandles(nullptr, window);
    environment.factory = factory.get();
    environment.mainWindow = link;
    environment.startElsewhere = [w = window](const std::u16string& path, uint32_t startPaused) {
      return StartAddressElsewhere(w, path, startPaused);
    };
    // The core gets the address of a member, so this precedes GetPlayerCore, and the destructor
    // resets it only after the core is forgotten.
    SetPlayerCoreEnvironment(&environment);
    core = GetPlayerCore();
    core->Start();
    // The test starts with an empty log and no held button, whatever came before it in these
    // globals.
    g_windowKeys.clear();
    GetButtonHoldState() = {};
  }
  ~ButtonWindow() {
    SetButtonDeviceLink(nullptr);
    if (skin) {
      // Core first, then the window procedure's pointer, then the owner: the fixture lets go of
      // the skin only once neither can reach it.
      core->SetSkin(nullptr);
      g_windowSkin = nullptr;
      skin.reset();
    }
    if (IsButtonLocked()) SetButtonLock(false);
    if (Settings* s = PeekSettings()) s->RegisterAllButtons(false);
    FreeButtonTable();
    CancelAddressWait();
    core->Stop(0);
    core->Shutdown();
    ForgetPlayerCore();
    SetPlayerCoreEnvironment(nullptr);
    SetProgramHandles(nullptr, nullptr);
    plat::ui::DestroyWindow(window);
    plat::ui::UnregisterClass(u"Orvanto", nullptr);
    // Drains what is still queued, so the next test does not receive this one's messages.
    Pump();
  }
  ButtonWindow(const ButtonWindow&) = delete;
  ButtonWindow& operator=(const ButtonWindow&) = delete;

  // The built-in skin in the window, which then takes button actions (its state word set) as the
  // player's window does once its skin is applied.
  bool ShowBuiltInSkin() {
    std::u16string path;
    skin = std::make_shared<Skin>(window, nullptr);
    if (!WriteBuiltInSkinPackage(&path) || !skin->LoadFile(path)) return false;
    FitSkinToWindow(*skin, window);
    g_windowSkin = skin.get();
    core->SetSkin(skin);
    core->SendPlayerEvent(0, 0);
    plat::ui::SetWindowLongPtr(window, plat::ui::GWL_USERDATA, 1);
    plat::ui::InvalidateRect(window, nullptr, true);
    plat::ui::UpdateWindow(window);
    return true;
  }

  static void Pump() {
    plat::ui::MSG msg;
    while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
  }
  intptr_t Send(uint32_t wParam, plat::ui::LPARAM kind) {
    return plat::ui::SendMessage(window, WMU_BUTTON_ACTION, wParam, kind);
  }
  // The low 16 bits carry the code and the rest the argument: code 5 with arg 2 sends 0x20005, so
  // code must stay below 0x10000.
  intptr_t Remote(uint32_t code, uint32_t arg = 0) { return Send(code | arg << 16, kButtonRemote); }
  void Key(uint32_t vk, bool down) {
    plat::ui::InjectKey(vk, down);
    Pump();
    Pump();
  }

  TestDir home;
  EnvGuard env;
  // The skin view as the program has it.
  std::unique_ptr<CoreFactory> factory = WithSkinView(MakeStandInCoreFactory());
  CoreEnvironment environment;
  plat::ui::HWND window = nullptr;
  PlayerCore* core = nullptr;
  std::shared_ptr<Skin> skin;
};

}  // namespace orv::testing
