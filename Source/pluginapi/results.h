#pragma once
// Result codes shared with every plug-in library: the COM-style results of the media objects, streams and
// handlers, and the answers of a decoder's readMetadata slot. It needs nothing but <cstdint>, so a plug-in
// built outside the tree can take it alone.
#include <cstdint>

namespace orv {

using HRESULT = std::int32_t;

inline constexpr HRESULT S_OK = 0;
inline constexpr HRESULT S_FALSE = 1;
inline constexpr HRESULT E_NOTIMPL = static_cast<HRESULT>(0x80004001u);
inline constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
inline constexpr HRESULT E_POINTER = static_cast<HRESULT>(0x80004003u);
inline constexpr HRESULT E_ABORT = static_cast<HRESULT>(0x80004004u);
inline constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
inline constexpr HRESULT E_PENDING = static_cast<HRESULT>(0x8000000Au);
inline constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);

// Streams.
inline constexpr HRESULT STG_E_INVALIDFUNCTION = static_cast<HRESULT>(0x80030001u);
inline constexpr HRESULT STG_E_INVALIDPOINTER = static_cast<HRESULT>(0x80030009u);
inline constexpr HRESULT STG_E_SEEKERROR = static_cast<HRESULT>(0x80030019u);
inline constexpr HRESULT STG_E_MEDIUMFULL = static_cast<HRESULT>(0x80030070u);

// Media objects (the MPEG audio decoder object).
inline constexpr HRESULT DMO_E_INVALIDSTREAMINDEX = static_cast<HRESULT>(0x80040201u);
inline constexpr HRESULT DMO_E_INVALIDTYPE = static_cast<HRESULT>(0x80040202u);
inline constexpr HRESULT DMO_E_TYPE_NOT_SET = static_cast<HRESULT>(0x80040203u);
inline constexpr HRESULT DMO_E_NO_MORE_ITEMS = static_cast<HRESULT>(0x80040206u);

inline constexpr bool Succeeded(HRESULT hr) { return hr >= 0; }
inline constexpr bool Failed(HRESULT hr) { return hr < 0; }

// Answers of the readMetadata slot: kTagReadMarker | format bits names tag formats the host reads
// itself; bit 31 says the decoder read nothing itself. Any other answer runs no host reader.
inline constexpr std::uint32_t kTagReadMarker = 0x0C0F1000;
inline constexpr std::uint32_t kTagReadNothing = 0x80000000;
inline constexpr std::uint32_t TAGFMT_ID3 = 0x01;
inline constexpr std::uint32_t TAGFMT_ASF = 0x02;
inline constexpr std::uint32_t TAGFMT_VORBIS = 0x04;
inline constexpr std::uint32_t TAGFMT_RIFF = 0x08;
inline constexpr std::uint32_t TAGFMT_APE = 0x10;
inline constexpr std::uint32_t TAGFMT_MP4 = 0x20;
inline constexpr bool IsTagReadCode(std::uint32_t code) { return (code & kTagReadMarker) == kTagReadMarker; }
// The decoder read tags (0x0C0F10xx); the host reads `formats` as well.
inline constexpr HRESULT TagReadCode(std::uint32_t formats) { return static_cast<HRESULT>(kTagReadMarker | formats); }
// The decoder read nothing itself (0x8C0F10xx); the host reads `formats`.
inline constexpr HRESULT HostTagReadCode(std::uint32_t formats) {
  return static_cast<HRESULT>(kTagReadNothing | kTagReadMarker | formats);
}

}  // namespace orv
