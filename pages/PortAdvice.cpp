/*
 * Words the advice about ports: adapters that got no port, ModemManager, programs that open the
 * port during a flash, a wrong speed, and a udev rule for the adapter. Most functions only turn
 * their arguments into text; ModemManagerLogLineForOpenPort also reads g_run and asks the system
 * about the port. Several return an empty string when there is nothing to say, so a caller can
 * test for that. UdevRule checks what it puts into the rule, since its output is meant for a
 * system file.
 */
#include "pages/PortAdvice.h"

#include <algorithm>
#include <cctype>

#include "pages/OpenFailureText.h"
#include "pages/RunRecord.h"
#include "state/Globals.h"

namespace {

using platform::comm::StrandedAdapter;

// The end of a sentence, not a whole one: the text before it has to finish with a comma or
// semicolon and a space.
constexpr const char* kReplug = "then unplug the adapter and plug it in again.";

// Gives "COM3 (/dev/ttyUSB0)", or "COM3" when the device is not known.
std::string Label(int port, const std::string& device) {
    std::string text = "COM" + std::to_string(port);
    if (!device.empty()) text += " (" + device + ")";
    return text;
}

// The name may be missing, but the id is printed as it is, so callers test it for 0 first.
std::string Process(const std::string& name, int pid) {
    return (name.empty() ? std::string("a program") : name) + " (process " + std::to_string(pid) +
           ")";
}

// What a udev rule may hold: an id udev compares as it is, nothing that
// could end the string or add a key.
bool RuleSafe(const std::string& value) {
    // Refuses *, ? and [ too, which udev would take as a pattern rather than as characters to
    // compare. An empty value is refused, so a missing serial number adds no match.
    return !value.empty() && value.size() <= 64 &&
           std::all_of(value.begin(), value.end(), [](unsigned char c) {
               // The unsigned char parameter matters: isalnum is undefined for negative values,
               // which a plain char can have.
               return std::isalnum(c) || c == '-' || c == '_' || c == '.';
           });
}

bool HexId(const std::string& value) {
    // Exactly four digits without a prefix: "1a2b" passes, "a2b" and "0x1a2b" do not.
    return value.size() == 4 && std::all_of(value.begin(), value.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
}

}  // namespace

std::string PortAdvice::AdapterLabel(const StrandedAdapter& a) {
    std::string text = "USB";
    if (!a.vendorId.empty()) text += " " + a.vendorId + ":" + a.productId;
    std::string what = a.bridge;
    // The product name says more than the maker's, which stands in only when there is none.
    const std::string own = !a.product.empty() ? a.product : a.manufacturer;
    // A name equal to the bridge is left out. Bridge "X" with product "Y" gives "(X, Y)", with
    // product "X" just "(X)", and with neither known the brackets go as well.
    if (!own.empty() && own != what) what += (what.empty() ? "" : ", ") + own;
    if (!what.empty()) text += " (" + what + ")";
    return text;
}

// The short form, a phrase without a full stop; StrandedText gives the same cases with their
// remedies.
std::string PortAdvice::StrandedReason(const StrandedAdapter& a) {
    switch (a.why) {
        case StrandedAdapter::Why::kBraille:
            return "no port: taken by brltty (braille display service)";
        case StrandedAdapter::Why::kNoDriver:
            return "no port: no driver has it";
        case StrandedAdapter::Why::kUsbfs:
            return "no port: claimed over USB by " + (a.holderPid
                                                          ? Process(a.holderName, a.holderPid)
                                                          : std::string("another program"));
        case StrandedAdapter::Why::kDriverFailed:
            return "no port: its driver is missing or failed (problem code " +
                   std::to_string(a.problemCode) + ")";
    }
    return "no port";
}

std::string PortAdvice::StrandedText(const StrandedAdapter& a) {
    const std::string label = AdapterLabel(a) + " is plugged in but has no port: ";
    switch (a.why) {
        case StrandedAdapter::Why::kBraille: {
            std::string text = label + "brltty, the braille display service, has taken it";
            // The strongest evidence known is shown: brltty itself holding the adapter, then
            // brltty merely running, then udev rules that match. With none of them the sentence
            // goes on without brackets.
            if (a.holderPid && a.holderName == "brltty")
                text += " (process " + std::to_string(a.holderPid) + ")";
            else if (a.braillePid)
                text += " (brltty runs as process " + std::to_string(a.braillePid) + ")";
            else if (!a.brailleRules.empty())
                text += " (its udev rules " + a.brailleRules + " match this adapter)";
            text +=
                ". If no braille display is used on this computer, stop it: sudo systemctl "
                "mask brltty-udev.service && sudo systemctl stop brltty-udev.service brltty."
                "service (or remove the package: sudo apt remove brltty); ";
            return text + kReplug;
        }
        case StrandedAdapter::Why::kNoDriver:
            // The modprobe command appears only when the driver to expect is known; otherwise the
            // user is just told to load it.
            return label + "no driver has taken it. Load its driver" +
                   (a.expectedDriver.empty() ? std::string()
                                             : " (sudo modprobe " + a.expectedDriver + ")") +
                   ", " + kReplug;
        // The holder is often only partly known: without a process id the text says that the
        // program could not be seen.
        case StrandedAdapter::Why::kUsbfs:
            return label + "another program, " +
                   (a.holderPid ? Process(a.holderName, a.holderPid)
                                : std::string("one that could not be seen")) +
                   ", has claimed it over USB. Close that program, " + kReplug;
        case StrandedAdapter::Why::kDriverFailed:
            return label + "its driver is missing or failed to start (problem code " +
                   std::to_string(a.problemCode) + ", hardware id " +
                   (a.hardwareId.empty() ? std::string("unknown") : a.hardwareId) +
                   "). Install the driver for " + (a.bridge.empty() ? "the adapter" : a.bridge) +
                   " from its maker, " + kReplug;
    }
    return label;
}

std::string PortAdvice::ModemManagerText(int port, const std::string& device,
                                         const platform::comm::ModemManagerWatch& watch) {
    // Empty when the watch reports no probing, so the caller has no warning to show.
    // ModemManagerLogLine, by contrast, has an answer for every case.
    if (!watch.Probes()) return {};
    return "ModemManager is running (process " + std::to_string(watch.pid) + ") and " +
           Label(port, device) +
           " is not marked for it to ignore: it may open the port and send AT commands, "
           "which can break a flash. velkor-flash --udev-rule " +
           std::to_string(port) + " prints a udev rule that keeps it away.";
}

std::string PortAdvice::ModemManagerLogLine(int port, const std::string& device,
                                            const platform::comm::ModemManagerWatch& watch) {
    if (!watch.Running()) return "not running";
    // The shared beginning of both remaining answers, so the log shows the process id whether or
    // not the port is marked.
    std::string text =
        "running (process " + std::to_string(watch.pid) + "); " + Label(port, device);
    if (watch.ignored) return text + " is marked ID_MM_DEVICE_IGNORE";
    return text + " is not marked ID_MM_DEVICE_IGNORE, so it may probe the port";
}

std::string PortAdvice::ModemManagerLogLineForOpenPort() {
#ifdef _WIN32
    return {};
#else
    // Without a run or a device path there is no port to ask about.
    if (!g_run || g_run->port.device.empty()) return {};
    const RunPort& port = g_run->port;
    // Only where it runs: most machines have no ModemManager to mention.
    const platform::comm::ModemManagerWatch watch = platform::comm::WatchModemManager(port.device);
    if (!watch.Running()) return {};
    // Ends with its own line break and is otherwise empty, so a caller can append the result
    // without a test.
    return "ModemManager:  " + ModemManagerLogLine(port.number, port.device, watch) + "\n";
#endif
}

int64_t PortAdvice::SettleWaitMs(const platform::comm::ModemManagerWatch& watch) {
    // A negative age gives no wait, as does an age at or past the settle time. This keeps the
    // result between 0 and kModemManagerSettleMs: at age 0 the whole time is left, and each
    // millisecond of age takes one off.
    if (!watch.Probes() || watch.ageMs < 0 || watch.ageMs >= kModemManagerSettleMs) return 0;
    return kModemManagerSettleMs - watch.ageMs;
}

std::string PortAdvice::SettleText(int port, int64_t waitMs) {
    // Rounds up, so a short wait is not announced as 0 s: 1 and 1000 ms give 1, 1001 ms gives 2.
    const int64_t seconds = (waitMs + 999) / 1000;
    return "COM" + std::to_string(port) +
           " has just appeared and ModemManager may be probing it: " + "waiting " +
           std::to_string(seconds) + " s before opening it.";
}

std::string PortAdvice::OpenedDuringFlash(int port, const std::string& device,
                                          const platform::comm::PortWatch::Opener& opener) {
    // An id of 0 means that the opening was noticed but not who did it, so Process has nothing to
    // print.
    if (!opener.pid)
        return "Another program opened " + Label(port, device) +
               " for a moment during the flash; it may disturb the flash.";
    return Process(opener.name, opener.pid) + " opened " + Label(port, device) +
           " during the flash; it may disturb the flash.";
}

// The version for after the flash: it speaks of the past and leaves out the device path.
std::string PortAdvice::OpenedDuringFlashEnd(int port,
                                             const platform::comm::PortWatch::Opener& opener) {
    return "COM" + std::to_string(port) + " was opened during the flash by " +
           (opener.pid ? Process(opener.name, opener.pid) : std::string("another program")) +
           "; it may have disturbed the flash.";
}

// A phrase to stand beside a port, shorter than what OpenFailureText says. Only kOther, which has
// no short form, falls back to the full sentences; kNone gives an empty string.
std::string PortAdvice::OpenFailureReason(const platform::comm::OpenFailure& why) {
    using Kind = platform::comm::OpenFailure::Kind;
    switch (why.kind) {
        case Kind::kNone:
            return {};
        case Kind::kBusy:
            if (!why.holderPid) return "in use by another program";
            return "in use by " +
                   (why.holderName.empty() ? std::string("a process") : why.holderName) +
                   " (process " + std::to_string(why.holderPid) + ")";
        case Kind::kPermissionDenied:
            return "permission denied" +
                   (why.group.empty() ? std::string() : " (group " + why.group + ")");
        case Kind::kAbsent:
            return "absent";
        case Kind::kNotSerial:
            return "not a serial device";
        case Kind::kOther:
            break;
    }
    return OpenFailureText::Explain(why);
}

std::string PortAdvice::WrongSpeedText(int speed, bool framingErrors) {
    // Only two speeds are ever suggested: 38400 leads to 19200, and anything else leads to 38400.
    const int other = speed == 38400 ? 19200 : 38400;
    return std::string(framingErrors ? "The line reports framing errors"
                                     : "What arrives is mostly not text") +
           ": the speed may be wrong (" + std::to_string(speed) + " here). Try " +
           std::to_string(other) + ": go back to the port page and choose it.";
}

// Fills *text and returns true, or fills *why and returns false; the other string is left as it
// was. The vendor and product ids are required, the serial number is not.
bool PortAdvice::UdevRule(const platform::comm::PortInfo& port, std::string* text,
                          std::string* why) {
    std::string label = "COM" + std::to_string(port.number) + " (" + port.path + ")";
    // It goes into a comment line of the rules file: no line break may end it.
    for (char& c : label)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '?';
    if (!HexId(port.vendorId) || !HexId(port.productId)) {
        *why = label + " is no USB adapter with ids to match; a udev rule cannot name it.";
        return false;
    }
    // Made from the number alone, so it needs no check before it goes into SYMLINK.
    const std::string name = "velkor-" + std::to_string(port.number);
    // udev wants all ATTRS of one rule to match on the same parent device. Vendor, product and
    // serial number all belong to the USB device, so they can stand together.
    std::string match = "SUBSYSTEM==\"tty\", ATTRS{idVendor}==\"" + port.vendorId +
                        "\", ATTRS{idProduct}==\"" + port.productId + "\"";
    std::string note;
    if (RuleSafe(port.serial)) {
        // Narrows the rule to this one adapter; without it, two adapters of the same model would
        // both match and claim the same link name.
        match += ", ATTRS{serial}==\"" + port.serial + "\"";
    } else {
        // Starts with "# " and ends with a line break, because it is set between the comment lines
        // above the rule. An empty note leaves no gap there.
        note = std::string("# ") +
               (port.serial.empty() ? "No serial number to match"
                                    : "Its serial number has characters a rule cannot hold") +
               ": the rule matches every adapter with these ids.\n";
    }
    *text = "# udev rule for the VELKOR's adapter, " + label +
            ":\n"
            "# ModemManager leaves it alone, it appears as /dev/" +
            name + ", and the dialout group may use it.\n" + note +
            "# Put this line in /etc/udev/rules.d/99-velkor-flash.rules, then reload udev:\n"
            "#   sudo udevadm control --reload-rules && sudo udevadm trigger\n"
            "# and unplug the adapter and plug it in again.\n" +
            match + ", ENV{ID_MM_DEVICE_IGNORE}=\"1\", SYMLINK+=\"" + name +
            "\", GROUP=\"dialout\", MODE=\"0660\"\n";
    return true;
}
