// The serial driver's settings dump: six text lines of fixed formats about a
// port's configuration record and its queues, handed one by one to the
// caller's function.
#pragma once

#include "CPP_ALL/COMLINK/ComLink.h"
#include "platform/comm/CommTypes.h"

class SettingsDump {
public:
    // The last line's answer of fn (0 without fn).
    static int Write(const platform::comm::DCB& config, const QueueStatus& queues,
                     const DumpLineFn& fn);
};
