#pragma once
// The message box: a question or a notice with OK, Yes/No or Yes/No/Cancel and an icon, modal with its own
// message loop, so the calling thread's other windows keep being served while it waits for an answer. It
// may be called from any thread, also while the program's window thread waits for that thread.
//
// Tests install a MessageBoxAnswerer (ScriptedAnswerer below): every box is then answered by it and no
// window appears. Headless (no SDL presenter) with no answerer and no declared input (ScopedInjectedInput)
// nobody could answer a box: it answers its default button at once and writes one line naming its caption
// and text to standard error.
#include <cstdint>
#include <deque>
#include <initializer_list>
#include <mutex>
#include <string>
#include <vector>

#include "platform/gdi/types.h"
#include "platform/ui/types.h"

namespace plat::controls {

// Buttons.
inline constexpr uint32_t MB_OK = 0x0;
inline constexpr uint32_t MB_OKCANCEL = 0x1;
inline constexpr uint32_t MB_YESNOCANCEL = 0x3;
inline constexpr uint32_t MB_YESNO = 0x4;
inline constexpr uint32_t MB_TYPEMASK = 0xF;
// Icons.
inline constexpr uint32_t MB_ICONHAND = 0x10;
inline constexpr uint32_t MB_ICONERROR = MB_ICONHAND;
inline constexpr uint32_t MB_ICONSTOP = MB_ICONHAND;
inline constexpr uint32_t MB_ICONQUESTION = 0x20;
inline constexpr uint32_t MB_ICONEXCLAMATION = 0x30;
inline constexpr uint32_t MB_ICONWARNING = MB_ICONEXCLAMATION;
inline constexpr uint32_t MB_ICONASTERISK = 0x40;
inline constexpr uint32_t MB_ICONINFORMATION = MB_ICONASTERISK;
inline constexpr uint32_t MB_ICONMASK = 0xF0;
// The button that Return presses at first.
inline constexpr uint32_t MB_DEFBUTTON1 = 0x000;
inline constexpr uint32_t MB_DEFBUTTON2 = 0x100;
inline constexpr uint32_t MB_DEFBUTTON3 = 0x200;
inline constexpr uint32_t MB_DEFMASK = 0xF00;
inline constexpr uint32_t MB_APPLMODAL = 0x0;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;

// Answers.
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// The box's window class: other programs find an open box by it.
inline constexpr char16_t kMessageBoxClass[] = u"OrvantoMessageBox";

// Shows the box and answers the button pressed: a tap on a button, Return for the focused one (left and
// right move the focus), Escape for Cancel (for OK when OK is the only button; nothing for Yes/No). An
// owner of the calling thread is disabled while the box is up. A WM_QUIT that arrives meanwhile is posted
// again and the box answers as Escape would, IDNO for Yes/No. 0 when the box cannot be made.
int MessageBox(ui::HWND owner, const char16_t* text, const char16_t* caption, uint32_t flags);

// While one lives, boxes shown headless wait for input injected with InjectKey/InjectStylus (a test or a
// script that drives them) instead of answering their default button at once.
class ScopedInjectedInput {
 public:
  ScopedInjectedInput();
  ~ScopedInjectedInput();
  ScopedInjectedInput(const ScopedInjectedInput&) = delete;
  ScopedInjectedInput& operator=(const ScopedInjectedInput&) = delete;
};

// What a message box was asked.
struct MessageBoxRequest {
  ui::HWND owner = nullptr;
  std::u16string text;
  std::u16string caption;
  uint32_t flags = 0;
};

class MessageBoxAnswerer {
 public:
  virtual ~MessageBoxAnswerer() = default;
  // Called on the thread that called MessageBox.
  virtual int Answer(const MessageBoxRequest& request) = 0;
};

// Installs `answerer` for the whole process (null: real boxes again); returns the previous one.
MessageBoxAnswerer* SetMessageBoxAnswerer(MessageBoxAnswerer* answerer);

// Answers with the queued answers in turn; when they run out, with the box's default button. Records
// every request. Installs itself for its lifetime. Safe from any thread.
class ScriptedAnswerer : public MessageBoxAnswerer {
 public:
  explicit ScriptedAnswerer(std::initializer_list<int> answers = {});
  ~ScriptedAnswerer() override;
  ScriptedAnswerer(const ScriptedAnswerer&) = delete;
  ScriptedAnswerer& operator=(const ScriptedAnswerer&) = delete;

  void Queue(int answer);
  std::vector<MessageBoxRequest> Asked() const;
  int Answer(const MessageBoxRequest& request) override;

 private:
  mutable std::mutex mutex_;
  std::deque<int> answers_;
  std::vector<MessageBoxRequest> asked_;
  MessageBoxAnswerer* previous_ = nullptr;
};

// Draws the box `request` asks for, `width` wide, with its top-left corner at `origin` of `dc`, as the
// window shows it; answers its size. For pictures of the controls.
ui::POINT DrawMessageBox(gdi::HDC dc, ui::POINT origin, int width, const MessageBoxRequest& request);

// The answer Return gives at first: the MB_DEFBUTTONn button of the flags' buttons.
int DefaultMessageBoxAnswer(uint32_t flags);

}  // namespace plat::controls
