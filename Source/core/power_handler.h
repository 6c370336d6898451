#pragma once
// The core's own request handler: it watches play, pause, resume, idle and stop to keep the audio
// device powered (and the system in unattended mode) while audio plays, publishes two flags for the
// message-queue thread, and makes the folder-browser service for plug-ins. It answers every watched
// request with kHandlerNotHandled, so it never takes one over.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "platform/ui/types.h"
#include "pluginapi/records.h"

namespace orv {

inline constexpr char16_t kAudioPowerDevice[] = u"WAV1:";

struct PowerHandlerContext {
  // The buttonFlags setting (bit 0x2: keep the audio device powered while playing).
  std::function<int32_t()> buttonFlags;
  std::function<void()> startStatusTimer;
  // The folder dialog: the chosen folder, nothing when cancelled.
  std::function<std::optional<std::u16string>(plat::ui::HWND owner, const std::u16string& title)> browseFolder;
};

inline constexpr int32_t kButtonFlagKeepAudioPowered = 0x2;

// Installed by the core at start, removed (empty) at shutdown.
void SetPowerHandlerContext(PowerHandlerContext context);

int32_t PlaybackPowerHandler(uint32_t code, void* in, uint32_t inSize, void* out, uint32_t* outSize);

// Read without a lock by the message-queue thread.
uint32_t AudioActiveFlag();
uint32_t PlaybackIdleFlag();
// Lets go of the power requirement and unattended mode now (shutdown); audio counts as inactive.
void ReleasePlaybackPower();

}  // namespace orv
