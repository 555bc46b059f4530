// Deferred freeing: a retired node is freed only when no operation that was running at its
// retirement is still running.
#include "KavoUtils/Lumo/LumoNodeReclaimer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <vector>

// Own scope: the test executables compile their files in batches.
namespace lumoNodeReclaimerTestUnit {

namespace {

struct Node {
  long payload = 0;
  void* link = nullptr;  // not the first word: the offset is honoured
};

std::vector<void*> freed;

void RecordFree(void* node) { freed.push_back(node); }

bool WasFreed(const Node& n) { return std::find(freed.begin(), freed.end(), &n) != freed.end(); }

class LumoNodeReclaimer : public ::testing::Test {
protected:
  void SetUp() override { freed.clear(); }
};

TEST_F(LumoNodeReclaimer, LastToLeaveFreesWhatWasRetired) {
  TLumoNodeReclaimer r(offsetof(Node, link), RecordFree);
  Node a, b;
  r.Enter();
  r.Retire(&a);
  r.Retire(&b);
  EXPECT_TRUE(freed.empty());
  r.Leave();
  EXPECT_TRUE(WasFreed(a));
  EXPECT_TRUE(WasFreed(b));
  EXPECT_EQ(freed.size(), 2u);
}

TEST_F(LumoNodeReclaimer, NothingIsFreedWhileAnEarlierOperationRuns) {
  TLumoNodeReclaimer r(offsetof(Node, link), RecordFree);
  Node a, b;
  r.Enter();  // an operation that may have seen a and b
  {
    TLumoNodeReclaimer::Scope other(r);
    r.Retire(&a);
  }
  EXPECT_TRUE(freed.empty());
  {
    TLumoNodeReclaimer::Scope another(r);
    r.Retire(&b);
  }
  EXPECT_TRUE(freed.empty());
  r.Leave();
  EXPECT_EQ(freed.size(), 2u);
}

TEST_F(LumoNodeReclaimer, RetiredNodesGoOnceEach) {
  std::vector<Node> nodes(50);
  {
    TLumoNodeReclaimer r(offsetof(Node, link), RecordFree);
    r.Enter();
    // Operations that overlap the outer one hand their nodes back and forth.
    for (size_t i = 0; i < nodes.size(); ++i) {
      TLumoNodeReclaimer::Scope op(r);
      r.Retire(&nodes[i]);
    }
    EXPECT_TRUE(freed.empty());
    r.Leave();
    EXPECT_EQ(freed.size(), nodes.size());
  }
  EXPECT_EQ(freed.size(), nodes.size());
  std::sort(freed.begin(), freed.end());
  EXPECT_EQ(std::adjacent_find(freed.begin(), freed.end()), freed.end());
}

TEST_F(LumoNodeReclaimer, FreeRetiredAndDestructorFreeTheRest) {
  Node a, b;
  {
    TLumoNodeReclaimer r(offsetof(Node, link), RecordFree);
    r.Retire(&a);
    r.FreeRetired();
    EXPECT_TRUE(WasFreed(a));
    r.Retire(&b);
  }
  EXPECT_TRUE(WasFreed(b));
  EXPECT_EQ(freed.size(), 2u);
}

}  // namespace

}  // namespace lumoNodeReclaimerTestUnit
