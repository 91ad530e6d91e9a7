// The descriptor budget of a run over many files, as a table: the limit of
// open descriptors and the workers asked, against the shares the run takes.
// Each row names the one-line slip in cli/descriptor_budget.cpp that it
// catches.

#include <gtest/gtest.h>

#include <cstddef>

#include "cli/descriptor_budget.h"

namespace {

struct BudgetCase {
  const char* catches;  // the slip that this row fails for
  size_t limit;
  unsigned asked;
  unsigned workers;
  size_t chunk;
  size_t batch;
};

TEST(DescriptorBudgetTest, SharesTheLimitOut) {
  const BudgetCase cases[] = {
      {"the workers not capped at those asked (80 would fit)", DescriptorsWanted(8), 8, 8, 32,
       4096},
      {"the others' descriptors not set aside, or the batches given a half in place of a "
       "quarter of what is left (either: 4096)",
       DescriptorsWanted(8) - 400, 8, 8, 32, 3996},
      {"the smallest batches not kept back from the workers' share (3 workers), or the walk's "
       "share left out",
       1024, 16, 2, 32, 63},
      {"the chunk not halved under a low limit (32), or dropped to one file at once", 600, 4, 1, 16,
       41},
      {"the chunk halved one step too few or too many", 400, 4, 1, 1, 17},
      {"no worker when even one does not fit (0 workers), or the batch's share taken below "
       "zero (it wraps round, clamped to 4096)",
       256, 4, 1, 1, 1},
      {"a limit below the others' descriptors taken from (it wraps round: 2 workers of 32)", 40, 2,
       1, 1, 1},
      {"one worker asked for, with room to spare: more than asked", DescriptorsWanted(1) * 4, 1, 1,
       32, 4096},
  };
  for (const BudgetCase& c : cases) {
    SCOPED_TRACE(testing::Message()
                 << "limit " << c.limit << ", " << c.asked << " asked; catches: " << c.catches);
    const DescriptorShares shares = ShareDescriptors(c.limit, c.asked);
    EXPECT_EQ(shares.workers, c.workers);
    EXPECT_EQ(shares.chunk, c.chunk);
    EXPECT_EQ(shares.batch, c.batch);
  }
}

// Only a limit that leaves nothing beside the others' descriptors makes the
// walk wait for the workers before each folder: one past it runs freely.
TEST(DescriptorBudgetTest, OnlyALimitBelowTheOthersShareIsScarce) {
  for (const size_t limit : {size_t{0}, size_t{10}, kOthersDescriptors}) {
    EXPECT_TRUE(ShareDescriptors(limit, 4).scarce) << limit;
  }
  for (const size_t limit : {kOthersDescriptors + 1, size_t{1024}, DescriptorsWanted(4)}) {
    EXPECT_FALSE(ShareDescriptors(limit, 4).scarce) << limit;
  }
}

// What a run asks the system for is enough for all it asked: a term left
// out of DescriptorsWanted leaves the batches or the chunks short.
TEST(DescriptorBudgetTest, WhatIsWantedGivesFullShares) {
  for (const unsigned asked : {1u, 4u, 64u, 1024u}) {
    SCOPED_TRACE(asked);
    const DescriptorShares shares = ShareDescriptors(DescriptorsWanted(asked), asked);
    EXPECT_EQ(shares.workers, asked);
    EXPECT_EQ(shares.chunk, kLargestChunk);
    EXPECT_EQ(shares.batch, kLargestBatch);
    // One fewer descriptor and something gives.
    const DescriptorShares short1 = ShareDescriptors(DescriptorsWanted(asked) - 1, asked);
    EXPECT_LT(short1.batch, kLargestBatch);
  }
}

// However low or high the limit, a run has at least one worker, a chunk of
// one file and a batch of one, and no more than the largest of each: a
// share of zero stalls the run, one past the largest holds more than the
// limit lets it.
TEST(DescriptorBudgetTest, NoShareIsEverZeroOrPastTheLargest) {
  for (size_t limit = 0; limit <= DescriptorsWanted(16) + 64; limit += 7) {
    const DescriptorShares shares = ShareDescriptors(limit, 16);
    ASSERT_GE(shares.workers, 1u) << limit;
    ASSERT_LE(shares.workers, 16u) << limit;
    ASSERT_GE(shares.chunk, 1u) << limit;
    ASSERT_LE(shares.chunk, kLargestChunk) << limit;
    ASSERT_GE(shares.batch, 1u) << limit;
    ASSERT_LE(shares.batch, kLargestBatch) << limit;
  }
}

}  // namespace
