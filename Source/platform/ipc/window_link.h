#pragma once
// The window link: how windows of one player process are reached from another.
//
// Each process with a top-level window listens on a Unix socket named after its process id in a
// per-user folder ("orvanto-ui" in the user's runtime folder, see folders::PrivateRuntimeFolder). Peers connect,
// ask one thing and get one answer; both ends check the other runs as the same user. A listener thread
// reads every connection's request as its bytes come (each must arrive whole within a few seconds, and
// only a few may be coming at once), answers lookups itself and hands messages to the queue of the
// window's thread, so the window's procedure runs on its own thread; a send's answer goes back when the
// procedure returns. A client that sends slowly or not at all never holds another.
//
// Only messages whose parameters are values cross: WM_NULL, WM_CLOSE, the remote-control message
// (1428) with an event kind below 0x10000 in lParam, WM_COPYDATA, whose bytes are copied (send only),
// WM_SETTINGCHANGE without a section name (lParam 0), and registered messages (0xC000-0xFFFF) posted
// with both parameters below 0x10000 (no pointer is that small). Anything else fails with
// ERROR_NOT_SUPPORTED. Sockets of dead processes are removed when
// found. Frames above kMaxLinkFrame bytes are refused.
#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/ui/types.h"

namespace plat::ipc {

inline constexpr size_t kMaxLinkFrame = 16u << 20;
inline constexpr ui::UINT kRemoteControlMessage = ui::WM_USER + 404;

// Starts listening (once per process; later calls only report). Called when a top-level window is
// created. Stop joins the listener and removes the socket; it also runs at process exit.
bool StartWindowLink();
void StopWindowLink();
// The folder holding the sockets (created with mode 0700 when missing); empty when none is usable.
std::string WindowLinkFolder();
// The socket of a process's windows; the sockets carry the data folder's scope, so players with
// different data folders never find each other.
std::string WindowSocketPath(uint32_t pid);

// Whether a message may go to another process.
bool CrossesProcesses(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam, bool isSend);

// Used by plat::ui for handles of other processes; each sets the last error on failure.
ui::LRESULT RemoteSendMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
// False with ERROR_TIMEOUT when the answer does not come within `timeoutMs` (INFINITE: no limit).
bool RemoteSendMessageTimeout(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam,
                              uint32_t timeoutMs, ui::LRESULT* result);
// To the top-level windows of every other player process. A send waits at most `timeoutMs` for each
// process (its windows get the message at once); a post waits only for the hand-over.
void RemoteBroadcast(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam, bool isSend, uint32_t timeoutMs);
bool RemotePostMessage(ui::HWND window, ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam);
ui::HWND RemoteFindWindow(const std::u16string& className, const std::u16string* title);
bool RemoteIsWindow(ui::HWND window);
bool RemoteGetWindowLong(ui::HWND window, int index, ui::LONG_PTR* value);
// 0 with ERROR_TIMEOUT when the answer does not come within `timeoutMs` (INFINITE: the usual limit).
uint32_t RemoteGetWindowThread(ui::HWND window, uint32_t timeoutMs);
bool RemoteSetForegroundWindow(ui::HWND window);

}  // namespace plat::ipc
