/*
 * Checks events that listeners create under a base name and that one call sets together. Creating
 * returns a positive number, and the event's full name is the base followed by that number;
 * signalling the base then sets this process's listeners, which Consume observes by opening the
 * full name. Two tests start a second process and use pipes to fix the order of steps between the
 * two. The list of listeners belongs to the whole process, so the fixture empties it after each
 * test.
 */
#include "foundation/named_events.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/ipc/named_event.h"
#include "support/ipc_test_support.h"

namespace foundation_named_events_test {

using namespace orv;
using plat::ipc::EventTestHooks;
using plat::ipc::NamedEvent;
using plat::ipc::WAIT_OBJECT_0;
using plat::ipc::WAIT_TIMEOUT;

namespace {

// Builds a listener event's full name: "Stream/Open" and 12 give "Stream/Open12". Decimal digits
// are ASCII, so widening them one by one is enough.
std::u16string Numbered(const std::u16string& base, int32_t n) {
  const std::string digits = std::to_string(n);
  return base + std::u16string(digits.begin(), digits.end());
}

// Whether the listener event is set, consuming it (auto-reset) as a listener's wait would.
bool Consume(const std::u16string& base, int32_t id) {
  // Opens without creating, so a closed listener yields an invalid event and false. The zero
  // timeout only polls.
  NamedEvent ev = NamedEvent::Open(Numbered(base, id));
  return ev.valid() && ev.Wait(0) == WAIT_OBJECT_0;
}

class NamedEvents : public ::testing::Test {
 protected:
  // Listeners left over would count towards the limit in the next test.
  void TearDown() override { CloseAllNamedEvents(); }
};

}  // namespace

TEST_F(NamedEvents, ListenersOfABaseNameAreSetTogetherAndOnlyThey) {
  const std::u16string base = ipc_test::UniqueName("Stream/Title");
  const std::u16string other = ipc_test::UniqueName("Skin/Changed");
  const int32_t a = CreateNamedEvent(base);
  const int32_t b = CreateNamedEvent(base);
  const int32_t c = CreateNamedEvent(other);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);
  ASSERT_GT(c, 0);
  EXPECT_NE(a, b);
  EXPECT_NE(b, c);

  EXPECT_FALSE(Consume(base, a)) << "created non-signalled";
  SignalNamedEvent(base);
  EXPECT_TRUE(Consume(base, a));
  EXPECT_TRUE(Consume(base, b));
  EXPECT_FALSE(Consume(base, a)) << "auto-reset: one wait takes it";
  EXPECT_FALSE(Consume(other, c));

  // The base name compares exactly: another case is another name.
  std::u16string upper = base;
  upper[0] = u'o';
  SignalNamedEvent(upper);
  EXPECT_FALSE(Consume(base, a));
}

TEST_F(NamedEvents, CloseForgetsOneListenerAndAnUnknownIdDoesNothing) {
  const std::u16string base = ipc_test::UniqueName("Context/Switch");
  const int32_t a = CreateNamedEvent(base);
  const int32_t b = CreateNamedEvent(base);
  ASSERT_GT(a, 0);
  ASSERT_GT(b, 0);

  // Neither 0, the value returned on failure, nor a number not handed out may disturb the two live
  // listeners.
  CloseNamedEvent(0);
  CloseNamedEvent(b + 1000);
  CloseNamedEvent(a);
  EXPECT_EQ(NamedEvent::Open(Numbered(base, a)).error(), plat::ERROR_FILE_NOT_FOUND) << "no process holds it now";
  SignalNamedEvent(base);
  EXPECT_TRUE(Consume(base, b));

  CloseAllNamedEvents();
  EXPECT_EQ(NamedEvent::Open(Numbered(base, b)).error(), plat::ERROR_FILE_NOT_FOUND);
  // A fresh listener after the list was emptied still gets a new number.
  const int32_t c = CreateNamedEvent(base);
  EXPECT_GT(c, b);
}

TEST_F(NamedEvents, ListenersAreLimitedAndAClosedOneMakesRoomUnderANewNumber) {
  const std::u16string base = ipc_test::UniqueName("Stream/Open");
  std::vector<int32_t> ids;
  for (size_t i = 0; i < kMaxListenerEvents; ++i) {
    ids.push_back(CreateNamedEvent(base));
    ASSERT_GT(ids.back(), 0) << i;
  }
  // Cleared so that the error read below must come from the refused call.
  plat::SetLastError(0);
  EXPECT_EQ(CreateNamedEvent(base), 0);
  EXPECT_EQ(plat::GetLastError(), plat::ERROR_TOO_MANY_OPEN_FILES);

  // Any listener would do; taking one from the middle shows that room is made wherever it is
  // freed.
  CloseNamedEvent(ids[7]);
  const int32_t next = CreateNamedEvent(base);
  EXPECT_GT(next, ids.back()) << "a number is never handed out twice";
  SignalNamedEvent(base);
  EXPECT_TRUE(Consume(base, next));
  EXPECT_TRUE(Consume(base, ids.front()));
}

TEST_F(NamedEvents, ANameAnotherProcessHoldsIsSkipped) {
  const std::u16string base = ipc_test::UniqueName("Call/Ended");
  const int32_t first = CreateNamedEvent(base);
  ASSERT_GT(first, 0);
  // Relies on numbers being handed out in sequence.
  const std::u16string taken = Numbered(base, first + 1);  // the number the next call would use

  ipc_test::Pipe ready, done;
  const pid_t child = ipc_test::Spawn([&] {
    NamedEvent ev = NamedEvent::Create(taken, false, false);
    ready.Send(ev.valid() ? 'y' : 'n');
    // Keeps the child, and with it the event, alive until the parent has finished checking.
    done.Receive();
    return 0;
  });
  ASSERT_EQ(ready.Receive(), 'y');

  const int32_t next = CreateNamedEvent(base);
  // first + 1 is held by the child, so it is passed over.
  EXPECT_EQ(next, first + 2);
  // The other process's event is not ours: signalling our listeners leaves it alone.
  SignalNamedEvent(base);
  EXPECT_TRUE(Consume(base, next));
  EXPECT_FALSE(Consume(base, first + 1));

  done.Send('x');
  EXPECT_EQ(ipc_test::Reap(child), 0);
}

TEST_F(NamedEvents, APulseWithoutListenersWakesAnotherProcessWaitingOnTheBareName) {
  const std::u16string name = ipc_test::UniqueName("Instance/Started");
  ipc_test::Pipe ready;
  const pid_t child = ipc_test::Spawn([&] {
    NamedEvent ev = NamedEvent::Create(name, true, false);
    ready.Send(ev.valid() ? 'y' : 'n');
    const uint32_t r = ev.Wait(30000);
    // The exit code tells the parent what happened: 0 for woken, 1 for timed out, 2 for any other
    // result.
    return r == WAIT_OBJECT_0 ? 0 : r == WAIT_TIMEOUT ? 1 : 2;
  });
  ASSERT_EQ(ready.Receive(), 'y');
  NamedEvent watch = NamedEvent::Open(name);
  ASSERT_TRUE(watch.valid());
  // A pulse releases just those already waiting. Signalling before the child waits would be lost,
  // and the child would sit out its 30 seconds.
  ASSERT_TRUE(ipc_test::Eventually([&] { return EventTestHooks::Waiters(watch) == 1; }));

  SignalNamedEvent(name);
  EXPECT_EQ(ipc_test::Reap(child), 0);
  // A pulse leaves the event reset: a later wait is not released by it.
  EXPECT_EQ(watch.Wait(0), WAIT_TIMEOUT);
}

}  // namespace foundation_named_events_test
