// A port that will not open, from the refusing call to the words the port
// page shows: the device layer's record of the refusal comes back with the
// port objects, and the explanation is made from it alone. The device node
// named in the record is watched with inotify: nothing may open it again
// while the failure is explained.
#include <grp.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "CPP_ALL/COMLINK/ComLink.h"
#include "pages/OpenFailureText.h"
#include "pages/PortObjects.h"
#include "platform/comm/CommDevice.h"
#include "platform/comm/OpenFailure.h"
#include "tests/support/comm/FakeCommPorts.h"

namespace fs = std::filesystem;
using namespace platform::comm;

namespace {

using Kind = CommError::Kind;

// Everything an explanation may look at, in a tree of its own: the device
// node stand-in, the port directory, and a proc directory whose lock table
// names a holder of the node.
class OpenFailureCause : public ::testing::Test {
protected:
    // The holder's process number goes into both the lock table and the name of its proc
    // directory, and the table's expected texts spell it out as "process 4242", so it cannot
    // change here alone.
    static constexpr int kHolder = 4242;

    void SetUp() override {
        char pattern[] = "/tmp/vf-openfailure-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        root = pattern;
        node = root / "dev" / "ttyUSB0";
        fs::create_directories(node.parent_path());
        std::ofstream(node) << "";
        fs::create_directories(root / "ports");
        fs::create_directories(root / "sys/class/tty");
        env = PortEnvironment::AtRoot(root.string());
        env.portDir = (root / "ports").string();

        // The lock table identifies a file by device number and inode, not by path, so the line
        // has to be built from the stat of the node just made. Major and minor are written in hex
        // and the inode in decimal: 8, 1 and 1234 give "08:01:1234".
        struct stat st {};
        ASSERT_EQ(::stat(node.c_str(), &st), 0);
        char lock[160];
        std::snprintf(lock, sizeof lock, "1: FLOCK  ADVISORY  WRITE %d %02x:%02x:%lu 0 EOF\n",
                      kHolder, ::major(st.st_dev), ::minor(st.st_dev),
                      static_cast<unsigned long>(st.st_ino));
        fs::create_directories(root / "proc" / std::to_string(kHolder));
        std::ofstream(root / "proc/locks") << lock;
        // This is the name the busy texts show in front of the process number.
        std::ofstream(root / "proc" / std::to_string(kHolder) / "comm") << "minicom\n";
        env.procDir = (root / "proc").string();

        // The watch starts last, after the node has been written, so SetUp's own open of it is not
        // counted. Without IN_NONBLOCK the read in NodeOpens would hang once the queue is empty,
        // which is the passing case.
        m_watch = ::inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(m_watch, 0);
        // The directory is watched rather than the node, so opening any file in it counts, and the
        // events carry the file's name.
        ASSERT_GE(::inotify_add_watch(m_watch, node.parent_path().c_str(), IN_OPEN), 0);
    }
    void TearDown() override {
        // TearDown also runs when an assertion ended SetUp early, and then there may be no
        // descriptor to close.
        if (m_watch >= 0) ::close(m_watch);
        fs::remove_all(root);
    }

    // How often a file of the device directory was opened since SetUp.
    int NodeOpens() const {
        alignas(inotify_event) char buffer[4096];
        int opens = 0;
        for (;;) {
            // Reading takes the events off the queue, so a second call would count only what was
            // opened after the first. The tests therefore call this once, after the explanation is
            // made.
            const ssize_t n = ::read(m_watch, buffer, sizeof buffer);
            // An empty queue makes the non-blocking read return -1, which is the normal way out of
            // the loop.
            if (n <= 0) return opens;
            // One read can return several records of different lengths, so each step is the header
            // plus that record's own name field: a 16-byte header with a 16-byte name puts the
            // next record at 32.
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                // An open of the directory itself, as when it is listed, has no name (len is 0)
                // and is not counted.
                if (event->len > 0 && (event->mask & IN_OPEN)) ++opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
    }

    fs::path root;
    fs::path node;
    PortEnvironment env;
    fakecomm::FakeCommPorts ports;

private:
    int m_watch = -1;
};

struct CauseCase {
    const char* name;
    Kind kind;
    uint32_t code;
    const char* call;
    int osCode;
    bool nodeThere;        // the record names the node, else a path with nothing there
    std::string expected;  // the explanation; @ stands for the device path
};

// GoogleTest finds this by argument type and prints the row's name instead of the bytes of the
// struct.
void PrintTo(const CauseCase& c, std::ostream* os) { *os << c.name; }

class OpenFailureCauses : public OpenFailureCause,
                          public ::testing::WithParamInterface<CauseCase> {};

// Only the first @ is replaced, and a text without one comes back unchanged.
std::string WithDevice(std::string text, const std::string& device) {
    const size_t at = text.find('@');
    if (at != std::string::npos) text.replace(at, 1, device);
    return text;
}

TEST_P(OpenFailureCauses, TheRefusedOpensOwnRecordIsExplainedAndTheDeviceIsNotOpenedAgain) {
    const CauseCase& c = GetParam();
    // SetUp creates only ttyUSB0, so ttyUSB9 is a path with nothing behind it.
    const std::string device = c.nodeThere ? node.string() : (root / "dev/ttyUSB9").string();
    CommError refusal;
    refusal.kind = c.kind;
    refusal.code = c.code;
    refusal.call = c.call;
    refusal.osCode = c.osCode;
    refusal.device = device;
    auto com3 = ports.Add(3);
    com3->RefuseOpen(refusal);

    PortObjects objects;
    int error = 0;
    ASSERT_EQ(objects.Open(3, 9600, &error), PortObjects::Opened::kOpenFailed);
    EXPECT_EQ(error, CL_FAILED) << "the code callers see stays the general failure";
    EXPECT_FALSE(objects.IsOpen());
    const CommError& kept = objects.OpenCause();
    EXPECT_EQ(kept.kind, c.kind);
    // The call is a C string, so its characters are compared, not the pointer.
    EXPECT_STREQ(kept.call, c.call);
    EXPECT_EQ(kept.osCode, c.osCode);
    EXPECT_EQ(kept.device, device);

    const OpenFailure why = ExplainOpenFailure("\\\\.\\COM3", kept, env);
    const std::string text = OpenFailureText::Explain(why);
    // The node's group depends on who runs the tests, so the table holds only the text up to the
    // group name, which is looked up here. rfind with position 0 tests for a beginning: whatever
    // follows the group and its full stop is left unchecked.
    if (c.kind == Kind::kPermissionDenied) {
        struct stat st {};
        // A stat does not open the file, so it adds nothing to the count checked below.
        ASSERT_EQ(::stat(node.c_str(), &st), 0);
        const group* g = ::getgrgid(st.st_gid);
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(why.group, g->gr_name);
        EXPECT_EQ(text.rfind(WithDevice(c.expected, device) + g->gr_name + ".", 0), 0u) << text;
    } else {
        EXPECT_EQ(text, WithDevice(c.expected, device));
    }
    EXPECT_EQ(why.kind, c.kind);

    EXPECT_EQ(ports.OpenRequests().size(), 1u) << "one open, the driver's";
    EXPECT_EQ(com3->CountOf("CreateFile"), 1);
    EXPECT_EQ(NodeOpens(), 0) << "the explanation opened the device node";
}

// The row names become part of the test names, so they must be unique and hold only letters,
// digits and underscores. Both held rows expect the same words, because the holder comes from the
// lock table and not from the refusing call.
INSTANTIATE_TEST_SUITE_P(
    Table, OpenFailureCauses,
    ::testing::Values(
        CauseCase{"Missing", Kind::kAbsent, ERROR_FILE_NOT_FOUND, "open", ENOENT, false,
                  "COM3 (@) does not exist (any more). Is the adapter plugged in?"},
        CauseCase{"NoHardware", Kind::kAbsent, ERROR_FILE_NOT_FOUND, "open", ENXIO, true,
                  "COM3 (@) has no hardware behind it."},
        CauseCase{"Permission", Kind::kPermissionDenied, ERROR_ACCESS_DENIED, "open", EACCES, true,
                  "Permission denied on COM3 (@). The device belongs to the group "},
        CauseCase{"HeldByAnotherProgram", Kind::kBusy, ERROR_SHARING_VIOLATION, "flock",
                  EWOULDBLOCK, true,
                  "COM3 (@) is in use by another program: minicom (process 4242). Close that "
                  "program, then press Next again."},
        CauseCase{"HeldByItsExclusiveFlag", Kind::kBusy, ERROR_SHARING_VIOLATION, "open", EBUSY,
                  true,
                  "COM3 (@) is in use by another program: minicom (process 4242). Close that "
                  "program, then press Next again."},
        CauseCase{"NotATty", Kind::kNotSerial, ERROR_FILE_NOT_FOUND, "tcgetattr", ENOTTY, true,
                  "COM3 (@) is not a serial device."},
        CauseCase{"SettingsRefused", Kind::kOther, ERROR_GEN_FAILURE, "tcsetattr", EIO, true,
                  "COM3 (@) cannot be opened: Input/output error."}),
    [](const ::testing::TestParamInfo<CauseCase>& row) { return row.param.name; });

TEST_F(OpenFailureCause, ANumberThatLedToNoDeviceIsExplainedFromTheTreeNotFromAnOpen) {
    // COM4 was never added: the open refuses it as no such port, naming no device.
    PortObjects objects;
    int error = 0;
    ASSERT_EQ(objects.Open(4, 9600, &error), PortObjects::Opened::kOpenFailed);
    EXPECT_EQ(error, CL_FAILED);
    EXPECT_EQ(objects.OpenCause().kind, Kind::kAbsent);
    EXPECT_TRUE(objects.OpenCause().device.empty());

    // With no device in the record, the text can name only the port number and what the tree
    // holds. SetUp leaves the port directory and sys/class/tty empty, in keeping with the expected
    // count of 0.
    const OpenFailure why = ExplainOpenFailure("\\\\.\\COM4", objects.OpenCause(), env);
    EXPECT_EQ(OpenFailureText::Explain(why),
              "COM4 does not exist: this machine has 0 serial ports. Plug the adapter in, choose "
              "another port number, or make a link com4 to the device in " +
                  env.portDir + ".");
    EXPECT_EQ(ports.OpenRequests().size(), 1u);
    EXPECT_EQ(NodeOpens(), 0);
}

TEST_F(OpenFailureCause, APortThatOpenedLeavesNoCauseEvenWhenALaterSettingIsRefused) {
    auto com3 = ports.Add(3);
    // This refusal comes after the device has opened, so Open fails as a whole while the open
    // cause stays kNone.
    com3->RefuseSetCommState(ERROR_INVALID_PARAMETER);
    PortObjects objects;
    int error = 0;
    EXPECT_NE(objects.Open(3, 9600, &error), PortObjects::Opened::kOpen);
    EXPECT_EQ(error, CL_FAILED);
    EXPECT_EQ(objects.OpenCause().kind, Kind::kNone) << "the device opened: no open to explain";

    // After a refused one, the next open that succeeds clears the record.
    auto com5 = ports.Add(5);
    // Here the refusal is a bare error code, not a full record, and the cause still comes back as
    // kPermissionDenied.
    com5->RefuseOpen(ERROR_ACCESS_DENIED);
    ASSERT_EQ(objects.Open(5, 9600, &error), PortObjects::Opened::kOpenFailed);
    EXPECT_EQ(objects.OpenCause().kind, Kind::kPermissionDenied);
    // Code 0 lifts the refusal. The same PortObjects is used again, since a fresh one would not
    // show that the old cause is cleared.
    com5->RefuseOpen(0);
    EXPECT_EQ(objects.Open(5, 9600, &error), PortObjects::Opened::kOpen);
    EXPECT_EQ(objects.OpenCause().kind, Kind::kNone);
}

}  // namespace
