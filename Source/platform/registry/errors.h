#pragma once
// Result numbers of the registry calls, typed as the registry functions return them (LONG). The numbers
// are the shared ones; callers compare against them and some travel to plug-ins unchanged.
#include <cstdint>

#include "platform/base/errors.h"

namespace plat::registry {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using HRESULT = std::int32_t;

inline constexpr LONG ERROR_SUCCESS = plat::ERROR_SUCCESS;
inline constexpr LONG ERROR_FILE_NOT_FOUND = plat::ERROR_FILE_NOT_FOUND;
inline constexpr LONG ERROR_INVALID_HANDLE = plat::ERROR_INVALID_HANDLE;
inline constexpr LONG ERROR_INVALID_DATA = plat::ERROR_INVALID_DATA;
inline constexpr LONG ERROR_INVALID_PARAMETER = plat::ERROR_INVALID_PARAMETER;
inline constexpr LONG ERROR_BAD_PATHNAME = plat::ERROR_BAD_PATHNAME;
inline constexpr LONG ERROR_MORE_DATA = plat::ERROR_MORE_DATA;
inline constexpr LONG ERROR_NO_MORE_ITEMS = plat::ERROR_NO_MORE_ITEMS;
inline constexpr LONG ERROR_BADDB = plat::ERROR_BADDB;        // the store is corrupt or not a registry store
inline constexpr LONG ERROR_CANTOPEN = plat::ERROR_CANTOPEN;  // the store cannot be opened or created
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = plat::ERROR_REGISTRY_IO_FAILED;
inline constexpr LONG ERROR_KEY_DELETED = plat::ERROR_KEY_DELETED;

// HRESULT forms used by the state helpers.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT HResultFromWin32(LONG error) {
  return error <= 0 ? error : static_cast<HRESULT>((static_cast<std::uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

}  // namespace plat::registry
