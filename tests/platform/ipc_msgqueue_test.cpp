/*
 * Checks a named message queue built on POSIX mqueue, with its two ends used from one process or
 * from a parent and a child. Reader and writer meet through a shared unique name: the first
 * creator fixes the limits, and a later one gets ERROR_ALREADY_EXISTS with a handle that still
 * works. Calls answer with error codes, 0 for success, and a child reports its checks through its
 * exit status. A queue lives only while some handle to it is open, so the order in which handles
 * are made and dropped matters here.
 */
#include <gtest/gtest.h>
#include <fcntl.h>
#include <mqueue.h>
#include <signal.h>
#include <sys/stat.h>

#include <array>
#include <cstring>
#include <fstream>
#include <string>

#include "platform/ipc/msg_queue.h"
#include "platform/ipc/shared_object.h"
#include "support/ipc_test_support.h"
#include "support/other_user.h"

namespace platform_ipc_msgqueue_test {

using namespace plat::ipc;
using ipc_test::Pipe;
using ipc_test::Reap;
using ipc_test::Spawn;
using ipc_test::UniqueName;

namespace {

using Record = std::array<unsigned char, 24>;

// The player's queue records: little-endian code, value, kind, then twelve zero bytes.
constexpr Record kCommandRecord = {0x01, 0xDE, 0xC0, 0x00, 19, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
constexpr Record kMediaKeyRecord = {0x7C, 0, 0, 0, 0x1B, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};

// A message count of 0 sets no limit of its own, which ends up as the system cap. 44 bytes leave
// room behind a 24-byte record to check for overruns.
MsgQueueOptions Reader(std::uint32_t max_size = 44) { return {MSGQUEUE_ALLOW_BROKEN, 0, max_size, true}; }
MsgQueueOptions Writer(std::uint32_t max_messages = 0, std::uint32_t max_size = 44) {
  return {MSGQUEUE_ALLOW_BROKEN, max_messages, max_size, false};
}

// Yields 0 when the file cannot be opened or parsed; the caller rejects 0 before it calculates
// with the cap.
std::uint32_t SystemCap(const char* path) {
  std::ifstream in(path);
  std::uint32_t v = 0;
  in >> v;
  return v;
}

class MsgQueueTest : public ::testing::Test {
 protected:
  void SetUp() override {
    MsgQueue probe = MsgQueue::Create(UniqueName("Probe"), Reader());
    // This check comes before the assertion: a skip in SetUp keeps the test body from running,
    // while the assertion would report a system without queues as a failure.
    if (probe.error() == ERROR_NOT_SUPPORTED)
      GTEST_SKIP() << "POSIX message queues are not available here (mq_open fails with ENOSYS)";
    ASSERT_TRUE(probe.valid()) << "mq_open failed, error " << probe.error();
  }
};

}  // namespace

TEST_F(MsgQueueTest, RecordsCrossProcessesByteForByte) {
  const std::u16string name = UniqueName("OrvantoMsgQ");
  MsgQueue reader = MsgQueue::Create(name, Reader());
  ASSERT_EQ(reader.error(), 0u);

  const pid_t writer = Spawn([&] {
    // As the plug-ins open it: at most 5 messages of at most 100 bytes; the reader's limits stay.
    MsgQueue q = MsgQueue::Create(name, Writer(5, 100));
    // ERROR_ALREADY_EXISTS comes with a usable handle. The size must read 44, the reader's limit,
    // and not the 100 asked for here.
    if (q.error() != ERROR_ALREADY_EXISTS || q.max_message_size() != 44) return 2;
    if (q.Write(kCommandRecord.data(), kCommandRecord.size(), 1000) != 0) return 3;
    if (q.Write(kMediaKeyRecord.data(), kMediaKeyRecord.size(), 1000) != 0) return 4;
    return 0;
  });
  EXPECT_EQ(Reap(writer), 0);

  // The writer has already exited. Its records survive because the reader still holds the queue,
  // and they arrive in the order written.
  for (const Record& want : {kCommandRecord, kMediaKeyRecord}) {
    unsigned char buf[44];
    std::memset(buf, 0xAA, sizeof buf);
    std::size_t got = 0;
    std::uint32_t flags = 99;
    ASSERT_EQ(reader.Read(buf, sizeof buf, &got, 10000, &flags), 0u);
    ASSERT_EQ(got, want.size());
    EXPECT_EQ(std::memcmp(buf, want.data(), want.size()), 0);
    EXPECT_EQ(buf[24], 0xAA);  // nothing written past the message
    EXPECT_EQ(flags, 0u);
  }
}

TEST_F(MsgQueueTest, ReadTimeOutsShortBuffersAndWrongDirections) {
  const std::u16string name = UniqueName("Q");
  MsgQueue reader = MsgQueue::Create(name, Reader());
  MsgQueue writer = MsgQueue::Create(name, Writer());
  ASSERT_EQ(writer.error(), ERROR_ALREADY_EXISTS);
  unsigned char buf[44];
  // Starts at 7 so that the 0 expected after the timeouts proves that Read sets the count even
  // when it delivers nothing.
  std::size_t got = 7;

  EXPECT_EQ(reader.Read(buf, sizeof buf, &got, 0), ERROR_TIMEOUT);
  EXPECT_EQ(reader.Read(buf, sizeof buf, &got, 50), ERROR_TIMEOUT);
  EXPECT_EQ(got, 0u);

  // Too small a buffer: a clear error, the first bytes delivered, the message used up.
  ASSERT_EQ(writer.Write(kCommandRecord.data(), kCommandRecord.size(), 0), 0u);
  EXPECT_EQ(reader.Read(buf, 10, &got, 1000), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(got, 10u);
  EXPECT_EQ(std::memcmp(buf, kCommandRecord.data(), 10), 0);
  // A zero timeout polls. Nothing is left, so the 14 bytes that did not fit are lost with the
  // message.
  EXPECT_EQ(reader.Read(buf, sizeof buf, &got, 0), ERROR_TIMEOUT);

  // Too long a message is refused and nothing is queued.
  unsigned char big[45] = {};
  EXPECT_EQ(writer.Write(big, sizeof big, 0), ERROR_INSUFFICIENT_BUFFER);
  EXPECT_EQ(reader.Read(buf, sizeof buf, &got, 0), ERROR_TIMEOUT);

  // Four bytes would fit the limit, so only the handle's direction can be the reason for the
  // refusal.
  EXPECT_EQ(reader.Write(big, 4, 0), ERROR_ACCESS_DENIED);
  EXPECT_EQ(writer.Read(buf, sizeof buf, &got, 0), ERROR_ACCESS_DENIED);

  // An alert message overtakes ordinary ones and says so.
  ASSERT_EQ(writer.Write("a", 1, 0), 0u);
  ASSERT_EQ(writer.Write("b", 1, 0, MSGQUEUE_MSGALERT), 0u);
  std::uint32_t flags = 0;
  ASSERT_EQ(reader.Read(buf, sizeof buf, &got, 0, &flags), 0u);
  EXPECT_EQ(buf[0], 'b');
  EXPECT_EQ(flags, MSGQUEUE_MSGALERT);
  ASSERT_EQ(reader.Read(buf, sizeof buf, &got, 0, &flags), 0u);
  EXPECT_EQ(buf[0], 'a');
  EXPECT_EQ(flags, 0u);
}

TEST_F(MsgQueueTest, FullQueueWritesWaitForRoom) {
  const std::u16string name = UniqueName("Full");
  MsgQueue reader = MsgQueue::Create(name, Reader());
  MsgQueue writer = MsgQueue::Create(name, Writer());
  ASSERT_TRUE(reader.valid() && writer.valid());
  // Each message holds its own index, which lets the reads below check the order. The zero timeout
  // makes a write fail at once if the queue fills too early.
  for (std::uint32_t i = 0; i < writer.max_messages(); ++i) ASSERT_EQ(writer.Write(&i, sizeof i, 0), 0u);
  const std::uint32_t last = 0xFEED;
  EXPECT_EQ(writer.Write(&last, sizeof last, 0), ERROR_TIMEOUT);

  const pid_t drainer = Spawn([&] {
    MsgQueue q = MsgQueue::Open(name, true);
    std::uint32_t v = 99;
    std::size_t got = 0;
    // Taking one message frees one slot. It must be the oldest, 0; the initial 99 shows that Read
    // really stored it.
    return q.valid() && q.Read(&v, sizeof v, &got, 10000) == 0 && v == 0 ? 0 : 1;
  });
  // Waits in this process until the child has made room.
  EXPECT_EQ(writer.Write(&last, sizeof last, 20000), 0u);
  EXPECT_EQ(Reap(drainer), 0);

  std::uint32_t v = 0;
  std::size_t got = 0;
  // Starts at 1 because the child took message 0. With a cap of 10, for example, this reads 1 to 9
  // and the late message comes last.
  for (std::uint32_t i = 1; i < reader.max_messages(); ++i) {
    ASSERT_EQ(reader.Read(&v, sizeof v, &got, 0), 0u);
    EXPECT_EQ(v, i);
  }
  ASSERT_EQ(reader.Read(&v, sizeof v, &got, 0), 0u);
  EXPECT_EQ(v, last);
}

TEST_F(MsgQueueTest, LimitsAreClampedToTheSystemCaps) {
  const std::uint32_t msg_cap = SystemCap("/proc/sys/fs/mqueue/msg_max");
  const std::uint32_t size_cap = SystemCap("/proc/sys/fs/mqueue/msgsize_max");
  ASSERT_GT(msg_cap, 0u);
  ASSERT_GT(size_cap, 0u);

  // Limits above the caps are lowered and not refused: with a cap of 10, a request for 1010
  // messages gives 10.
  MsgQueue huge = MsgQueue::Create(UniqueName("Huge"), Writer(msg_cap + 1000, size_cap + 1000));
  ASSERT_EQ(huge.error(), 0u);
  EXPECT_EQ(huge.max_messages(), msg_cap);
  EXPECT_EQ(huge.max_message_size(), size_cap);

  MsgQueue unlimited = MsgQueue::Create(UniqueName("NoLimit"), Writer(0, 24));
  ASSERT_EQ(unlimited.error(), 0u);
  EXPECT_EQ(unlimited.max_messages(), msg_cap);
  EXPECT_EQ(unlimited.max_message_size(), 24u);

  // Zero means "no limit" for the count only; a message size of zero is an error.
  EXPECT_EQ(MsgQueue::Create(UniqueName("Zero"), Writer(5, 0)).error(), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(MsgQueue::Create(u"", Writer()).error(), ERROR_INVALID_NAME);
}

TEST_F(MsgQueueTest, QueueEndsWithItsLastHolder) {
  const std::u16string name = UniqueName("Life");
  EXPECT_EQ(MsgQueue::Open(name, true).error(), ERROR_FILE_NOT_FOUND);
  unsigned char buf[44];
  std::size_t got = 0;

  // Written while nobody reads, then closed: a reader that starts later finds a new, empty queue.
  {
    MsgQueue w = MsgQueue::Create(name, Writer(5, 100));
    ASSERT_EQ(w.error(), 0u);
    ASSERT_EQ(w.Write(kCommandRecord.data(), kCommandRecord.size(), 0), 0u);
  }
  {
    MsgQueue r = MsgQueue::Create(name, Reader());
    EXPECT_EQ(r.error(), 0u);
    // 44 and not the 100 of the closed writer: the limits, like the messages, went with the old
    // queue.
    EXPECT_EQ(r.max_message_size(), 44u);
    EXPECT_EQ(r.Read(buf, sizeof buf, &got, 0), ERROR_TIMEOUT);
  }

  // The same when the writer is killed.
  Pipe written;
  const pid_t child = Spawn([&] {
    MsgQueue w = MsgQueue::Create(name, Writer());
    // Sent only after the write, so the parent cannot kill the child before the message is queued.
    // The pause then keeps the handle open until SIGKILL, which lets no destructor run.
    written.Send(w.Write(kCommandRecord.data(), kCommandRecord.size(), 0) == 0 ? 'y' : 'n');
    pause();
    return 0;
  });
  ASSERT_EQ(written.Receive(), 'y');
  kill(child, SIGKILL);
  // Reap reports death by a signal as 1000 plus its number, here 1009.
  ASSERT_EQ(Reap(child), 1000 + SIGKILL);
  EXPECT_EQ(MsgQueue::Open(name, true).error(), ERROR_FILE_NOT_FOUND);
  MsgQueue r = MsgQueue::Create(name, Reader());
  EXPECT_EQ(r.error(), 0u);
  EXPECT_EQ(r.Read(buf, sizeof buf, &got, 0), ERROR_TIMEOUT);
}

// A queue name taken first by another local user (and the lock's): the user's queue is still made, and a
// writer of the user's reaches its reader; the other user's queue stays as it was.
TEST_F(MsgQueueTest, ANameTakenByAnotherUserLeavesTheQueueOn) {
  ORVANTO_NEED_ROOT_TO_ACT_AS_ANOTHER_USER();
  const std::u16string name = UniqueName("Taken");
  const std::string taken = detail::PosixName(detail::Kind::Queue, name);
  const std::string lock = "/dev/shm/orvanto-" + std::to_string(geteuid()) + "-lock";
  // A lock file left from earlier use would make the O_EXCL open below fail.
  unlink(lock.c_str());
  const int lockFd = open(lock.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  ASSERT_GE(lockFd, 0);
  EXPECT_EQ(fchown(lockFd, other_user::kUid, static_cast<gid_t>(-1)), 0);
  close(lockFd);
  const mqd_t theirs = mq_open(taken.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600, nullptr);
  ASSERT_GE(theirs, 0);
  // On Linux an mqd_t is a file descriptor, so fchown and fstat work on it. The group -1 leaves
  // the group unchanged.
  EXPECT_EQ(fchown(theirs, other_user::kUid, static_cast<gid_t>(-1)), 0);

  {
    MsgQueue reader = MsgQueue::Create(name, Reader());
    ASSERT_TRUE(reader.valid()) << "error " << reader.error();
    EXPECT_EQ(reader.error(), 0u);
    const pid_t writer = Spawn([&] {
      MsgQueue w = MsgQueue::Open(name, false);
      return w.valid() && w.Write(kCommandRecord.data(), kCommandRecord.size(), 0) == 0 ? 0 : 1;
    });
    EXPECT_EQ(Reap(writer), 0);
    unsigned char buf[44];
    std::size_t got = 0;
    EXPECT_EQ(reader.Read(buf, sizeof buf, &got, 10000), 0u);
    EXPECT_EQ(got, kCommandRecord.size());
  }
  struct stat st {};
  EXPECT_EQ(fstat(theirs, &st), 0);
  EXPECT_EQ(st.st_uid, other_user::kUid);
  mq_attr attr{};
  EXPECT_EQ(mq_getattr(theirs, &attr), 0);
  EXPECT_EQ(attr.mq_curmsgs, 0) << "a message of the user's went to another user's queue";
  mq_close(theirs);
  // Closing alone leaves the name in the system, so it has to be unlinked too.
  mq_unlink(taken.c_str());
  unlink(lock.c_str());
}

}  // namespace platform_ipc_msgqueue_test
