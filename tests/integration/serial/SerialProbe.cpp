// A second process for the serial tests: opens COM n through the driver (the
// port directory comes from the environment, as in the wizard) and prints
// what happened and the explanation of the port's own record of it, one
// field a line:
//   pending=<the port's pending error>
//   kind=<OpenFailure kind number> holder=<pid> group=<name> inGroup=<0|1> session=<0|1>
//   text=<the explanation>
// With --as-nobody it first gives up root for the nobody account.
#include <grp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "CPP_ALL/COMLINK/Win32ComLink.h"
#include "pages/OpenFailureText.h"
#include "platform/comm/OpenFailure.h"

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    const int number = std::atoi(argv[1]);
    if (argc > 2 && std::strcmp(argv[2], "--as-nobody") == 0) {
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0) return 3;
    }
    int pending = 0;
    platform::comm::CommError cause;
    {
        Win32ComLink port(number - 1, 4096, 16384, 0);
        pending = port.PeekError();
        cause = port.OpenCause();
    }
    // From the refused open's own record: the port is not tried again.
    const platform::comm::OpenFailure f = platform::comm::ExplainOpenFailure(number, cause);
    std::printf("pending=%d\n", pending);
    std::printf("kind=%d holder=%d group=%s inGroup=%d session=%d\n", static_cast<int>(f.kind),
                f.holderPid, f.group.c_str(), f.userInGroup ? 1 : 0, f.sessionHasGroup ? 1 : 0);
    std::printf("text=%s\n", OpenFailureText::Explain(f).c_str());
    return 0;
}
