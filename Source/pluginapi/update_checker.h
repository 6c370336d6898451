#pragma once
// The update checker an updater plug-in offers: HOSTMSG_CREATE_OBJECT with its interface id (in: the 16
// bytes; out: one pointer-sized word) answers a reference-counted object with these operations, in this
// slot order. The Plugins page hands it the update inventory and shows the outcome.
#include <cstdint>

#include "pluginapi/results.h"
#include "pluginapi/unknown.h"

namespace orv {

// {9B353939-AFD2-4C78-839F-155BC6CFB90D} as it lies in memory (16 bytes: the first three fields little-endian).
inline constexpr std::uint8_t kUpdateCheckerIid[16] = {0x39, 0x39, 0x35, 0x9B, 0xD2, 0xAF, 0x78, 0x4C,
                                                       0x83, 0x9F, 0x15, 0x5B, 0xC6, 0xCF, 0xB9, 0x0D};

// The request version the Plugins page asks with.
inline constexpr std::uint32_t kUpdateCheckMode = 2;

// The outcome word of a check.
enum UpdateCheckResult : std::uint32_t {
  UPDATE_CHECK_ERROR = 0,
  UPDATE_CHECK_NOTHING_NEW = 1,
  UPDATE_CHECK_INSTALLED = 2,
  UPDATE_CHECK_INSTALLED_RESTART = 3,
  UPDATE_CHECK_PLAYER_UPDATE = 4,
};

class UpdateChecker {
 public:
  // 0 for IUnknown and the checker's id (adds a reference); E_NOINTERFACE with *out null otherwise.
  virtual HRESULT QueryInterface(const void* iid16, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  // The object is gone once this answers 0.
  virtual std::uint32_t Release() = 0;
  // Checks for updates of what `inventory` (the update inventory document, UTF-16) lists, on the caller's
  // thread, with boxes owned by `owner`; the outcome goes into *result. A negative answer means the check
  // could not run and *result says nothing.
  virtual HRESULT Check(void* owner, std::uint32_t mode, const char16_t* inventory, std::uint32_t* result) = 0;

 protected:
  ~UpdateChecker() = default;
};

}  // namespace orv
