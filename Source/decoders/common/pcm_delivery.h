#pragma once
// How a decode thread hands its PCM to the player: it waits for room in the output writer, shows the
// samples to the visualization, lets the effect chain process them within the room it may have, and
// writes what the chain gives back; at the end of the stream it waits for the writer to play out.
//
// The decoders differ only where their formats do: how often a thread looks at a full writer, what
// ends such a wait (a stop, or also a seek), where in the delivery the decode position moves on, and
// where an effect chain that lengthens the audio finds room (spare space after the block in the
// decoder's own buffer, or a copy of a block the decoder cannot grow).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/sync/thread.h"
#include "pluginapi/records.h"

namespace orv {

// One block of interleaved PCM as a decoder produced it.
struct PcmBlock {
  void* data = nullptr;
  std::int32_t bytes = 0;
  std::int32_t channels = 0;
  std::int32_t bits = 0;
  std::int32_t rate = 0;
  std::int32_t FrameBytes() const { return channels * bits / 8; }
};

// Where the effect chain may write more frames than the block holds. The chain says how many frames it
// may give back (its output size); beyond `limitFrames` it is skipped and the block goes out unprocessed.
struct EffectRoom {
  // The block starts a buffer of `capacityFrames`: the chain works in place and may fill the buffer.
  static EffectRoom InBuffer(std::int32_t capacityFrames, std::int32_t limitFrames) {
    return EffectRoom{capacityFrames, limitFrames};
  }
  // The buffer holds just the block: a chain that asks for up to twice its frames works on a copy of
  // that size, one that asks for more is skipped.
  static EffectRoom UpToTwiceInACopy() { return EffectRoom{-1, -1}; }

  std::int32_t capacityFrames;  // -1: the block's own frames
  std::int32_t limitFrames;     // -1: twice the block's frames
};

class PcmDelivery {
 public:
  // `pollMs` is the step in which the thread looks at a full writer or one that still plays.
  PcmDelivery(DecModule& module, plat::sync::StopToken token, std::uint32_t pollMs)
      : module_(module),
        token_(token),
        pollMs_(pollMs) {}

  // Waits until the writer can take `bytes`. False once `interrupted()` is true; it is asked before
  // every look at the writer.
  template <class Interrupted>
  bool WaitForRoom(std::int32_t bytes, Interrupted interrupted) {
    while (!interrupted()) {
      if (module_.output->canWrite() >= bytes) return true;
      Nap();
    }
    return false;
  }

  // Shows the block to the visualization at `positionMs`, then runs `shown()` (where a decoder moves
  // its position on after the visualization has it), the effect chain within `room`, and the writer.
  template <class Shown>
  void Deliver(const PcmBlock& block, std::int32_t positionMs, EffectRoom room, Shown shown) {
    Show(block, positionMs);
    shown();
    ProcessAndWrite(block, room);
  }
  void Deliver(const PcmBlock& block, std::int32_t positionMs, EffectRoom room) {
    Deliver(block, positionMs, room, [] {});
  }

  // The pause after a write, skipped when the writer already has room for another `nextBytes`.
  void PauseAfterWrite(std::int32_t nextBytes);

  // True once the writer has played out all it holds (asking lets it advance).
  bool PlayedOut();
  // Tells the main window that the stream ended; `reason` 0 is a normal end, 1 an error.
  void EndOfStream(std::uintptr_t reason);
  // Waits for the writer to play out, then tells the main window and answers true; false, having told
  // nothing, when `stopped()` first.
  template <class Stopped>
  bool DrainThenEnd(std::uintptr_t reason, Stopped stopped) {
    while (!stopped()) {
      if (PlayedOut()) {
        EndOfStream(reason);
        return true;
      }
      Nap();
    }
    return false;
  }

  // One poll step; a stop request on the thread ends it at once.
  void Nap();

 private:
  void Show(const PcmBlock& block, std::int32_t positionMs);
  void ProcessAndWrite(const PcmBlock& block, EffectRoom room);
  // The block at the start of a zeroed copy of `bytes`; false without memory for it.
  bool MakeCopy(const PcmBlock& block, std::size_t bytes);

  DecModule& module_;
  plat::sync::StopToken token_;
  std::uint32_t pollMs_;
  std::vector<std::uint8_t> copy_;  // room for a chain that lengthens a block the decoder cannot grow
};

}  // namespace orv
