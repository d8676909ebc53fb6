// The platform layer's memory blocks, resource blobs and shared files.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "platform/files.h"
#include "platform/memory.h"
#include "platform/resblob.h"

namespace {

// The live-block count is read first so that the checks compare against it, not against zero, and
// blocks left by other tests do not matter.
TEST(MemoryBlocks, LockFindUnlockFree) {
    const int64_t live = MemLiveBlocks();
    MemHandle block = MemAlloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(MemSize(block), 100u);
    auto* p = static_cast<uint8_t*>(MemLock(block));
    ASSERT_NE(p, nullptr);
    std::memset(p, 0xAB, 100);
    // A locked address maps back to the handle it came from, and the test expects 16-byte
    // alignment of that address.
    EXPECT_EQ(MemHandleOf(p), block);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
    // Unlocking after a single lock is expected to return false.
    EXPECT_FALSE(MemUnlock(block));
    EXPECT_EQ(MemLiveBlocks(), live + 1);
    MemFree(block);
    EXPECT_EQ(MemLiveBlocks(), live);
    // Null is accepted everywhere: freeing it is harmless, and locking or looking it up gives
    // null.
    MemFree(nullptr);
    EXPECT_EQ(MemLock(nullptr), nullptr);
    EXPECT_EQ(MemHandleOf(nullptr), nullptr);
}

TEST(MemoryBlocks, ZeroedBlocksAreCleared) {
    MemHandle block = MemAllocZeroed(4096);
    const auto* p = static_cast<const uint8_t*>(MemLock(block));
    ASSERT_NE(p, nullptr);
    for (int i = 0; i < 4096; ++i) ASSERT_EQ(p[i], 0);
    MemFree(block);
}

// With the plan (2, 2), the first two allocations succeed, the next two fail and the fifth
// succeeds again.
TEST(MemoryBlocks, PlannedFailuresSkipThenFail) {
    MemPlanFailures(2, 2);
    std::vector<MemHandle> got;
    for (int i = 0; i < 5; ++i) got.push_back(MemAlloc(8));
    // The plan is cleared before the checks so that no later allocation in this process fails by
    // it.
    MemPlanFailures(0, 0);
    EXPECT_NE(got[0], nullptr);
    EXPECT_NE(got[1], nullptr);
    EXPECT_EQ(got[2], nullptr);
    EXPECT_EQ(got[3], nullptr);
    EXPECT_NE(got[4], nullptr);
    // The two null handles go through MemFree as well, which the first test shows is allowed.
    for (MemHandle h : got) MemFree(h);
}

TEST(MemoryBlocks, OversizedRequestsFail) {
    // The limit is inclusive: 1000 bytes succeed and 1001 fail.
    MemSetLimit(1000);
    EXPECT_EQ(MemAlloc(1001), nullptr);
    MemHandle ok = MemAlloc(1000);
    EXPECT_NE(ok, nullptr);
    MemFree(ok);
    // With the limit set back to 0, a request of UINT64_MAX must still fail.
    MemSetLimit(0);
    EXPECT_EQ(MemAlloc(UINT64_MAX), nullptr);
}

TEST(ResourceBlob, FindsByTypeAndNumericOrTextName) {
    std::vector<resblob::Entry> entries(4);
    entries[0] = {"STRING", "", 303, 1033, {'t', 'o', 'o'}};
    entries[1] = {"CURSOR", "GLOBE1", 0, 1033, {1, 2, 3, 4, 5}};
    entries[2] = {"TIFF", "", 17000, 1033, {9}};
    entries[3] = {"EMPTY", "", 1, 1033, {}};
    const auto blob = resblob::Build(entries);
    const resblob::View view(blob);
    ASSERT_TRUE(view.Valid());
    EXPECT_EQ(view.Count(), 4u);
    // Type and text names match without regard to case, so "string" finds "STRING" and "globe1"
    // finds "GLOBE1".
    const auto s = view.Find("string", 303u);
    EXPECT_EQ(std::string(s.begin(), s.end()), "too");
    EXPECT_EQ(view.Find("cursor", "globe1").size(), 5u);
    EXPECT_EQ(view.Find("TIFF", 17000u)[0], 9);
    // A missing number, or the right number under another type, gives a null address.
    EXPECT_EQ(view.Find("TIFF", 17001u).data(), nullptr);
    EXPECT_EQ(view.Find("CURSOR", 303u).data(), nullptr);
    // An empty resource exists (non-null address) but has no bytes.
    EXPECT_NE(view.Find("EMPTY", 1u).data(), nullptr);
    EXPECT_TRUE(view.Find("EMPTY", 1u).empty());
}

TEST(ResourceBlob, DamagedBlobsReadAsEmpty) {
    std::vector<resblob::Entry> entries(1);
    entries[0] = {"STRING", "", 1, 1033, {'x'}};
    auto blob = resblob::Build(entries);
    // Truncated, wrong magic, and an entry pointing past the end.
    const std::vector<uint8_t> truncated(blob.begin(), blob.begin() + 20);
    auto badMagic = blob;
    badMagic[0] = 'X';
    auto badOffset = blob;
    badOffset[12 + 16] = 0xFF;
    badOffset[12 + 17] = 0xFF;
    // Each damaged form must report invalid, and Find must give null rather than read past the
    // blob.
    for (const auto& b : {truncated, badMagic, badOffset}) {
        const resblob::View view(b);
        EXPECT_FALSE(view.Valid());
        EXPECT_EQ(view.Find("STRING", 1u).data(), nullptr);
    }
}

std::string Contents(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// A new file is published whole under its name, never over a file published first, and leaves
// nothing else in the folder: made without a name, or, where the file system makes no unnamed
// files, under a private name that is gone again.
TEST(SharedFiles, PublishedFileIsNeverReplaced) {
    namespace fs = std::filesystem;
    // The process id keeps concurrent test runs out of each other's folders.
    const fs::path dir = fs::temp_directory_path() / ("ov-files-" + std::to_string(getpid()));
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed" : "private name");
        SetUnnamedFilesForTesting(unnamed);
        // Each pass starts from an empty folder, so counts from the earlier pass cannot leak in.
        fs::remove_all(dir);
        fs::create_directories(dir);
        const std::string path = (dir / "shared.set").string();
        auto publish = [&](const char* text) {
            NewFile created;
            EXPECT_TRUE(CreateNewFile(path, created));
            // A failed creation is already reported by the check above; returning Failed skips the
            // checks that need an open file.
            if (created.file == nullptr) return PublishResult::Failed;
            EXPECT_EQ(created.privatePath.empty(), unnamed);
            if (!unnamed) {
                EXPECT_EQ(fs::path(created.privatePath).parent_path(), dir);
            }
            // Expected entries: 0 in unnamed mode or 1 private file, plus 1 once shared.set
            // exists, so the second publish in private mode sees 2.
            EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), (unnamed ? 0 : 1) + (fs::exists(path) ? 1 : 0));
            // The bytes reach the file before its name is given, as a writer's must.
            std::fputs(text, created.file);
            EXPECT_EQ(std::fflush(created.file), 0);
            if (!unnamed) {
                EXPECT_EQ(Contents(created.privatePath), text);
            }
            std::string unsynced;
            const PublishResult result = PublishNewFile(created, path, unsynced);
            EXPECT_EQ(unsynced, "");
            // Publishing takes the stream over, leaving the caller's file pointer null.
            EXPECT_EQ(created.file, nullptr);
            return result;
        };
        EXPECT_EQ(publish("first"), PublishResult::Published);
        EXPECT_EQ(Contents(path), "first");
        // The second file finds the name taken, the first file's bytes stay, and only one entry
        // remains, so the private file is removed.
        EXPECT_EQ(publish("second"), PublishResult::NameTaken);
        EXPECT_EQ(Contents(path), "first");
        EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1);
    }
    // Unnamed files are switched back on for any test that runs after this one.
    SetUnnamedFilesForTesting(true);
    fs::remove_all(dir);
}

}  // namespace
