/*
 * Shows a decoded block to the visualization callbacks, runs it through the effect chain when the
 * host supplies one, and writes the result to the output. Deliver in the header ties these steps
 * together, while the waiting loops there use Nap and PlayedOut from here. The frame count taken
 * from the block is replaced by the chain's answer, clamped to the room it had.
 */
#include "decoders/common/pcm_delivery.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/sync/waitable.h"
#include "platform/ui/message.h"
#include "pluginapi/window_messages.h"

namespace orv {

void PcmDelivery::Nap() { plat::sync::WaitForSingleObject(token_.StopEvent(), pollMs_); }

void PcmDelivery::PauseAfterWrite(std::int32_t nextBytes) {
  if (module_.output->canWrite() >= nextBytes) return;
  Nap();
}

// Without a writer there is nothing to wait for, so the stream counts as played out.
bool PcmDelivery::PlayedOut() {
  OutModule* w = module_.output;
  if (w) w->canWrite();
  return !w || !w->isPlaying();
}

void PcmDelivery::EndOfStream(std::uintptr_t reason) {
  plat::ui::PostMessage(module_.hwndParent, WMU_END_OF_STREAM, reason, 0);
}

bool PcmDelivery::MakeCopy(const PcmBlock& block, std::size_t bytes) {
  // Without memory for the copy the block goes out unprocessed; the decode thread goes on.
  try {
    copy_.assign(bytes, 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::memcpy(copy_.data(), block.data, static_cast<std::size_t>(block.bytes));
  return true;
}

void PcmDelivery::Show(const PcmBlock& block, std::int32_t positionMs) {
  DecModule& m = module_;
  if (m.visAddSamples) m.visAddSamples(block.data, block.bytes, block.channels, block.bits, positionMs);
  if (m.visReserved) m.visReserved(block.data, block.bytes, block.channels, block.bits, positionMs);
}

void PcmDelivery::ProcessAndWrite(const PcmBlock& block, EffectRoom room) {
  DecModule& m = module_;
  const std::int32_t frameBytes = block.FrameBytes();
  std::int32_t frames = block.bytes / frameBytes;
  const void* out = block.data;
  if (m.dspOutputSize && m.dspProcess) {
    const std::int32_t wanted = m.dspOutputSize(frames);
    // For a block of 576 frames under UpToTwiceInACopy, capacity is 576 and limit 1152: a wanted
    // 576 runs in place, 1000 runs in the copy and 1200 goes out unprocessed.
    const std::int32_t capacity = room.capacityFrames < 0 ? frames : room.capacityFrames;
    const std::int32_t limit = room.limitFrames < 0 ? 2 * frames : room.limitFrames;
    if (wanted > limit) {
      // The chain is skipped: it could not be trusted with that much room.
    } else if (wanted <= capacity) {
      frames = m.dspProcess(static_cast<std::int16_t*>(block.data), frames, block.channels, block.bits, block.rate);
      frames = std::clamp(frames, 0, capacity);
    } else if (MakeCopy(block, static_cast<std::size_t>(wanted) * static_cast<std::size_t>(frameBytes))) {
      frames =
          m.dspProcess(reinterpret_cast<std::int16_t*>(copy_.data()), frames, block.channels, block.bits, block.rate);
      frames = std::clamp(frames, 0, wanted);
      out = copy_.data();
    }
  }
  // Whole frames go out: 4610 bytes of 16-bit stereo count as 1152 frames, so 4608 bytes are
  // written.
  m.output->write(out, frames * frameBytes);
}

}  // namespace orv
