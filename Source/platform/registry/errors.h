#pragma once
// Result numbers of the registry calls. They keep the Windows values because callers compare against
// them and some travel between processes and plug-ins unchanged.
#include <cstdint>

namespace plat::registry {

using LONG = std::int32_t;
using DWORD = std::uint32_t;
using HRESULT = std::int32_t;

inline constexpr LONG ERROR_SUCCESS = 0;
inline constexpr LONG ERROR_FILE_NOT_FOUND = 2;
inline constexpr LONG ERROR_INVALID_HANDLE = 6;
inline constexpr LONG ERROR_INVALID_DATA = 13;
inline constexpr LONG ERROR_INVALID_PARAMETER = 87;
inline constexpr LONG ERROR_BAD_PATHNAME = 161;
inline constexpr LONG ERROR_MORE_DATA = 234;
inline constexpr LONG ERROR_NO_MORE_ITEMS = 259;
inline constexpr LONG ERROR_BADDB = 1009;            // the store is corrupt or not a registry store
inline constexpr LONG ERROR_CANTOPEN = 1011;         // the store file cannot be opened or created
inline constexpr LONG ERROR_REGISTRY_IO_FAILED = 1016;
inline constexpr LONG ERROR_KEY_DELETED = 1018;

// HRESULT forms used by the state helpers.
inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT HResultFromWin32(LONG error) {
  return error <= 0 ? error : static_cast<HRESULT>((static_cast<std::uint32_t>(error) & 0xFFFFu) | 0x80070000u);
}

}  // namespace plat::registry
