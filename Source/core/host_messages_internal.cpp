// Internal and device messages (0x80000002-0x80000009).
#include <cstring>
#include <string>

#include "core/host_dispatch.h"
#include "core/host_message_buffers.h"
#include "core/output/output_writers.h"
#include "core/output/wave_out_writer.h"
#include "core/player_core.h"
#include "foundation/dialog_adapt.h"
#include "pluginapi/host_messages.h"
#include "pluginapi/host_requests.h"

namespace orv {
namespace {

using namespace size_rule;
constexpr std::uint32_t kWord = kHostMsgWordSize;
// The wave format record of the output query's second form.
constexpr std::uint32_t kWaveFormatSize = 18;

// The waveOut writer's four forms: (a) a word in and out, the out word a copy of the in word given to the
// handlers and returned when one answered; (b) a wave format record passed on as it is; (c) a word in;
// (d) a word out. Any other pair of sizes: -1.
std::int32_t OutputQuery(PlayerCore& core, const HostMessage& m) {
  const bool inWord = m.in && m.inSize == kWord, outWord = m.out && m.outSize == kWord;
  if (inWord && outWord) {
    std::uint32_t copy = 0;
    std::memcpy(&copy, m.in, kWord);
    if (core.modules().DispatchRequest(HOSTREQ_OUTPUT_QUERY, m.in, kWord, &copy, kWord) >= 0)
      std::memcpy(m.out, &copy, kWord);
    return 0;
  }
  const bool format = m.in && m.out && m.inSize == kWaveFormatSize && m.outSize == kWaveFormatSize;
  const bool inOnly = inWord && Absent(m.out, m.outSize);
  const bool outOnly = outWord && Absent(m.in, m.inSize);
  if (!format && !inOnly && !outOnly) return -1;
  core.modules().DispatchRequest(HOSTREQ_OUTPUT_QUERY, m.in, m.inSize, m.out, m.outSize);
  return 0;
}

// The chosen decoder's record with the host words filled, reading nothing and writing into the null
// writer: a plug-in's private copy. coreLock is held around the choice only.
std::int32_t GetDecoderCopy(PlayerCore& core, const HostMessage& m) {
  const std::u16string path = InText(m);
  DecModule* decoder = nullptr;
  ReaderRecord* reader = nullptr;
  OutModule* writer = nullptr;
  {
    plat::sync::CriticalSectionLock lock(core.CoreLock());
    core.PrepareDecoder(path.c_str(), &decoder, &reader, &writer);
  }
  if (!decoder || !reader) return -1;
  DecModule copy = *decoder;
  copy.reader = nullptr;
  copy.output = NullWriterRecord();
  std::memcpy(m.out, &copy, sizeof copy);
  return -1;
}

// The old folder given as input is not needed: the settings name the new place. The move holds the
// library, not coreLock, while it copies.
std::int32_t MoveLibrary(PlayerCore& core, const HostMessage&) { return core.MoveLibrary(); }

// The in pointer is the dialog window itself; a handle that is no window finds no controls to adapt.
std::int32_t AdaptDialog(PlayerCore&, const HostMessage& m) {
  AdaptDialogControls(static_cast<plat::ui::HWND>(m.in), 0, nullptr, 0);
  return -1;
}

// A writer that cannot reopen stops playback; the stop joins the decoder thread, so it runs without
// coreLock (that thread may be waiting for it to send the output query).
std::int32_t CheckOutputDevice(PlayerCore& core, const HostMessage&) {
  if (!core.IsPlaying()) return 0;
  if (!TheWaveOutWriter().Reopen()) core.Stop(1);
  return 0;
}

// The record itself is the in argument; a stated size shorter than the record is refused.
std::int32_t AddDspModule(PlayerCore& core, const HostMessage& m) {
  if (m.inSize != 0 && m.inSize < sizeof(DspModule)) return -1;
  auto* module = static_cast<DspModule*>(m.in);
  if (DspVersion(*module) != DSP_MODULE_VERSION || !(DspFlags(*module) & DSP_FLAG_HOST_EVENTS) ||
      !module->eventCallback)
    return -1;
  DspChain* chain = core.GetDspChain();
  if (!chain) return -1;
  module->hostCall = &HostCall;
  chain->AddExtraDsp(module);
  return -1;
}

std::int32_t RegisterQueryCancel(PlayerCore& core, const HostMessage& m) {
  CoreLibrary* library = core.Library();
  const std::int32_t handle = library ? library->RegisterQueryCancel(reinterpret_cast<QueryCancelFn>(m.in)) : 0;
  std::memcpy(m.out, &handle, kWord);
  return handle ? 0 : -1;
}

// The output query's four size forms are told apart by its handler.
constexpr HostMessageRow kRows[] = {
    {HOSTMSG_OUTPUT_QUERY, "HOSTMSG_OUTPUT_QUERY", HostLock::Core, Any(), Any(), -1, OutputQuery},
    {HOSTMSG_GET_DECODER_COPY, "HOSTMSG_GET_DECODER_COPY", HostLock::CoreAroundParts, NonNull(),
     Exactly(kHostMsgDecoderCopySize), -1, GetDecoderCopy},
    {HOSTMSG_MOVE_LIBRARY, "HOSTMSG_MOVE_LIBRARY", HostLock::CoreAroundParts, Any(), Any(), -1, MoveLibrary},
    {HOSTMSG_ADAPT_DIALOG, "HOSTMSG_ADAPT_DIALOG", HostLock::None, NonNull(), Any(), -1, AdaptDialog},
    {HOSTMSG_CHECK_OUTPUT_DEVICE, "HOSTMSG_CHECK_OUTPUT_DEVICE", HostLock::CoreAroundParts, Any(), Any(), -1,
     CheckOutputDevice},
    {HOSTMSG_ADD_DSP_MODULE, "HOSTMSG_ADD_DSP_MODULE", HostLock::Core, NonNull(), Any(), -1, AddDspModule},
    {HOSTMSG_REGISTER_QUERY_CANCEL, "HOSTMSG_REGISTER_QUERY_CANCEL", HostLock::None, Exactly(kHostMsgPointerSize),
     Exactly(kWord), -1, RegisterQueryCancel},
};

}  // namespace

std::span<const HostMessageRow> InternalMessageRows() { return kRows; }

}  // namespace orv
