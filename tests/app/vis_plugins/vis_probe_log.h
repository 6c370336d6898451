#pragma once
// What the probe visualization libraries saw, read by the tests through the exported VisProbeLog.
#include <cstdint>

struct VisProbeLog {
  std::int32_t inits = 0;
  std::int32_t renders = 0;
  std::int32_t quits = 0;
  std::int32_t idleTicks = 0;
  std::int32_t lastRepaint = -1;
  std::uint32_t lastEvent = 0;
  std::int32_t events = 0;
  std::int32_t keyAnswer = 0;  // the answer EVT_KEY gets; above 0 consumes the message
  std::uint32_t lastKeyMessage = 0;
  bool initHadDc = false;
  bool initHadParent = false;
  std::uint32_t initRate = 0;  // the sample rate the last init was told
};

using VisProbeLogFn = VisProbeLog* (*)();
