#pragma once
// The folder-browser service the player offers plug-ins: HOSTMSG_CREATE_OBJECT with the service's
// interface id answers a reference-counted object with these operations, in this slot order. It needs
// nothing but the standard library, so a plug-in built outside the tree can take it alone.
#include <cstdint>

#include "pluginapi/results.h"
#include "pluginapi/unknown.h"

namespace orv {

// {36383709-E421-45D4-9094-42062644805E}, as it lies in memory (16 bytes: the first three fields
// little-endian).
inline constexpr std::uint8_t kFolderBrowserServiceIid[16] = {0x09, 0x37, 0x38, 0x36, 0x21, 0xE4, 0xD4, 0x45,
                                                              0x90, 0x94, 0x42, 0x06, 0x26, 0x44, 0x80, 0x5E};

// The path buffer of a browse request holds this many characters, terminator included.
inline constexpr std::uint32_t kFolderPathChars = 260;

struct FolderBrowseRequest {
  void* ownerWindow = nullptr;
  const char16_t* title = nullptr;
  char16_t* path = nullptr;  // kFolderPathChars
};

class FolderBrowserService {
 public:
  // 0 for IUnknown and the service's id (adds a reference); E_NOINTERFACE with *out null otherwise.
  virtual HRESULT QueryInterface(const void* iid16, void** out) = 0;
  virtual std::uint32_t AddRef() = 0;
  // The object is gone once this answers 0.
  virtual std::uint32_t Release() = 0;
  // Writes 1 and answers 0; E_POINTER for a null out.
  virtual HRESULT Query(std::uint32_t* out) = 0;
  // 0 when the user chose a folder (its path in request->path), E_FAIL otherwise, E_POINTER for null.
  virtual HRESULT BrowseForFolder(const FolderBrowseRequest* request) = 0;

 protected:
  ~FolderBrowserService() = default;
};

}  // namespace orv
