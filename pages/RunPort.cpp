/*
 * Resolves the number and looks it up in the port list separately, so either can come up empty
 * without the other.
 */
#include "pages/RunPort.h"

RunPort RunPort::Of(int number) {
    RunPort port;
    port.number = number;
    port.device = platform::comm::ResolvePort(number).value_or("");
    for (const platform::comm::PortInfo& info : platform::comm::ListPorts(number)) {
        if (info.number != number) continue;
        port.description = info.description;
        port.listed = info;
        break;
    }
    return port;
}
