// The POSIX device itself, below the driver: what open refuses (and that it
// leaks nothing doing so), closing under a blocked wait, and the overlapped
// write's completion.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "platform/comm/CommDevice.h"
#include "tests/support/pty/PtyPair.h"

using namespace platform::comm;
using namespace std::chrono_literals;

namespace {

// Must agree with the COM8 names written out in the tests below.
constexpr int kCom = 8;

// Counts the entries of /proc/self/fd. The descriptor opendir uses is counted too, on every call
// alike, so only the difference between two results means something.
int OpenFds() {
    int count = 0;
    if (DIR* d = ::opendir("/proc/self/fd")) {
        while (dirent* e = ::readdir(d)) count += e->d_name[0] != '.';
        ::closedir(d);
    }
    return count;
}

std::unique_ptr<CommDevice> Open(const std::string& name) {
    return CreateFile(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, OPEN_EXISTING,
                      FILE_FLAG_OVERLAPPED);
}

class PosixCommDeviceTest : public ::testing::Test {
protected:
    PtyPair pty{kCom};
};

TEST_F(PosixCommDeviceTest, EveryRefusedOpenClosesItsFd) {
    // Taken when the fixture's pty is already open, so its descriptors are part of the baseline.
    const int before = OpenFds();
    struct Case {
        std::string name;
        uint32_t error;
    } cases[] = {
        {"/dev/null", ERROR_FILE_NOT_FOUND},  // a character device, not a tty
        {"/tmp", ERROR_FILE_NOT_FOUND},       // not a device at all
        {"/dev/does-not-exist", ERROR_FILE_NOT_FOUND},
        {"\\\\.\\COM61", ERROR_FILE_NOT_FOUND},  // no such port
    };
    for (const Case& c : cases) {
        // All cases expect the same code, so without this reset a case that set no error would
        // pass on the one left by the case before.
        SetLastError(0);
        EXPECT_EQ(Open(c.name), nullptr) << c.name;
        EXPECT_EQ(GetLastError(), c.error) << c.name;
    }
    // Held by someone else's lock.
    const int other = ::open(pty.SlavePath().c_str(), O_RDWR | O_NOCTTY);
    // flock locks belong to the open file description, not to the process, so a second open in
    // this same process can play the other owner.
    ASSERT_EQ(::flock(other, LOCK_EX | LOCK_NB), 0);
    EXPECT_EQ(Open("\\\\.\\COM8"), nullptr);
    EXPECT_EQ(GetLastError(), ERROR_SHARING_VIOLATION);
    ::close(other);
    EXPECT_EQ(OpenFds(), before);

    auto device = Open("\\\\.\\COM8");
    ASSERT_NE(device, nullptr);
    EXPECT_GT(OpenFds(), before);
    EXPECT_TRUE(device->CloseHandle());
    // A second close must fail without touching a descriptor, since the number may by then belong
    // to another file.
    EXPECT_FALSE(device->CloseHandle());
    EXPECT_EQ(GetLastError(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(OpenFds(), before) << "the device fd and both eventfds are gone";
}

TEST_F(PosixCommDeviceTest, CloseHandleEndsAWaitUnderWayBeforeItClosesTheFd) {
    auto device = Open(pty.SlavePath());
    ASSERT_NE(device, nullptr);
    device->SetCommMask(EV_RXCHAR);
    auto waited = std::async(std::launch::async, [&] {
        uint32_t events = 0;
        const bool ok = device->WaitCommEvent(&events, nullptr);
        // Read on the waiting thread straight after the call, so the code belongs to this wait and
        // not to CloseHandle on the other thread.
        return std::make_pair(ok, GetLastError());
    });
    // A wait that returned at once would be ready here, and the test would then say nothing about
    // closing under a blocked one.
    EXPECT_EQ(waited.wait_for(30ms), std::future_status::timeout);
    EXPECT_TRUE(device->CloseHandle());
    ASSERT_EQ(waited.wait_for(5s), std::future_status::ready);
    const auto [ok, error] = waited.get();
    EXPECT_FALSE(ok);
    EXPECT_EQ(error, ERROR_OPERATION_ABORTED);
}

TEST_F(PosixCommDeviceTest, APendingWriteCompletesWhenThePeerReadsAndTheBufferIsFreeAtOnce) {
    auto device = Open(pty.SlavePath());
    ASSERT_NE(device, nullptr);
    std::vector<char> data(64 * 1024);
    // A period of 251 does not divide the usual block sizes: 4096 bytes further on, the pattern is
    // shifted by 80, so a lost or swapped block shows.
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i % 251);
    const std::string expected(data.begin(), data.end());
    OVERLAPPED ov{};
    // Starts at 99 so that the 0 checked below must have been stored by WriteFile.
    uint32_t written = 99;
    EXPECT_FALSE(device->WriteFile(data.data(), static_cast<uint32_t>(data.size()), &written, &ov));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING) << "more than a pty holds";
    EXPECT_EQ(written, 0u);
    // Wipes the caller's buffer while most of the write is pending. If the device still read from
    // it, zeros would reach the peer; `expected` was copied before.
    std::fill(data.begin(), data.end(), '\0');

    COMSTAT stat{};
    ASSERT_TRUE(device->ClearCommError(nullptr, &stat));
    EXPECT_GT(stat.cbOutQue, 0u);
    uint32_t done = 0;
    // With false the call only polls; nobody has read from the master side yet, so the write
    // cannot be complete.
    EXPECT_FALSE(device->GetOverlappedResult(&ov, &done, false));
    EXPECT_EQ(GetLastError(), ERROR_IO_PENDING);

    std::string received;
    // Needs its own thread: the waiting call below returns only when all 65536 bytes are written,
    // and that takes a reader emptying the pty meanwhile.
    std::thread peer([&] { received = pty.ReadExactly(expected.size()); });
    EXPECT_TRUE(device->GetOverlappedResult(&ov, &done, true));
    EXPECT_EQ(done, expected.size());
    peer.join();
    EXPECT_TRUE(received == expected);
    ASSERT_TRUE(device->ClearCommError(nullptr, &stat));
    EXPECT_EQ(stat.cbOutQue, 0u);
}

TEST_F(PosixCommDeviceTest, PurgeDropsWhatIsQueuedAndNothingElse) {
    auto device = Open(pty.SlavePath());
    ASSERT_NE(device, nullptr);
    std::string big(40000, 'q');
    uint32_t written = 0;
    device->WriteFile(big.data(), static_cast<uint32_t>(big.size()), &written, nullptr);
    EXPECT_TRUE(device->PurgeComm(PURGE_TXCLEAR | PURGE_RXCLEAR));
    COMSTAT stat{};
    device->ClearCommError(nullptr, &stat);
    EXPECT_EQ(stat.cbOutQue, 0u);
    // The purge does not take back those bytes. Left in place, they would come out ahead of
    // "after" and ReadExactly(5) would return q's.
    pty.ReadAvailable(20);  // whatever had reached the kernel
    ASSERT_TRUE(device->WriteFile("after", 5, &written, nullptr));
    EXPECT_EQ(pty.ReadExactly(5), "after");
}

}  // namespace
