// The adapter of the last confirmed flash: what identifies an adapter (and
// what does not), finding it again under another COM number, and the small
// settings file it is kept in, in a settings folder of the test's own.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "pages/RememberedAdapter.h"
#include "platform/file/SettingsFile.h"

namespace {

namespace fs = std::filesystem;
using platform::comm::PortInfo;
using By = RememberedAdapter::By;

// The user's settings folder is a temporary one for the test's life.
class SettingsFolder : public ::testing::Test {
protected:
    // Each test gets a folder with a random number in its name, so runs at the same time do not
    // share files. The folder is made before the environment variable points at it, and the
    // variable is set before the test body first reads or writes settings.
    void SetUp() override {
        std::random_device seed;
        m_dir = fs::temp_directory_path() / ("vf-settings-" + std::to_string(seed()));
        fs::create_directories(m_dir);
        // putenv is on every platform; its string must stay alive.
#ifdef _WIN32
        m_entry = "APPDATA=" + m_dir.string();
#else
        m_entry = "XDG_CONFIG_HOME=" + m_dir.string();
#endif
        ::putenv(m_entry.data());
    }
    void TearDown() override {
#ifdef _WIN32
        m_entry = "APPDATA=";
#else
        m_entry = "XDG_CONFIG_HOME=";
#endif
        ::putenv(m_entry.data());
        std::error_code ignored;
        // The overload with an error code does not throw, so a folder that cannot be deleted does
        // not fail a test that has already passed.
        fs::remove_all(m_dir, ignored);
    }
    // An empty name gives a path that ends in a separator, so its parent_path() is the settings
    // folder itself.
    fs::path File(const std::string& name) const { return m_dir / "velkor-flash" / name; }
    // Binary mode keeps line endings as they were written, for comparison byte by byte. A missing
    // file gives an empty string, not an error.
    std::string Text(const std::string& name) const {
        std::ifstream in(File(name), std::ios::binary);
        std::ostringstream s;
        s << in.rdbuf();
        return s.str();
    }

    fs::path m_dir;
    std::string m_entry;
};

// Every port made here has the same USB ids and product names, so tests can tell two of them apart
// only by number, path, serial and place. Fields not set here, such as byId and native, keep their
// defaults.
PortInfo Usb(int number, const std::string& serial, const std::string& place) {
    PortInfo p;
    p.number = number;
    p.path = "/dev/ttyUSB" + std::to_string(number);
    p.vendorId = "1A86";
    p.productId = "7523";
    p.manufacturer = "QinHeng";
    p.product = "USB Serial";
    p.serial = serial;
    p.place = place;
    return p;
}

// Each row gives a port and the field its identity must rest on. The same identity must then carry
// the right mark and match the port it was made from.
TEST(RememberedAdapterIdentity, EachKindOfPortIsKnownByWhatStaysTheSame) {
    struct Row {
        const char* name;
        PortInfo port;
        By by;
        bool bySocket;
    };
    PortInfo byId;
    byId.path = "/dev/ttyACM0";
    byId.byId = "usb-Arduino_Uno-if00";
    PortInfo native;
    native.path = "/dev/ttyS0";
    native.native = true;
    // Only a path is set, and a path alone is not enough to know the port again.
    PortInfo pty;
    pty.path = "/dev/pts/3";
    const Row rows[] = {
#ifdef _WIN32
        // Windows: the device instance, whatever else is known.
        {"SerialNumberInTheInstance",
         [] {
             PortInfo p = Usb(3, "A1B2", "");
             p.place = "FTDIBUS\\VID_0403+PID_6001+A1B2A\\0000";
             return p;
         }(),
         By::kInstance, false},
        {"InstanceMadeFromTheSocket",
         [] {
             // There is no serial number here, and the last part of the instance is built from the
             // place on the bus, so the identity must report that it depends on the socket.
             PortInfo p = Usb(4, "", "");
             p.place = "USB\\VID_1A86&PID_7523\\5&2E3D8C1&0&3";
             return p;
         }(),
         By::kInstance, true},
        {"NoInstanceIsNothing", Usb(5, "A1B2", ""), By::kNone, false},
#else
        {"UsbWithASerialNumber", Usb(1, "A1B2", "1-1.4"), By::kSerial, false},
        {"UsbWithoutOneByItsSocket", Usb(2, "", "1-1.4"), By::kSocket, true},
        {"AByIdNameWithoutUsbIds", byId, By::kById, false},
        {"AUartOfTheComputersOwn", native, By::kDevice, false},
        {"APseudoTerminalIsNothing", pty, By::kNone, false},
#endif
    };
    for (const Row& row : rows) {
        const RememberedAdapter::Identity id = RememberedAdapter::IdentityOf(row.port);
        EXPECT_EQ(id.by, row.by) << row.name;
        EXPECT_EQ(id.BySocket(), row.bySocket) << row.name;
        EXPECT_EQ(RememberedAdapter::Mark(id),
                  row.bySocket ? "used last time, known by its USB socket" : "used last time")
            << row.name;
        // A port without an identity has nothing to match, so that case is left out.
        if (id.by != By::kNone) {
            EXPECT_TRUE(RememberedAdapter::Matches(id, row.port)) << row.name;
        }
    }
}

#ifndef _WIN32
TEST(RememberedAdapterIdentity, IsFoundUnderAnyNumberButNotAsAnotherAdapter) {
    struct Row {
        const char* name;
        PortInfo kept;
        std::vector<PortInfo> now;
        int found;  // COM number, 0: absent
    };
    // In the first row COM1 now holds an adapter with the same ids in the old socket, but its
    // serial is C3D4; A1B2 is on COM3, so the answer is 3. A serial number outranks both number
    // and socket, and a socket counts only when there is no serial.
    const Row rows[] = {
        {"ASerialNumberMovedToAnotherNumberAndSocket",
         Usb(1, "A1B2", "1-1"),
         {Usb(1, "C3D4", "1-1"), Usb(2, "E5", "1-2"), Usb(3, "A1B2", "1-3")},
         3},
        {"TheSameIdsWithAnotherSerialNumberIsAnotherAdapter",
         Usb(1, "A1B2", "1-1"),
         {Usb(1, "A1B3", "1-1")},
         0},
        {"WithoutASerialNumberInTheSameSocketUnderAnotherNumber",
         Usb(1, "", "1-1.2"),
         {Usb(1, "", "1-1.1"), Usb(2, "", "1-1.2")},
         2},
        {"WithoutASerialNumberInAnotherSocketIsNotFound",
         Usb(1, "", "1-1.2"),
         {Usb(1, "", "1-1.3")},
         0},
        {"OtherIdsInTheSameSocketAreNotIt",
         Usb(1, "", "1-1.2"),
         {[] {
             PortInfo p = Usb(1, "", "1-1.2");
             // Number, serial and socket are all equal; the product id alone makes this another
             // adapter.
             p.productId = "55d4";
             return p;
         }()},
         0},
    };
    for (const Row& row : rows) {
        RememberedAdapter::Kept kept;
        kept.identity = RememberedAdapter::IdentityOf(row.kept);
        EXPECT_EQ(RememberedAdapter::NumberIn(row.now, kept), row.found) << row.name;
    }
}
#endif

TEST_F(SettingsFolder, AKeptAdapterIsReadBackWithItsSpeed) {
    EXPECT_FALSE(RememberedAdapter::Load()) << "nothing kept yet";
    std::string error;
#ifdef _WIN32
    // On Windows the identity comes from the device instance, so an empty place would leave
    // nothing to keep.
    PortInfo port = Usb(7, "A1B2", "");
    port.place = "FTDIBUS\\VID_0403+PID_6001+A1B2A\\0000";
#else
    const PortInfo port = Usb(7, "A1B2", "1-1.4");
#endif
    ASSERT_TRUE(RememberedAdapter::Keep(port, 38400, &error)) << error;
    const std::optional<RememberedAdapter::Kept> kept = RememberedAdapter::Load();
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->speed, 38400);
    EXPECT_TRUE(RememberedAdapter::Matches(kept->identity, port));
    // The number is not what is kept.
    EXPECT_EQ(Text(RememberedAdapter::kFileName).find("COM7"), std::string::npos)
        << Text(RememberedAdapter::kFileName);
    EXPECT_EQ(Text(RememberedAdapter::kFileName).find("ttyUSB7"), std::string::npos)
        << Text(RememberedAdapter::kFileName);
    // The vendor id was given as 1A86 and is shown in lower case.
    EXPECT_EQ(RememberedAdapter::Describe(kept->identity),
              "QinHeng USB Serial (USB 1a86:7523), serial A1B2");
}

// A refused Keep must give a reason and must not leave a file behind.
TEST_F(SettingsFolder, APortWithNothingToFindItByIsNotKept) {
    PortInfo pty;
    pty.number = 2;
    pty.path = "/dev/pts/3";
    std::string error;
    EXPECT_FALSE(RememberedAdapter::Keep(pty, 19200, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_FALSE(fs::exists(File(RememberedAdapter::kFileName)));
}

TEST_F(SettingsFolder, TheFileIsReplacedWholeAndNoValueMakesALineOfItsOwn) {
    std::string error;
    // Control characters are dropped, not replaced: the value "two\nc=3\r\x1b" becomes "twoc=3",
    // so no entry named c appears. The equals sign inside the value stays.
    ASSERT_TRUE(platform::SettingsFile::Write("test", "heading\nwith a break",
                                              {{"a", "1"}, {"b", "two\nc=3\r\x1b"}}, &error))
        << error;
    EXPECT_EQ(Text("test"), "# headingwith a break\na=1\nb=twoc=3\n");
    // The second write leaves out b; finding one value afterwards shows that the old entries are
    // not merged in.
    ASSERT_TRUE(platform::SettingsFile::Write("test", "again", {{"a", "2"}}, &error)) << error;
    const platform::SettingsFile::Values values = platform::SettingsFile::Read("test");
    ASSERT_EQ(values.size(), 1u);
    EXPECT_EQ(platform::SettingsFile::ValueOf(values, "a"), "2");
    EXPECT_EQ(platform::SettingsFile::ValueOf(values, "b"), "");
    // Nothing but the file is left in the folder.
    int entries = 0;
    // A temporary file left over from either write would raise the count to 2.
    for ([[maybe_unused]] const auto& e : fs::directory_iterator(m_dir / "velkor-flash")) ++entries;
    EXPECT_EQ(entries, 1);
}

TEST_F(SettingsFolder, AFileThatIsNotSettingsReadsAsNoAdapter) {
    // Nothing has written settings yet and ofstream does not make folders. Without this line the
    // files would not be created, and Load would fail for the wrong reason.
    fs::create_directories(File("").parent_path());
    for (const std::string& text : {std::string("garbage\n\x01\x02"), std::string("by=nonsense\n"),
                                    std::string(100 * 1024, 'x')}) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before Load opens it.
        std::ofstream(File(RememberedAdapter::kFileName), std::ios::binary | std::ios::trunc)
            << text;
        EXPECT_FALSE(RememberedAdapter::Load()) << text.substr(0, 20);
    }
}

}  // namespace
