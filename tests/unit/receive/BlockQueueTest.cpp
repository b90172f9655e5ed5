// The receive block and the block queue between the reader and the dispatcher.
#include <gtest/gtest.h>

#include <string>

#include "receive/BlockQueue.h"
#include "receive/ReceiveBlock.h"

namespace {

ReceiveBlock Block(const std::string& s) {
    return ReceiveBlock::FromBytes(reinterpret_cast<const uint8_t*>(s.data()),
                                   static_cast<int>(s.size()));
}

// length counts the closing zero, so one comes off. The block must be filled: a length of 0 would
// turn into a huge size.
std::string Bytes(const ReceiveBlock& b) {
    return std::string(reinterpret_cast<const char*>(b.data), static_cast<size_t>(b.length - 1));
}

TEST(ReceiveBlock, CarriesTheBytesAZeroByteAndNothingElse) {
    ReceiveBlock b = Block("ABCDE");
    EXPECT_EQ(b.length, 6);
    EXPECT_EQ(b.reserved, 0u);
    // The count of 6 is needed, or the string would end at its zero byte.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(b.data), 6), std::string("ABCDE\0", 6));
    for (int i = 5; i < ReceiveBlock::kDataSize; ++i) ASSERT_EQ(b.data[i], 0) << "at " << i;
}

TEST(ReceiveBlock, NeverWritesPastItsDataArea) {
    std::string big(5000, 'x');
    ReceiveBlock b = Block(big);
    // Input that is too long is cut: kDataSize - 1 bytes are kept and the last place goes to the
    // zero.
    EXPECT_EQ(b.length, ReceiveBlock::kDataSize);
    EXPECT_EQ(b.data[ReceiveBlock::kDataSize - 2], 'x');
    EXPECT_EQ(b.data[ReceiveBlock::kDataSize - 1], 0);
    EXPECT_EQ(b.reserved, 0u);
}

TEST(BlockQueue, BlocksComeOutWholeInTheOrderTheyWentIn) {
    BlockQueue q;
    ReceiveBlock out;
    EXPECT_FALSE(q.CopyHead(&out));
    // 25 blocks spread over three chunks of ten, so the order is also checked across chunk
    // borders.
    for (int i = 0; i < 25; ++i) ASSERT_TRUE(q.Append(Block("block " + std::to_string(i))));
    EXPECT_EQ(q.Count(), 25);
    for (int i = 0; i < 25; ++i) {
        // CopyHead leaves the block in the queue; only RemoveHead takes it out, so each turn needs
        // both.
        ASSERT_TRUE(q.CopyHead(&out));
        EXPECT_EQ(Bytes(out), "block " + std::to_string(i));
        EXPECT_EQ(out.data[out.length - 1], 0);
        q.RemoveHead();
    }
    EXPECT_EQ(q.Count(), 0);
    EXPECT_FALSE(q.CopyHead(&out));
}

TEST(BlockQueue, StorageComesInChunksOfTenAndGoesBackWhenEmpty) {
    BlockQueue q;
    EXPECT_EQ(q.ChunkCount(), 0);
    for (int i = 0; i < 10; ++i) q.Append(Block("a"));
    EXPECT_EQ(q.ChunkCount(), 1);
    q.Append(Block("b"));  // the eleventh takes a second chunk
    EXPECT_EQ(q.ChunkCount(), 2);
    // This takes out every block of the first chunk, yet its storage stays: chunks go back
    // together, when the last block leaves.
    for (int i = 0; i < 10; ++i) q.RemoveHead();
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.ChunkCount(), 2);  // still one entry in
    q.RemoveHead();
    EXPECT_EQ(q.Count(), 0);
    EXPECT_EQ(q.ChunkCount(), 0);

    // After emptying, the next append works on new storage.
    ASSERT_TRUE(q.Append(Block("again")));
    EXPECT_EQ(q.Count(), 1);
    EXPECT_EQ(q.ChunkCount(), 1);
    ReceiveBlock out;
    ASSERT_TRUE(q.CopyHead(&out));
    EXPECT_EQ(Bytes(out), "again");
}

TEST(BlockQueue, ARemovedPlaceIsReusedInsteadOfNewStorage) {
    BlockQueue q;
    // A steady trickle (one in, one out, never empty) stays in one chunk.
    q.Append(Block("0"));
    // Append comes before RemoveHead, so the count moves between 1 and 2 and the storage is never
    // given back. Without reuse, 1000 blocks would need 100 chunks.
    for (int i = 1; i < 1000; ++i) {
        q.Append(Block(std::to_string(i)));
        ReceiveBlock out;
        q.CopyHead(&out);
        ASSERT_EQ(Bytes(out), std::to_string(i - 1));
        q.RemoveHead();
        ASSERT_EQ(q.ChunkCount(), 1);
    }
    EXPECT_EQ(q.Count(), 1);
}

TEST(BlockQueue, DestroyingAFullQueueReleasesEverything) {
    // Under the address sanitizer a leak here fails the run.
    auto* q = new BlockQueue();
    for (int i = 0; i < 37; ++i) q->Append(Block("left over"));
    // 37 blocks need four chunks, the last one partly filled.
    EXPECT_EQ(q->ChunkCount(), 4);
    delete q;
}

}  // namespace
