// ModemManager and the chosen port on made-up machines: whether it may probe
// the port, what the port page, --list-ports and the log say, and how long
// a port that has just appeared is left to it before the wizard opens it.
#include <gtest/gtest.h>

#include "FakeMachine.h"
#include "pages/PortAdvice.h"
#include "platform/comm/PortDiagnostics.h"

using vftest::FakeMachine;

namespace {

// Checks what is concluded and said about ModemManager, using a FakeMachine in place of the real
// system. A test first plugs in an adapter and adds processes and udev records; WatchModemManager
// then reads them through Env() into a watch, and PortAdvice turns that watch into a log line, a
// note or a waiting time. The machine must be set up before the watch is taken. The waiting-time
// table fills in watches by hand to fix their age, and the udev rule test needs only a PortInfo.
constexpr int kModemManagerPid = 700;

FakeMachine::Adapter Cp2102() {
    return {"1-1", "10c4", "ea60", "CP2102", "Silicon Labs", "0001", "cp210x", "ttyUSB0", 2};
}

}  // namespace

// Either ignore mark counts, but only with the value 1, and a missing record is treated like one
// without a mark. The log line is there in each case, the note only when probing is possible.
TEST(ModemManagerTest, RunningWithAndWithoutTheIgnoreMark) {
    struct Case {
        const char* name;
        bool running;
        std::vector<std::string> record;  // udev's E: lines; empty: no record at all
        bool probes;
        // DEV stands for the tty's path, which is known only once the adapter is plugged in.
        const char* logLine;
    } cases[] = {
        {"running, no record",
         true,
         {},
         true,
         "running (process 700); COM1 (DEV) is not marked ID_MM_DEVICE_IGNORE, so it may probe "
         "the port"},
        {"running, record without the mark",
         true,
         {"E:ID_VENDOR_ID=10c4", "E:ID_MM_CANDIDATE=1"},
         true,
         "running (process 700); COM1 (DEV) is not marked ID_MM_DEVICE_IGNORE, so it may "
         "probe the port"},
        {"running, marked",
         true,
         {"E:ID_VENDOR_ID=10c4", "E:ID_MM_DEVICE_IGNORE=1"},
         false,
         "running (process 700); COM1 (DEV) is marked ID_MM_DEVICE_IGNORE"},
        {"running, the port alone marked",
         true,
         {"E:ID_MM_PORT_IGNORE=1"},
         false,
         "running (process 700); COM1 (DEV) is marked ID_MM_DEVICE_IGNORE"},
        {"running, a mark switched off",
         true,
         {"E:ID_MM_DEVICE_IGNORE=0"},
         true,
         "running (process 700); COM1 (DEV) is not marked ID_MM_DEVICE_IGNORE, so it may probe "
         "the port"},
        {"not running", false, {}, false, "not running"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeMachine machine;
        const std::string tty = machine.Plug(Cp2102());
        if (c.running) machine.Process(kModemManagerPid, "ModemManager");
        // There in each case, so ModemManager has to be found by name and "not running" is not
        // simply a machine without processes.
        machine.Process(100, "bash");
        // 188 is Linux's major number for USB serial ports and 0 is the minor of ttyUSB0. An empty
        // list files no record, which recordFound tells apart from a record without the mark
        // although both may be probed.
        if (!c.record.empty()) machine.UdevRecord("188:0", c.record);
        const auto watch = platform::comm::WatchModemManager(tty, machine.Env());
        EXPECT_EQ(watch.Probes(), c.probes);
        EXPECT_EQ(watch.recordFound, !c.record.empty());
        std::string expected = c.logLine;
        // "not running" names no port, and replace() at npos would throw.
        if (const size_t at = expected.find("DEV"); at != std::string::npos)
            expected.replace(at, 3, tty);
        EXPECT_EQ(PortAdvice::ModemManagerLogLine(1, tty, watch), expected);
        const std::string note = PortAdvice::ModemManagerText(1, tty, watch);
        if (c.probes) {
            EXPECT_EQ(note, "ModemManager is running (process 700) and COM1 (" + tty +
                                ") is not marked for it to ignore: it may open the port and send "
                                "AT commands, which can break a flash. velkor-flash --udev-rule "
                                "1 prints a udev rule that keeps it away.");
        } else {
            EXPECT_EQ(note, "");
        }
    }
}

TEST(ModemManagerTest, APortThatHasJustAppearedIsLeftToItsProbeForAFewSeconds) {
    FakeMachine machine;
    const std::string tty = machine.Plug(Cp2102());
    machine.Process(kModemManagerPid, "ModemManager");
    // The node was made a moment ago.
    const auto watch = platform::comm::WatchModemManager(tty, machine.Env());
    // -1 stands for an unknown age and would pass the upper bound below, so it is ruled out first.
    ASSERT_GE(watch.ageMs, 0);
    EXPECT_LT(watch.ageMs, PortAdvice::kModemManagerSettleMs);
    EXPECT_GT(PortAdvice::SettleWaitMs(watch), 0);

    struct Case {
        int64_t ageMs;
        bool probes;
        // What is left of the settling time: 5000 - 1200 = 3800, and 0 from 5000 on. An unknown
        // age (-1) or a port that will not be probed means no wait.
        int64_t waitMs;
    } cases[] = {
        {0, true, 5000},  {1200, true, 3800}, {4999, true, 1},  {5000, true, 0},
        {60000, true, 0}, {-1, true, 0},      {1200, false, 0},
    };
    for (const Case& c : cases) {
        platform::comm::ModemManagerWatch w;
        w.pid = kModemManagerPid;
        // With the pid set in each row, the ignore mark alone decides what Probes() answers.
        w.ignored = !c.probes;
        w.ageMs = c.ageMs;
        EXPECT_EQ(PortAdvice::SettleWaitMs(w), c.waitMs) << c.ageMs;
    }
    // 3800 ms is shown as 4 s, not cut to 3, so the text does not promise less than the wait.
    EXPECT_EQ(PortAdvice::SettleText(2, 3800),
              "COM2 has just appeared and ModemManager may be probing it: waiting 4 s before "
              "opening it.");
}

// A serial number narrows the rule to one adapter; without one it covers all with the same ids,
// and the text says so. In the third case the quote after A1 would close the match and turn RUN+=
// into a key of its own, so the rule is made without the serial. Ids that are missing or not hex
// give no rule at all.
TEST(ModemManagerTest, TheUdevRuleMatchesTheAdapterAndNothingTheDeviceSaysCanChangeIt) {
    struct Case {
        const char* name;
        const char* vendor;
        const char* product;
        const char* serial;
        bool made;
        std::vector<const char*> words;
        std::vector<const char*> absent;
    } cases[] = {
        {"an adapter with a serial number",
         "10c4",
         "ea60",
         "0001",
         true,
         {"SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"10c4\", ATTRS{idProduct}==\"ea60\", "
          "ATTRS{serial}==\"0001\", ENV{ID_MM_DEVICE_IGNORE}=\"1\", SYMLINK+=\"velkor-3\", "
          "GROUP=\"dialout\", MODE=\"0660\"\n",
          "/etc/udev/rules.d/99-velkor-flash.rules",
          "sudo udevadm control --reload-rules && sudo udevadm trigger", "/dev/velkor-3"},
         {"every adapter with these ids"}},
        {"no serial number",
         "1a86",
         "7523",
         "",
         true,
         {"ATTRS{idProduct}==\"7523\", ENV{ID_MM_DEVICE_IGNORE}", "every adapter with these ids"},
         {"ATTRS{serial}"}},
        {"a serial number that would end the string",
         "0403",
         "6001",
         "A1\", RUN+=\"/bin/sh",
         true,
         {"has characters a rule cannot hold"},
         {"RUN+=", "ATTRS{serial}"}},
        {"no USB ids", "", "", "", false, {"is no USB adapter"}, {}},
        {"ids that are not hex", "10c4\"", "ea60", "", false, {"is no USB adapter"}, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        platform::comm::PortInfo port;
        port.number = 3;
        port.path = "/dev/ttyUSB0";
        port.vendorId = c.vendor;
        port.productId = c.product;
        port.serial = c.serial;
        std::string text;
        std::string why;
        ASSERT_EQ(PortAdvice::UdevRule(port, &text, &why), c.made);
        // A refusal leaves its words in why, so the row's words are looked for there instead.
        const std::string& said = c.made ? text : why;
        for (const char* word : c.words) EXPECT_NE(said.find(word), std::string::npos) << said;
        for (const char* word : c.absent) EXPECT_EQ(said.find(word), std::string::npos) << said;
        // The rule is one line that is not a comment.
        size_t rules = 0;
        size_t start = 0;
        while (start < text.size()) {
            const size_t end = text.find('\n', start);
            // An empty line would count as a rule too, so the text may hold nothing but comments
            // and the one rule.
            if (text[start] != '#') ++rules;
            // A last line without a line break must end the loop here: npos + 1 wraps to 0 and
            // would start over from the top.
            start = end == std::string::npos ? text.size() : end + 1;
        }
        // A refused port must leave text without a rule, not with half of one.
        EXPECT_EQ(rules, c.made ? 1u : 0u);
    }
    // A path with a line break in it stays inside its comment.
    platform::comm::PortInfo odd;
    odd.number = 1;
    odd.path = "/tmp/ports/x\nRUN+=\"/bin/sh\"";
    odd.vendorId = "0403";
    odd.productId = "6001";
    std::string text;
    std::string why;
    ASSERT_TRUE(PortAdvice::UdevRule(odd, &text, &why));
    // RUN may appear inside the comment, but at the start of a line udev would read it as a rule.
    EXPECT_EQ(text.find("\nRUN"), std::string::npos) << text;
}
