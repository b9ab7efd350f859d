// The two signal queues: order, ownership, and the warning of a queue that
// grows without anyone draining it.
#include <chrono>
#include <memory>
#include <string>
#include <type_traits>
#include <vector>

#include <gmock/gmock.h>

#include <tavrin/Physics/Signals/BoolInputSignal.h>
#include <tavrin/Physics/Signals/ValueOutputSignal.h>
#include <zelktavrin/SignalQueues.h>

#include "LogCapture.h"

namespace zelktavrin::test {
namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;

struct InputKind {
  using Queue = InputSignalQueue;
  static InputSignalPtr make() { return tavrin::Physics::Signals::BoolInputSignal::create(true, nullptr); }
};
struct OutputKind {
  using Queue = OutputSignalQueue;
  static OutputSignalPtr make() { return tavrin::Physics::Signals::ValueOutputSignal::from_bool(true, nullptr); }
};

template <typename Kind>
class SignalQueueTest : public ::testing::Test {};
using Kinds = ::testing::Types<InputKind, OutputKind>;
TYPED_TEST_SUITE(SignalQueueTest, Kinds);

TYPED_TEST(SignalQueueTest, KeepsSendingOrderAndSharesOwnership) {
  auto queue = TypeParam::Queue::create();
  EXPECT_THAT(queue->popSignals(), IsEmpty());
  EXPECT_TRUE(queue->empty());

  auto a = TypeParam::make(), b = TypeParam::make();
  std::weak_ptr watchA = a;
  queue->send(a);
  queue->send(b);
  queue->send(a);  // the same object twice is queued twice
  queue->send(nullptr);
  EXPECT_EQ(queue->size(), 4u);
  EXPECT_THAT(queue->getSignals(), ElementsAre(a, b, a, nullptr));

  a.reset();
  auto popped = queue->popSignals();
  EXPECT_TRUE(queue->empty());
  EXPECT_EQ(queue->size(), 0u);
  EXPECT_THAT(popped, ElementsAre(watchA.lock(), b, watchA.lock(), nullptr));
  popped.clear();
  EXPECT_TRUE(watchA.expired());  // the popped array held the last reference

  auto c = TypeParam::make();
  std::weak_ptr watchC = c;
  queue->send(std::move(c));
  queue->clear();
  EXPECT_TRUE(queue->empty());
  EXPECT_TRUE(watchC.expired());
}

// A clock the test moves by hand.
detail::QueueGrowthWatch::Clock::time_point now;
detail::QueueGrowthWatch::Clock::time_point testClock() { return now; }

// The growth watch: a queue that someone drains never warns, however many
// signals pass through it and however long between two drains; one that no
// one drains warns once it has held more than 65,536 signals for a second,
// and at most once a second after that. Nothing is dropped.
TYPED_TEST(SignalQueueTest, WarnsOnlyWhenNoOneDrainsIt) {
  using namespace std::chrono_literals;
  auto queue = TypeParam::Queue::create();
  queue->growthWatch().setClock(&testClock);
  auto signal = TypeParam::make();
  const auto send = [&](int count) {
    for (int i = 0; i < count; ++i) queue->send(signal);
  };
  tavrin::testing::LogCapture log;
  for (int step = 0; step < 2; ++step) {
    send(70000);
    now += 2s;
    EXPECT_EQ(queue->popSignals().size(), 70000u);
  }
  EXPECT_THAT(log.lines(), IsEmpty());

  send(70000);
  now += 900ms;
  send(4096);
  EXPECT_THAT(log.lines(), IsEmpty());
  now += 200ms;
  send(4096);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0], std::string("warning ") + (std::is_same_v<TypeParam, InputKind> ? "Input" : "Output") +
                                " signal queue holds 77825 signals that no one has taken; is a listener draining it?");
  send(8192);
  now += 900ms;
  send(4096);
  EXPECT_EQ(log.lines().size(), 1u);
  now += 200ms;
  send(4096);
  EXPECT_EQ(log.lines().size(), 2u);
  EXPECT_EQ(queue->size(), 94576u);
}

// The output queue of a listener whose refresh replaces more than 65,536
// signals at every step never warns: a refresh takes the last ones.
TEST(OutputSignalQueueTest, RefreshesDoNotWarn) {
  using namespace std::chrono_literals;
  auto queue = OutputSignalQueue::create();
  queue->growthWatch().setClock(&testClock);
  const auto listener = queue->join();
  std::vector<OutputSignalPtr> fresh;
  tavrin::testing::LogCapture log;
  for (int step = 0; step < 3; ++step) {
    queue->release(listener);
    fresh.assign(70000, OutputKind::make());
    queue->refill(listener, fresh);
    now += 2s;
  }
  EXPECT_EQ(queue->size(), 70000u);
  EXPECT_THAT(log.lines(), IsEmpty());
}

}  // namespace
}  // namespace zelktavrin::test
