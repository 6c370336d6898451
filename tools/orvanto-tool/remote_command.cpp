// orvanto-tool remote CODE [ARG] | remote --queue VALUE [KIND]: talks to the running player of the data
// folder as other programs do. A code (with its argument in the high 16 bits) is sent as a remote request
// and its answer printed; --queue writes one record to the player's message queue ("OrvantoMsgQ").
#include <cstdio>
#include <cstdlib>
#include <string>

#include "app/app_messages.h"
#include "app/button_actions.h"
#include "app/queue_thread.h"
#include "command.h"
#include "platform/ipc/msg_queue.h"
#include "platform/ui/message.h"
#include "platform/ui/window.h"

namespace {

namespace ui = plat::ui;

constexpr uint32_t kRemoteTimeoutMs = 5000;

bool ParseWord(const char* text, uint32_t* value) {
  char* end = nullptr;
  const long long v = std::strtoll(text, &end, 0);
  if (end == text || *end || v < -0x80000000LL || v > 0xFFFFFFFFLL) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

int RunRemote(std::span<char*> args) {
  constexpr const char* kUsage = "usage: remote CODE [ARG] | remote --queue VALUE [KIND]";
  if (args.empty() || args.size() > 3) return tool::Fail(kUsage);
  const ui::HWND player = ui::FindWindow(orv::kMainWindowClass, nullptr);
  if (!player) return tool::Fail("no player runs for this data folder");
  if (std::string(args[0]) == "--queue") {
    uint32_t value = 0, kind = 0;
    if (args.size() < 2 || !ParseWord(args[1], &value) || (args.size() == 3 && !ParseWord(args[2], &kind)))
      return tool::Fail(kUsage);
    plat::ipc::MsgQueue queue = plat::ipc::MsgQueue::Open(orv::kPlayerQueueName, false);
    if (!queue.valid()) return tool::Fail("the player's message queue is not open");
    const auto record = orv::EncodeQueueRecord({orv::kQueueCodeCommand, value, kind});
    if (queue.Write(record.data(), record.size(), kRemoteTimeoutMs) != 0)
      return tool::Fail("the player's message queue took nothing");
    return 0;
  }
  uint32_t code = 0, argument = 0;
  if (args.size() > 2 || !ParseWord(args[0], &code) || code > 0xFFFF ||
      (args.size() == 2 && (!ParseWord(args[1], &argument) || (argument > 0xFFFF && argument < 0xFFFF8000u))))
    return tool::Fail(kUsage);
  uintptr_t answer = 0;
  const ui::WPARAM wParam = code | (ui::WPARAM{argument & 0xFFFF} << 16);
  if (!ui::SendMessageTimeout(player, orv::WMU_BUTTON_ACTION, wParam, orv::kButtonRemote, ui::SMTO_ABORTIFHUNG,
                              kRemoteTimeoutMs, &answer))
    return tool::Fail("the player did not answer");
  std::printf("%ld\n", static_cast<long>(static_cast<intptr_t>(answer)));
  return 0;
}

const bool registered = tool::Register(
    {"remote", "CODE [ARG] | --queue VALUE [KIND]", "a remote request to the running player; prints its answer",
     RunRemote});

}  // namespace
