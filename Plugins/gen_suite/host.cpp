/*
 * Forwards the suite's requests to the player through the function pointer held in a record. The
 * pointer is read anew on each call, so requests begin to work once the host has filled it in.
 */
#include "gen_suite/host.h"

namespace gen_suite {

std::int32_t HostCall(std::uint32_t id, void* in, std::uint32_t inSize, void* out, std::uint32_t outSize) {
  orv::HostCallFn call = Record(kBrowserRecord).hostCall;
  return call ? call(id, in, inSize, out, outSize) : orv::kHostMsgFailed;
}

std::int32_t HostCallOf(std::uint32_t record, std::uint32_t id, void* in, std::uint32_t inSize, void* out,
                        std::uint32_t outSize) {
  orv::HostCallFn call = Record(record).hostCall;
  return call ? call(id, in, inSize, out, outSize) : orv::kHostMsgFailed;
}

std::int32_t AddRequestHandler(orv::HostCallFn call, orv::HostHandlerFn handler) {
  // The handler's address travels as the input pointer itself, not as a pointer to it.
  return call(orv::HOSTMSG_ADD_HANDLER, reinterpret_cast<void*>(handler), orv::kHostMsgPointerSize, nullptr, 0);
}

std::int32_t RemoveRequestHandler(orv::HostCallFn call, orv::HostHandlerFn handler) {
  return call(orv::HOSTMSG_REMOVE_HANDLER, reinterpret_cast<void*>(handler), orv::kHostMsgPointerSize, nullptr, 0);
}

orv::MediaLibrary* GetLibrary() {
  // Starts as null, so a request that fails without writing an answer returns null.
  orv::MediaLibrary* library = nullptr;
  HostCall(orv::HOSTMSG_GET_LIBRARY, nullptr, 0, &library, orv::kHostMsgPointerSize);
  return library;
}

}  // namespace gen_suite
