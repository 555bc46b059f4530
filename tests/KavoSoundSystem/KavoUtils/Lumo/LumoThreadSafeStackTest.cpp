// The tagged stack on one thread: order, results of Push and Pop, tags, Clear.
#include "KavoUtils/Lumo/LumoThreadSafeStack.h"

#include <gtest/gtest.h>

// Own scope: the test executables compile their files in batches.
namespace lumoThreadSafeStackTestUnit {

namespace {

struct Entry {
  void* link = nullptr;
  int payload = 0;
};

TEST(LumoThreadSafeStack, LastInFirstOut) {
  TLumoThreadSafeStack stack;
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(stack.Pop(), nullptr);
  Entry a, b, c;
  EXPECT_EQ(stack.Push(&a), nullptr);
  EXPECT_EQ(stack.Push(&b), &a);
  EXPECT_EQ(stack.Push(&c), &b);
  EXPECT_FALSE(stack.IsEmpty());
  EXPECT_EQ(stack.Pop(), &c);
  EXPECT_EQ(stack.Pop(), &b);
  EXPECT_EQ(stack.Pop(), &a);
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_TRUE(stack.IsEmpty());
}

TEST(LumoThreadSafeStack, EveryChangeRaisesTheTag) {
  TLumoThreadSafeStack stack;
  EXPECT_EQ(stack.GetHead(), (TLumoTaggedPointer{nullptr, 0}));
  Entry a;
  stack.Push(&a);
  EXPECT_EQ(stack.GetHead(), (TLumoTaggedPointer{&a, 1}));
  stack.Pop();
  stack.Pop();  // empty: no change
  EXPECT_EQ(stack.GetHead(), (TLumoTaggedPointer{nullptr, 2}));
  stack.Push(&a);  // the same entry back on top carries a new tag
  EXPECT_EQ(stack.GetHead(), (TLumoTaggedPointer{&a, 3}));
}

TEST(LumoThreadSafeStack, ClearForgetsEntriesWithoutTouchingThem) {
  TLumoThreadSafeStack stack;
  Entry a, b;
  a.payload = 11;
  b.payload = 22;
  stack.Push(&a);
  stack.Push(&b);
  stack.Clear();
  EXPECT_TRUE(stack.IsEmpty());
  EXPECT_EQ(stack.GetHead(), (TLumoTaggedPointer{nullptr, 0}));
  EXPECT_EQ(stack.Pop(), nullptr);
  EXPECT_EQ(a.payload, 11);
  EXPECT_EQ(b.payload, 22);
  EXPECT_EQ(b.link, &a);  // the link words written by the pushes stay
}

}  // namespace

}  // namespace lumoThreadSafeStackTestUnit
