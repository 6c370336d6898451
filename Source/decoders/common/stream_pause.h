#pragma once
// Pausing a stream: the writer holds its audio and the reader stops reading ahead (a network reader
// keeps its connection) until the stream goes on.
#include <cstdint>

#include "pluginapi/records.h"

namespace orv {

inline constexpr std::uint32_t kReaderPauseControl = 0x80000;

inline void PauseReader(DecModule& module, bool paused) {
  if (!module.reader || !module.reader->control) return;
  const std::uint32_t on = paused ? 1 : 0;
  module.reader->control(module.reader, kReaderPauseControl, &on, sizeof on, nullptr, 0);
}

// The writer first, then the reader, as every decoder's pause and unpause slot does.
inline void PauseWriterAndReader(DecModule& module, bool paused) {
  if (module.output) module.output->pause(paused ? 1 : 0);
  PauseReader(module, paused);
}

// A start asked to be paused is done before the decode thread runs: done once play has returned, the
// thread may already have written audio, and a short file may already have ended. True when it was asked.
inline bool StartPausedIfAsked(DecModule& module) {
  if (!(module.startFlags & DEC_START_PAUSED)) return false;
  module.startFlags &= ~ModuleWord{DEC_START_PAUSED};
  PauseWriterAndReader(module, true);
  return true;
}

}  // namespace orv
