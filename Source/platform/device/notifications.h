#pragma once
// Device arrival and removal notices, shaped after RequestDeviceNotifications: a reader asks for the
// notices of one device class and gets one DeviceDetail record per attach or detach in its queue.
//
// On this desktop the audio outputs are the one class reported: SDL's audio hot-plug events (seen by the
// SDL window's event loop while SDL audio is in use) become notices of kAudioOutputClass. Tests report
// devices through NotifyDeviceChange, as the system would.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "platform/ipc/local_queue.h"
#include "platform/text/guid.h"

namespace plat::device {

// {25D535D0-5D7A-4A35-9741-ECD0B09FDB46}: the audio output devices.
inline constexpr text::Guid kAudioOutputClass{0x25D535D0, 0x5D7A, 0x4A35, {0x97, 0x41, 0xEC, 0xD0, 0xB0, 0x9F, 0xDB, 0x46}};

// One notice: the class, whether the device came (nonzero) or went, and its name (nameBytes bytes of
// UTF-16 with the NUL). A queue with a smaller message size gets the record cut short.
struct DeviceDetail {
  text::Guid deviceClass;
  uint32_t reserved = 0;
  int32_t attached = 0;
  int32_t nameBytes = 0;
  char16_t name[64] = {};
};
inline constexpr size_t kDeviceDetailHeader = offsetof(DeviceDetail, name);

using DeviceNotifyHandle = void*;
// With `all`, the devices of the class that are already there are reported first. Null when the queue
// is missing.
DeviceNotifyHandle RequestDeviceNotifications(const text::Guid& deviceClass, std::shared_ptr<ipc::LocalQueue> queue,
                                              bool all);
// False for a handle that is not a live request.
bool StopDeviceNotifications(DeviceNotifyHandle handle);

// The system's side: a device of `deviceClass` named `name` came or went; every request for the class
// gets the notice. A device that is already there (or already gone) is not reported again.
void NotifyDeviceChange(const text::Guid& deviceClass, std::u16string_view name, bool attached);

}  // namespace plat::device
