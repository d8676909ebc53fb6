// Image buffer: the block plans, row addressing inside blocks, and allocation failures that leave
// nothing behind.
#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory.h"
#include "toolkit/image_buffer.h"

namespace {

class ImageBufferTest : public ::testing::Test {
protected:
    void SetUp() override {
        MemPlanFailures(0, 0);
        live_ = MemLiveBlocks();
    }
    void TearDown() override {
        MemPlanFailures(0, 0);
        EXPECT_EQ(MemLiveBlocks(), live_) << "memory blocks leaked";
    }
    int64_t live_ = 0;
};

TEST_F(ImageBufferTest, BlockPlans) {
    struct Case {
        int32_t rowBytes, rows, perBlock, blockBytes, lastBytes;
    };
    const Case cases[] = {
        {1000, 150, 64, 64000, 22000},   // three blocks: rows 0-63, 64-127, 128-149
        {640, 100, 100, 64000, 64000},   // one block of exactly 64,000 bytes
        {64000, 5, 1, 64000, 64000},     // one row per block
        {100, 1280, 640, 64000, 64000},  // rows that divide evenly: the last block is full
        {333, 7, 7, 2331, 2331},         // fewer rows than a block holds
        {90000, 3, 1, 90000, 90000},     // a row longer than 64,000 bytes gets a block of its own
    };
    for (const Case& c : cases) {
        int32_t per = 0, block = 0, last = 0;
        PlanRowBlocks(c.rowBytes, c.rows, &per, &block, &last);
        EXPECT_EQ(per, c.perBlock) << c.rowBytes << " x " << c.rows;
        EXPECT_EQ(block, c.blockBytes) << c.rowBytes << " x " << c.rows;
        EXPECT_EQ(last, c.lastBytes) << c.rowBytes << " x " << c.rows;
    }
}

TEST_F(ImageBufferTest, RowsFollowEachOtherInsideTheirBlock) {
    struct Case {
        int32_t height, width, planes, blocks;
    };
    // Row bytes 1000 (3 blocks), 640 (1 block), 64,000 (1 row per block), 90,000 (wider than a block).
    const Case cases[] = {{150, 1000, 1, 3}, {100, 640, 1, 1}, {4, 64000, 1, 4}, {3, 30000, 3, 3}};
    for (const Case& c : cases) {
        ImageBuffer buffer;
        EXPECT_EQ(InitImageBuffer(&buffer, c.height, c.width, c.planes, 0),
                  static_cast<int64_t>(c.height) * (c.width * c.planes + 4));
        EXPECT_EQ(buffer.rowPtrs, nullptr);
        const int64_t before = MemLiveBlocks();
        ASSERT_EQ(AllocImageBuffer(&buffer), 0);
        EXPECT_EQ(MemLiveBlocks() - before, c.blocks + 1) << "the blocks and the pointer array";
        const int32_t rowBytes = c.width * c.planes;
        int32_t per = 0, block = 0, last = 0;
        PlanRowBlocks(rowBytes, c.height, &per, &block, &last);
        for (int32_t i = 0; i < c.height; ++i) {
            if (i % per != 0) {
                EXPECT_EQ(buffer.rowPtrs[i], buffer.rowPtrs[i - 1] + rowBytes) << "row " << i;
            }
            std::memset(buffer.rowPtrs[i], i & 0xFF, static_cast<size_t>(rowBytes));  // every byte is writable
        }
        for (int32_t i = 0; i < c.height; ++i)
            EXPECT_EQ(buffer.rowPtrs[i][rowBytes - 1], i & 0xFF) << "rows overlap at " << i;
        FreeImageBuffer(&buffer);
        EXPECT_EQ(buffer.rowPtrs, nullptr);
        EXPECT_EQ(MemLiveBlocks(), before);
    }
}

TEST_F(ImageBufferTest, FailedAllocationFreesEverythingAllocatedSoFar) {
    // 1000-byte rows x 150: the pointer array, then three blocks. Each of the four allocations fails
    // in turn (the third block is allocation 3).
    for (int64_t skip = 0; skip < 4; ++skip) {
        ImageBuffer buffer;
        InitImageBuffer(&buffer, 150, 1000, 1, 0);
        MemPlanFailures(skip, 1);
        EXPECT_EQ(AllocImageBuffer(&buffer), 3) << "allocation " << skip;
        MemPlanFailures(0, 0);
        EXPECT_EQ(buffer.rowPtrs, nullptr);
        EXPECT_EQ(MemLiveBlocks(), live_) << "allocation " << skip;
        FreeImageBuffer(&buffer);
    }
}

TEST_F(ImageBufferTest, RefusalsAndFreeingWhatWasNeverAllocated) {
    EXPECT_EQ(AllocBlockedRows(0, 10), nullptr);
    EXPECT_EQ(AllocBlockedRows(10, 0), nullptr);
    EXPECT_EQ(AllocBlockedRows(10, -1), nullptr);
    FreeBlockedRows(nullptr, 10, 10);
    ImageBuffer described;
    InitImageBuffer(&described, 20, 30, 3, 0);
    FreeImageBuffer(&described);
    FreeImageBuffer(&described);
    EXPECT_EQ(described.rowPtrs, nullptr);
    FreeBlockIfAny(nullptr);
}

TEST_F(ImageBufferTest, SizesOfLargeAreasDoNotOverflow) {
    ImageBuffer buffer;
    EXPECT_EQ(InitImageBuffer(&buffer, 32767, 32767, 3, 0), int64_t{32767} * (32767 * 3 + 4));
    EXPECT_EQ(InitImageBuffer(&buffer, 10, 20, 1, 2), int64_t{14} * (24 + 4));
    EXPECT_EQ(buffer.rows, 14);
}

}  // namespace
