#pragma once
// Real windows that write down the file-change notifications they get, over a scratch folder. Each
// notice becomes a line such as "create /w/a.mp3", "rename /w/a.mp3 /w/b.mp3" or, for the player's own
// records, "own create /w/a.mp3"; paths lose the scratch folder's part.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "platform/shell/file_notify.h"
#include "platform/text/utf.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"
#include "support/test_dir.h"

class FileNotifyHarness : public ::testing::Test {
 public:
  using HWND = plat::ui::HWND;
  using Lines = std::vector<std::string>;
  // The registration calls under test.
  struct Calls {
    int32_t (*watch)(HWND, const plat::shell::SHCHANGENOTIFYENTRY*);
    int32_t (*unwatch)(HWND);
    void (*free)(plat::shell::FILECHANGENOTIFY*);
  };

  static std::string EventName(uint32_t event) {
    namespace sh = plat::shell;
    switch (event) {
      case sh::SHCNE_RENAMEITEM: return "rename";
      case sh::SHCNE_RENAMEFOLDER: return "renamedir";
      case sh::SHCNE_CREATE: return "create";
      case sh::SHCNE_DELETE: return "delete";
      case sh::SHCNE_MKDIR: return "mkdir";
      case sh::SHCNE_RMDIR: return "rmdir";
      case sh::SHCNE_UPDATEITEM: return "update";
      case sh::SHCNE_UPDATEDIR: return "updatedir";
      case sh::SHCNE_DRIVEADD: return "driveadd";
      case sh::SHCNE_DRIVEREMOVED: return "driveremoved";
      default: return "event" + std::to_string(event);
    }
  }

 protected:
  // Own records carry this flag; 0 when the calls under test post none.
  FileNotifyHarness(Calls calls, uint32_t ownFlag) : calls_(calls), ownFlag_(ownFlag) {}

  void SetUp() override {
    static const bool registered = [] {
      plat::ui::WNDCLASS wc;
      wc.lpfnWndProc = Proc;
      wc.lpszClassName = u"FileNotifyHarness";
      return plat::ui::RegisterClass(&wc) != 0;
    }();
    ASSERT_TRUE(registered);
    ASSERT_FALSE(dir_.path().empty());
    current_ = this;
  }

  void TearDown() override {
    for (HWND w : windows_) {
      calls_.unwatch(w);
      plat::ui::DestroyWindow(w);
    }
    Pump(std::chrono::milliseconds(0));
    for (auto* n : kept_) calls_.free(n);
    kept_.clear();
    EXPECT_EQ(plat::shell::LiveFileChangeRecords(), 0u);
    current_ = nullptr;
  }

  HWND NewWindow() {
    HWND w = Create();
    windows_.push_back(w);
    return w;
  }

  // A window whose thread has ended: every post to it fails.
  static HWND DeadWindow() {
    HWND dead = nullptr;
    std::thread([&] { dead = Create(); }).join();
    return dead;
  }

  std::string Path(const std::string& relative) const { return dir_.path() + relative; }
  std::u16string WidePath(const std::string& relative) const {
    return relative.empty() ? std::u16string() : plat::text::PathFromNative(Path(relative));
  }
  void Touch(const std::string& relative) const { std::ofstream(Path(relative)) << "x"; }

  // Registers `w` for a folder below the scratch folder ("" the scratch folder, "-" no folder).
  int32_t Watch(HWND w, const std::string& relative, bool recursive, uint32_t mask) const {
    const std::u16string folder = WidePath(relative.empty() ? "/" : relative);
    plat::shell::SHCHANGENOTIFYENTRY entry;
    entry.dwEventMask = mask;
    entry.pszWatchDir = relative == "-" ? nullptr : folder.c_str();
    entry.fRecursive = recursive ? 1 : 0;
    return calls_.watch(w, &entry);
  }

  static void Pump(std::chrono::milliseconds span) {
    const auto until = std::chrono::steady_clock::now() + span;
    for (;;) {
      plat::ui::MSG msg;
      while (plat::ui::PeekMessage(&msg, nullptr, 0, 0, plat::ui::PM_REMOVE)) plat::ui::DispatchMessage(&msg);
      if (std::chrono::steady_clock::now() >= until) return;
      plat::ui::MsgWaitForMultipleObjects({}, false, 10, plat::ui::QS_ALLINPUT);
    }
  }

  // Pumps until `w` heard `count` notices (or a generous bound passes); what it heard.
  Lines Await(HWND w, size_t count) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (heard_[w].size() < count && std::chrono::steady_clock::now() < until) Pump(std::chrono::milliseconds(10));
    return heard_[w];
  }

  // What `w` hears while `change` runs, once `expected` notices came and a quiet moment passed.
  Lines HeardDuring(HWND w, size_t expected, const std::function<void()>& change) {
    heard_[w].clear();
    change();
    Await(w, expected);
    Pump(std::chrono::milliseconds(60));
    return heard_[w];
  }

  // Two receivers kept one record: it stays, one reference less, until the second frees it.
  void ExpectSharedUntilTheSecondFree(size_t (*live)()) {
    ASSERT_EQ(kept_.size(), 2u);
    ASSERT_EQ(kept_[0], kept_[1]);
    EXPECT_EQ(kept_[0]->dwRefCount, 2u);
    const size_t before = live();
    calls_.free(kept_[0]);
    EXPECT_EQ(live(), before);
    EXPECT_EQ(kept_[1]->dwRefCount, 1u);
    calls_.free(kept_[1]);
    EXPECT_EQ(live(), before - 1);
    kept_.clear();
  }

  std::map<HWND, Lines> heard_;
  std::map<HWND, std::vector<plat::shell::FILECHANGENOTIFY>> copies_;  // the records as they arrived
  bool keepRecords_ = false;  // receivers keep their records in kept_ instead of freeing them
  std::vector<plat::shell::FILECHANGENOTIFY*> kept_;
  std::vector<HWND> windows_;
  TestDir dir_;

 private:
  static HWND Create() {
    return plat::ui::CreateWindowEx(0, u"FileNotifyHarness", u"", 0, 0, 0, 1, 1, nullptr, nullptr, nullptr, nullptr);
  }

  std::string Item(uintptr_t item) const {
    std::string path = plat::text::PathToNative(reinterpret_cast<const char16_t*>(item));
    return path.starts_with(dir_.path()) ? path.substr(dir_.path().size()) : path;
  }

  static plat::ui::LRESULT Proc(HWND w, plat::ui::UINT m, plat::ui::WPARAM wp, plat::ui::LPARAM lp) {
    if (m != plat::ui::WM_FILECHANGEINFO || current_ == nullptr) return plat::ui::DefWindowProc(w, m, wp, lp);
    FileNotifyHarness& self = *current_;
    auto* n = reinterpret_cast<plat::shell::FILECHANGENOTIFY*>(lp);
    EXPECT_EQ(wp, 0u);
    EXPECT_EQ(n->fci.cbSize, sizeof(plat::shell::FILECHANGEINFO));
    std::string line = (self.ownFlag_ != 0 && (n->fci.uFlags & self.ownFlag_) != 0) ? "own " : "";
    line += EventName(n->fci.wEventId) + " " + self.Item(n->fci.dwItem1);
    if (n->fci.dwItem2 != 0) line += " " + self.Item(n->fci.dwItem2);
    self.heard_[w].push_back(line);
    self.copies_[w].push_back(*n);
    if (self.keepRecords_)
      self.kept_.push_back(n);
    else
      self.calls_.free(n);
    return 0;
  }

  inline static FileNotifyHarness* current_ = nullptr;
  Calls calls_;
  uint32_t ownFlag_;
};
