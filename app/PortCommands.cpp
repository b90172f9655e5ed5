/*
 * Gathers what the platform layer knows about serial ports and prints it as a table, JSON, a rule
 * text or wizard lines. PortRows lists the ports, tries each one, and stores the findings as
 * strings in which empty means nothing to report; ListPorts turns that emptiness into flags,
 * states and notes. ConsoleLines and UdevRule list the ports themselves and do not try to open
 * them. The adapter of the last flash is loaded once per listing and compared with each port.
 */
#include "app/PortCommands.h"

#include <cstdio>
#include <optional>

#include "pages/PortAdvice.h"
#include "pages/RememberedAdapter.h"
#include "platform/comm/OpenFailure.h"
#include "platform/comm/PortDiagnostics.h"
#include "platform/comm/PortNames.h"
#include "state/FlashOutcome.h"

namespace {

// One port with everything ListPorts prints about it, collected beforehand so that the table and
// the JSON show the same findings. An empty string in either text field means it does not apply,
// and ListPorts derives its booleans from that.
struct PortRow {
    platform::comm::PortInfo info;
    platform::comm::OpenFailure why;
    std::string modemManager;  // the note, when it may probe the port
    std::string remembered;    // the mark, when it is the adapter of the last flash
};

// The mark of the adapter of the last confirmed flash; empty for others.
std::string RememberedMark(const std::optional<RememberedAdapter::Kept>& kept,
                           const platform::comm::PortInfo& info) {
    // With nothing remembered, or another adapter on this port, the result is empty; callers test
    // for that instead of a separate flag.
    if (!kept || !RememberedAdapter::Matches(kept->identity, info)) return {};
    return RememberedAdapter::Mark(kept->identity);
}

// An empty reason stands for a port that can be opened: ListPorts prints it as "free" in the table
// and as "openable": true in JSON.
std::string Reason(const platform::comm::OpenFailure& why) {
    return PortAdvice::OpenFailureReason(why);
}

std::vector<PortRow> PortRows() {
    std::vector<PortRow> rows;
    // Loaded once before the loop, so every row is compared with the same remembered adapter.
    const std::optional<RememberedAdapter::Kept> kept = RememberedAdapter::Load();
    for (platform::comm::PortInfo& info : platform::comm::ListPorts()) {
        PortRow row;
        // Each port is tried once, as the driver would open it, and let go.
        row.why =
            platform::comm::ExplainOpenFailure(info.number, platform::comm::ProbeOpen(info.number));
        row.modemManager = PortAdvice::ModemManagerText(
            info.number, info.path, platform::comm::WatchModemManager(info.path));
        row.remembered = RememberedMark(kept, info);
        // The move comes last because the probe, the ModemManager note and the mark above still
        // read info.
        row.info = std::move(info);
        rows.push_back(std::move(row));
    }
    return rows;
}

}  // namespace

std::string PortCommands::JsonString(const std::string& s) {
    std::string out = "\"";
    // The bytes are taken as unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
    // negative, pass the test for below 0x20 and be escaped as a control byte.
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7f) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

int PortCommands::ListPorts(bool json) {
    const std::vector<PortRow> rows = PortRows();
    const std::vector<platform::comm::StrandedAdapter> stranded =
        platform::comm::FindStrandedAdapters();
    if (json) {
        std::string out = "[";
        for (size_t i = 0; i < rows.size(); ++i) {
            const platform::comm::PortInfo& p = rows[i].info;
            const std::string reason = Reason(rows[i].why);
            // The separator goes before each object, with no comma for the first, so none trails
            // after the last one.
            out += i ? ",\n " : "\n ";
            out += "{\"com\": " + std::to_string(p.number) +
                   ", \"name\": " + JsonString("COM" + std::to_string(p.number)) +
                   ", \"device\": " + JsonString(p.path) + ", \"link\": " + JsonString(p.link) +
                   ", \"description\": " + JsonString(p.description) +
                   ", \"by_id\": " + JsonString(p.byId) +
                   ", \"usb_vendor\": " + JsonString(p.vendorId) +
                   ", \"usb_product\": " + JsonString(p.productId) +
                   ", \"serial\": " + JsonString(p.serial) +
                   ", \"remembered\": " + (rows[i].remembered.empty() ? "false" : "true") +
                   ", \"mark\": " + JsonString(rows[i].remembered) +
                   ", \"openable\": " + (reason.empty() ? "true" : "false") +
                   ", \"reason\": " + JsonString(reason) + ", \"modem_manager_may_probe\": " +
                   (rows[i].modemManager.empty() ? "false" : "true") +
                   ", \"advice\": " + JsonString(rows[i].modemManager) + "}";
        }
        // Adapters without a port: no COM number, never openable.
        for (size_t i = 0; i < stranded.size(); ++i) {
            // These objects carry hardware_id, which port objects lack, and leave out
            // modem_manager_may_probe, so a script cannot expect the same keys in every element.
            const platform::comm::StrandedAdapter& a = stranded[i];
            // The comma is dropped just when no port was written and this is the first adapter.
            // With two ports, the first adapter follows a comma; with none, it opens the array.
            out += rows.empty() && i == 0 ? "\n " : ",\n ";
            out +=
                "{\"com\": null, \"name\": \"\", \"device\": \"\", \"link\": \"\", "
                "\"description\": " +
                JsonString(PortAdvice::AdapterLabel(a)) +
                ", \"by_id\": \"\", \"usb_vendor\": " + JsonString(a.vendorId) +
                ", \"usb_product\": " + JsonString(a.productId) +
                ", \"serial\": " + JsonString(a.serial) +
                ", \"remembered\": false, \"mark\": \"\", \"openable\": false, \"reason\": " +
                JsonString(PortAdvice::StrandedReason(a)) +
                ", \"hardware_id\": " + JsonString(a.hardwareId) +
                ", \"advice\": " + JsonString(PortAdvice::StrandedText(a)) + "}";
        }
        // An array without any element closes on the same line, giving "[]"; otherwise the bracket
        // gets its own line.
        out += rows.empty() && stranded.empty() ? "]\n" : "\n]\n";
        std::fputs(out.c_str(), stdout);
        return 0;
    }
    // Shared by the empty listing and the table, so adapters without a port are still reported
    // when there are no ports at all.
    auto printNotes = [&] {
        for (const PortRow& row : rows)
            if (!row.modemManager.empty()) std::printf("\nNote: %s\n", row.modemManager.c_str());
        if (!stranded.empty()) std::puts("\nUSB serial adapters without a port:");
        for (const platform::comm::StrandedAdapter& a : stranded)
            std::printf("  %s\n", PortAdvice::StrandedText(a).c_str());
    };
    // Finding no port is an answer and not a failure: the status is 0, as it is in JSON.
    if (rows.empty()) {
        std::puts("No serial ports found.");
        printNotes();
        return 0;
    }
    // The widths match those of the row format below and have to change together. They are
    // minimums, so a long value shifts its row but is not cut; STATE comes last and needs no
    // width.
    std::printf("%-6s %-22s %-30s %-30s %s\n", "PORT", "DEVICE", "DESCRIPTION", "BY-ID", "STATE");
    for (const PortRow& row : rows) {
        const platform::comm::PortInfo& p = row.info;
        std::string state = Reason(row.why);
        // A free port that is also the remembered adapter reads "free (mark)", with the mark's own
        // text in the parentheses.
        if (state.empty()) state = "free";
        if (!row.remembered.empty()) state += " (" + row.remembered + ")";
        std::printf("%-6s %-22s %-30s %-30s %s\n", ("COM" + std::to_string(p.number)).c_str(),
                    p.path.c_str(), p.description.empty() ? "-" : p.description.c_str(),
                    p.byId.empty() ? "-" : p.byId.c_str(), state.c_str());
    }
    printNotes();
    return 0;
}

int PortCommands::UdevRule(const std::string& port) {
    // A leading slash selects comparison by path, with both sides put through CanonicalPath;
    // anything else is compared as a port number.
    const std::string wanted = port[0] == '/' ? platform::comm::CanonicalPath(port) : port;
    for (const platform::comm::PortInfo& info : platform::comm::ListPorts(255)) {
        // The number is compared as text, so "7" finds port 7 while "07" and "COM7" find nothing.
        if (port[0] == '/' ? platform::comm::CanonicalPath(info.path) != wanted
                           : std::to_string(info.number) != port)
            continue;
        std::string text;
        std::string why;
        // The search ends at the matching port either way. When no rule can be made for it, the
        // explanation goes to stderr and stdout stays empty, so redirected output holds a rule or
        // nothing.
        if (!PortAdvice::UdevRule(info, &text, &why)) {
            std::fprintf(stderr, "velkor-flash: %s\n", why.c_str());
            return exit_status::kOther;
        }
        std::fputs(text.c_str(), stdout);
        return 0;
    }
    std::fprintf(stderr, "velkor-flash: %s%s is not a serial port of this computer.\n",
                 port[0] == '/' ? "" : "COM", port.c_str());
    return exit_status::kOther;
}

std::vector<std::string> PortCommands::ConsoleLines() {
    std::vector<std::string> lines;
    const std::optional<RememberedAdapter::Kept> kept = RememberedAdapter::Load();
    for (const platform::comm::PortInfo& p : platform::comm::ListPorts()) {
        // "COM7" with three spaces and "COM12" with two both fill seven columns, so the paths line
        // up for one- and two-digit numbers.
        std::string line =
            "COM" + std::to_string(p.number) + (p.number < 10 ? "   " : "  ") + p.path;
        if (!p.description.empty()) line += "  " + p.description;
        if (const std::string mark = RememberedMark(kept, p); !mark.empty())
            line += "  [" + mark + "]";
        lines.push_back(line);
    }
    // The dash and six spaces fill the same seven columns as a port's number.
    for (const platform::comm::StrandedAdapter& a : platform::comm::FindStrandedAdapters())
        lines.push_back("-      " + PortAdvice::AdapterLabel(a) + "  " +
                        PortAdvice::StrandedReason(a));
    return lines;
}
