// The wrong speed: what a UART at another speed than the device's receives
// (the simulated device's model of it), and when the wizard calls what
// arrives the wrong speed.
#include <gtest/gtest.h>

#include <string>

#include "pages/PortAdvice.h"
#include "pages/SpeedCheck.h"
#include "sim/WrongSpeedLine.h"

using velkor::sim::WrongSpeedLine;

namespace {

bool LooksWrong(const std::string& bytes) {
    SpeedCheck check;
    check.Feed(reinterpret_cast<const uint8_t*>(bytes.data()), static_cast<int32_t>(bytes.size()));
    return check.LooksWrong();
}

const std::string kBanner =
    "\r\nVELKOR TNC flash loader 2.1\r\nErase flash and load new bios (Y/N)";

}  // namespace

TEST(WrongSpeedLineTest, TheHostReceivesTheDevicesBitsOnItsOwnClock) {
    struct Case {
        const char* name;
        std::string bytes;
        int device;
        int host;
        std::string expected;
    } cases[] = {
        {"same speed", kBanner, 19200, 19200, kBanner},
        {"the host's speed unknown", kBanner, 38400, -1, kBanner},
        // Host twice as fast: the start bit is read as data bit 0.
        {"0xFF, host twice as fast", "\xff", 19200, 38400, "\xfe"},
        // Nine low bits: a framing error (a 0 byte), then the stop bit read
        // as the next byte's bit 7.
        {"0x00, host twice as fast", std::string(1, '\0'), 19200, 38400, std::string("\0\x80", 2)},
        {"nothing sent", "", 38400, 19200, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(WrongSpeedLine::Garble(c.bytes, c.device, c.host), c.expected) << c.name;
    }
}

TEST(WrongSpeedLineTest, TheVelkorsBannerAtTheOtherSpeedIsNoTextAndNoAnswer) {
    for (const auto& [device, host] : {std::pair{38400, 19200}, std::pair{19200, 38400}}) {
        SCOPED_TRACE(std::to_string(device) + " sent, " + std::to_string(host) + " received");
        const std::string received = WrongSpeedLine::Garble(kBanner, device, host);
        EXPECT_GE(received.size(), static_cast<size_t>(SpeedCheck::kEnoughBytes));
        EXPECT_EQ(received.find("N)"), std::string::npos);
        EXPECT_TRUE(LooksWrong(received));
        EXPECT_FALSE(LooksWrong(WrongSpeedLine::Garble(kBanner, device, device)));
    }
}

TEST(SpeedCheckTest, MostlyNotTextOrFramingErrorsMeanTheWrongSpeed) {
    struct Case {
        const char* name;
        std::string bytes;
        bool framing;
        bool wrong;
    } cases[] = {
        {"the banner", kBanner, false, false},
        {"nothing yet", "", false, false},
        {"too few to tell", std::string(15, '\xff'), false, false},
        {"enough garbage", std::string(16, '\xff'), false, true},
        {"half and half is not mostly", std::string(8, '\x80') + std::string(8, 'a'), false, false},
        {"one more than half", std::string(9, '\0') + std::string(7, 'a'), false, true},
        {"text with framing errors", "Y", true, true},
    };
    for (const Case& c : cases) {
        SpeedCheck check;
        check.Feed(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                   static_cast<int32_t>(c.bytes.size()));
        if (c.framing) check.FramingErrors();
        EXPECT_EQ(check.LooksWrong(), c.wrong) << c.name;
    }
    EXPECT_EQ(PortAdvice::WrongSpeedText(38400, true),
              "The line reports framing errors: the speed may be wrong (38400 here). Try 19200: "
              "go back to the port page and choose it.");
}
