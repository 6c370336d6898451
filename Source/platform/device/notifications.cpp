#include "platform/device/notifications.h"

#include <algorithm>
#include <iterator>
#include <map>
#include <mutex>
#include <set>

namespace plat::device {
namespace {

struct Request {
  text::Guid deviceClass;
  std::shared_ptr<ipc::LocalQueue> queue;
};

struct Notices {
  std::mutex mutex;
  std::map<void*, std::unique_ptr<Request>> requests;
  std::map<text::Guid, std::set<std::u16string>> present;
};

Notices& N() {
  static Notices* notices = new Notices;
  return *notices;
}

void Send(ipc::LocalQueue& queue, const text::Guid& deviceClass, std::u16string_view name, bool attached) {
  DeviceDetail detail;
  detail.deviceClass = deviceClass;
  detail.attached = attached ? 1 : 0;
  const size_t chars = std::min(name.size(), std::size(detail.name) - 1);
  std::copy_n(name.begin(), chars, detail.name);
  detail.nameBytes = static_cast<int32_t>((chars + 1) * sizeof(char16_t));
  queue.Write(&detail, kDeviceDetailHeader + static_cast<size_t>(detail.nameBytes));
}

}  // namespace

DeviceNotifyHandle RequestDeviceNotifications(const text::Guid& deviceClass, std::shared_ptr<ipc::LocalQueue> queue,
                                              bool all) {
  if (!queue) return nullptr;
  Notices& n = N();
  std::lock_guard lock(n.mutex);
  auto request = std::make_unique<Request>(Request{deviceClass, std::move(queue)});
  if (all)
    for (const std::u16string& name : n.present[deviceClass]) Send(*request->queue, deviceClass, name, true);
  void* handle = request.get();
  n.requests.emplace(handle, std::move(request));
  return handle;
}

bool StopDeviceNotifications(DeviceNotifyHandle handle) {
  Notices& n = N();
  std::lock_guard lock(n.mutex);
  return n.requests.erase(handle) == 1;
}

void NotifyDeviceChange(const text::Guid& deviceClass, std::u16string_view name, bool attached) {
  Notices& n = N();
  std::lock_guard lock(n.mutex);
  std::set<std::u16string>& present = n.present[deviceClass];
  const bool changed = attached ? present.emplace(name).second : present.erase(std::u16string(name)) == 1;
  if (!changed) return;
  for (const auto& [handle, request] : n.requests)
    if (request->deviceClass == deviceClass) Send(*request->queue, deviceClass, name, attached);
}

}  // namespace plat::device
