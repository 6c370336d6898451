// Device and power notices reach the queues that asked for them, cut to the queue's message size.
#include <gtest/gtest.h>

#include <poll.h>

#include "platform/device/notifications.h"
#include "platform/ipc/local_queue.h"
#include "platform/power/power.h"

namespace platform_device_notifications_test {

namespace {

namespace device = plat::device;

// A zero timeout makes poll return at once, so a test can claim that no notice waits without
// blocking. Only a count of 1 reads as true; a timeout (0) and a failed poll (-1) both read as
// false.
bool Readable(const plat::ipc::LocalQueue& queue) {
  pollfd fd{queue.PollHandle(), POLLIN, 0};
  return ::poll(&fd, 1, 0) == 1;
}

TEST(DeviceNotifications, PresentDevicesFirstThenChangesCutToTheQueue) {
  const auto& audio = device::kAudioOutputClass;
  device::NotifyDeviceChange(audio, u"Speakers", true);
  auto whole = plat::ipc::LocalQueue::Create(sizeof(device::DeviceDetail));
  // Room for the header and 4 bytes leaves two UTF-16 units of the name, so "Headset" arrives here
  // as "He" with no terminator.
  auto cut = plat::ipc::LocalQueue::Create(device::kDeviceDetailHeader + 4);
  ASSERT_TRUE(whole && cut);
  // The last argument asks for the devices already attached: Speakers, announced before either
  // request, must reach the first queue and not the second.
  const auto first = device::RequestDeviceNotifications(audio, whole, true);
  const auto second = device::RequestDeviceNotifications(audio, cut, false);
  EXPECT_TRUE(Readable(*whole)) << "the device already there";
  EXPECT_FALSE(Readable(*cut));
  device::NotifyDeviceChange(audio, u"Headset", true);
  device::NotifyDeviceChange(audio, u"Headset", true);  // already there: no second notice
  device::NotifyDeviceChange(audio, u"Headset", false);

  struct Notice {
    const char16_t* name;
    int32_t attached;
  };
  auto expect = [](plat::ipc::LocalQueue& queue, std::initializer_list<Notice> notices, bool cutShort) {
    for (const Notice& n : notices) {
      device::DeviceDetail detail;
      size_t read = 0;
      ASSERT_EQ(queue.Read(&detail, sizeof detail, &read), 0u);
      EXPECT_EQ(detail.deviceClass, device::kAudioOutputClass);
      EXPECT_EQ(detail.attached, n.attached);
      const std::u16string name(n.name);
      // The name's length comes from the bytes read, less the header, at two bytes a unit. An
      // uncut notice counts its terminator, so "Speakers" is 9 units.
      EXPECT_EQ(std::u16string(detail.name, (read - device::kDeviceDetailHeader) / 2),
                cutShort ? name.substr(0, 2) : name + u'\0');
    }
    size_t read = 0;
    device::DeviceDetail rest;
    // One read more must time out, which proves that the repeated Headset arrival queued nothing.
    EXPECT_EQ(queue.Read(&rest, sizeof rest, &read), plat::ERROR_TIMEOUT);
    EXPECT_FALSE(Readable(queue)) << "drained";
  };
  expect(*whole, {{u"Speakers", 1}, {u"Headset", 1}, {u"Headset", 0}}, false);
  // A reader's buffer shorter than the notice gets its start.
  device::DeviceDetail head;
  size_t read = 0;
  EXPECT_EQ(cut->Read(&head, device::kDeviceDetailHeader, &read), plat::ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(read, device::kDeviceDetailHeader);
  // The short read used up the Headset arrival, rest included, so only its removal is left.
  expect(*cut, {{u"Headset", 0}}, true);
  EXPECT_TRUE(device::StopDeviceNotifications(first));
  EXPECT_FALSE(device::StopDeviceNotifications(first));
  device::NotifyDeviceChange(audio, u"Speakers", false);
  EXPECT_FALSE(Readable(*whole)) << "no notices after the stop";
  EXPECT_TRUE(device::StopDeviceNotifications(second));
}

TEST(PowerNotifications, OnlyTheAskedKindsAndTheStateFollowsTransitions) {
  namespace power = plat::power;
  auto resumes = plat::ipc::LocalQueue::Create(sizeof(power::PowerBroadcast));
  ASSERT_TRUE(resumes);
  const auto handle = power::RequestPowerNotifications(resumes, power::PBT_RESUME);
  EXPECT_EQ(power::GetSystemPowerState(), power::POWER_STATE_ON);
  // The state changes even though this queue did not ask for transitions; the mask decides only
  // who is told.
  power::NotifyPowerEvent(power::PBT_TRANSITION, power::POWER_STATE_UNATTENDED);
  EXPECT_EQ(power::GetSystemPowerState(), power::POWER_STATE_UNATTENDED);
  EXPECT_FALSE(Readable(*resumes)) << "a transition was not asked for";
  power::NotifyPowerEvent(power::PBT_RESUME, 0);
  power::PowerBroadcast record;
  size_t read = 0;
  ASSERT_EQ(resumes->Read(&record, sizeof record, &read), 0u);
  EXPECT_EQ(read, sizeof record);
  EXPECT_EQ(record.message, power::PBT_RESUME);
  EXPECT_TRUE(power::StopPowerNotifications(handle));
  // The power state outlives the test, so it is set back to the value the test expects at its
  // start.
  power::SetSystemPowerState(power::POWER_STATE_ON);
}

}  // namespace

}  // namespace platform_device_notifications_test
