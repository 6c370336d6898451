// Internal and device messages (0x80000002-0x80000008).
#include "core/host_dispatch.h"
#include "pluginapi/host_messages.h"

namespace orv {
namespace {

using namespace size_rule;

// Handlers still to come answer -1 (a null handler). The output query's four size forms are told apart
// by its handler.
constexpr HostMessageRow kRows[] = {
    {HOSTMSG_OUTPUT_QUERY, "HOSTMSG_OUTPUT_QUERY", HostLock::Core, Any(), Any(), -1, nullptr},
    {HOSTMSG_GET_DECODER_COPY, "HOSTMSG_GET_DECODER_COPY", HostLock::CoreAroundParts, NonNull(),
     Exactly(kHostMsgDecoderCopySize), -1, nullptr},
    {HOSTMSG_MOVE_LIBRARY, "HOSTMSG_MOVE_LIBRARY", HostLock::CoreAroundParts, Any(), Any(), -1, nullptr},
    {HOSTMSG_ADAPT_DIALOG, "HOSTMSG_ADAPT_DIALOG", HostLock::None, NonNull(), Any(), -1, nullptr},
    {HOSTMSG_CHECK_OUTPUT_DEVICE, "HOSTMSG_CHECK_OUTPUT_DEVICE", HostLock::CoreAroundParts, Any(), Any(), -1, nullptr},
    {HOSTMSG_ADD_DSP_MODULE, "HOSTMSG_ADD_DSP_MODULE", HostLock::Core, NonNull(), Any(), -1, nullptr},
};

}  // namespace

std::span<const HostMessageRow> InternalMessageRows() { return kRows; }

}  // namespace orv
