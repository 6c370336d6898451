/*
 * Fixes the numbers a caller passes to an HTTP reader to set it up or ask about its progress, and
 * those that describe its state and its end; these are compile-time constants, so a changed value
 * reaches a library only when that library is built again.
 */
#pragma once
// Control codes of the HTTP reader's control slot (ReaderRecord.control of an "http://" reader), its
// states and why a receive ended. Plug-ins that drive a reader copy use these.
#include <cstdint>

namespace orv {

inline constexpr std::uint32_t HTTPCTL_SET_RECEIVE_TIMEOUT = 0x100;
inline constexpr std::uint32_t HTTPCTL_GET_RECEIVE_TIMEOUT = 0x200;
inline constexpr std::uint32_t HTTPCTL_SET_CONNECT_TIMEOUT = 0x400;
inline constexpr std::uint32_t HTTPCTL_GET_CONNECT_TIMEOUT = 0x800;
inline constexpr std::uint32_t HTTPCTL_GET_STATE = 0x1000;
inline constexpr std::uint32_t HTTPCTL_GET_AVAILABLE = 0x2000;
inline constexpr std::uint32_t HTTPCTL_SET_NOTIFY_WINDOW = 0x4000;
inline constexpr std::uint32_t HTTPCTL_SET_STATE_EVENT = 0x8000;
inline constexpr std::uint32_t HTTPCTL_SET_DATA_EVENT = 0x10000;
inline constexpr std::uint32_t HTTPCTL_GET_NO_CACHE = 0x20000;
inline constexpr std::uint32_t HTTPCTL_GET_URL = 0x40000;
inline constexpr std::uint32_t HTTPCTL_PAUSE = 0x80000;
inline constexpr std::uint32_t HTTPCTL_WAIT_READY = 0x100000;
inline constexpr std::uint32_t HTTPCTL_GET_EXPIRY = 0x200000;
inline constexpr std::uint32_t HTTPCTL_SET_POST_BODY = 0x400000;
inline constexpr std::uint32_t HTTPCTL_GET_CONTENT_TYPE = 0x800000;
inline constexpr std::uint32_t HTTPCTL_KEEP_BODY_ON_REDIRECT = 0x1000000;
inline constexpr std::uint32_t HTTPCTL_SET_BODY_TYPE = 0x2000000;
inline constexpr std::uint32_t HTTPCTL_SET_BUFFER_SIZE = 0x4000000;
inline constexpr std::uint32_t HTTPCTL_SET_THREAD_PRIORITY = 0x8000000;
// Same number as READER_CTL_HOST_COPY, which HOSTMSG_CREATE_READER sends with the 4-byte value 1,
// so the two must stay equal.
inline constexpr std::uint32_t HTTPCTL_SET_HOST_FLAG = 0x10000000;
inline constexpr std::uint32_t HTTPCTL_SET_CONNECT_PRIORITY = 0x20000000;
// Not a bit of its own: 0x10000000 | 0x20000000 is 0x30000000, so codes must be compared as whole
// values; a mask test for HTTPCTL_SET_HOST_FLAG would match this one too.
inline constexpr std::uint32_t HTTPCTL_SET_HTTP11 = 0x30000000;
inline constexpr std::uint32_t HTTPCTL_SET_ESCAPE_URL = 0x40000000;

// States (HTTPCTL_GET_STATE; 0 before the first open) and why the receive ended.
inline constexpr std::int32_t HTTP_STATE_CONNECTING = 1;
inline constexpr std::int32_t HTTP_STATE_STREAMING = 2;
inline constexpr std::int32_t HTTP_STATE_FAILED = 3;
inline constexpr std::int32_t HTTP_STATE_ENDED = 4;
// End reasons count from 1 again and overlap the states: 3 is HTTP_STATE_FAILED as a state but
// HTTP_END_CLOSED as a reason.
inline constexpr std::int32_t HTTP_END_STOPPED = 1;
inline constexpr std::int32_t HTTP_END_TIMEOUT = 2;
inline constexpr std::int32_t HTTP_END_CLOSED = 3;
inline constexpr std::int32_t HTTP_END_FAILED = 4;

}  // namespace orv
