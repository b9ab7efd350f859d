// The two signal queues: order, ownership, and the warning of a queue that
// grows without anyone draining it.
#include <memory>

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

// Past 65,536 signals one warning, another each time the count doubles;
// emptying the queue re-arms it. Nothing is dropped.
TYPED_TEST(SignalQueueTest, WarnsWhenNoOneDrainsIt) {
  auto queue = TypeParam::Queue::create();
  auto signal = TypeParam::make();
  tavrin::testing::LogCapture log;
  for (int i = 0; i < 65536; ++i) queue->send(signal);
  EXPECT_THAT(log.lines(), IsEmpty());
  queue->send(signal);
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_THAT(log.lines()[0], ::testing::HasSubstr("holds 65537 signals"));
  for (int i = 65537; i < 131073; ++i) queue->send(signal);
  ASSERT_EQ(log.lines().size(), 2u);
  EXPECT_THAT(log.lines()[1], ::testing::HasSubstr("holds 131073 signals"));
  EXPECT_EQ(queue->size(), 131073u);

  queue->clear();
  for (int i = 0; i < 65537; ++i) queue->send(signal);
  EXPECT_EQ(log.lines().size(), 3u);
}

}  // namespace
}  // namespace zelktavrin::test
