// What the receive benchmarks share: the flash page on a wizard sheet, with
// the wizard's receive pipeline reading a pseudo-terminal, run on the test
// front end, and the process's CPU clock.
//
//   vfbench::PipelineBench bench("bench_x", 8, 19200);
//   if (!bench.Ok()) return 1;
//   return bench.Run([&](vfbench::BenchPage& page) { ... page.WaitForResponse(...) ... });
#pragma once

#include <sys/resource.h>

#include <cstdint>
#include <functional>
#include <memory>

#include "pages/CFlashBios.h"
#include "platform/ui/CWinApp.h"
#include "tests/support/pty/PtyPair.h"
#include "tests/support/ui/TestBackend.h"

namespace vfbench {

// CPU seconds, user and system, of the process (RUSAGE_SELF) or of the
// calling thread (RUSAGE_THREAD).
double CpuSeconds(int who = RUSAGE_SELF);

// The flash page with its conversation replaced by the benchmark's, and a
// count of the data that reached it.
class BenchPage : public CFlashBios {
public:
    ui::LRESULT WindowProc(ui::UINT message, ui::WPARAM wParam, ui::LPARAM lParam) override;
    std::function<void(BenchPage&)> scenario;
    uint64_t dataBytes = 0;
    uint64_t blocks = 0;
};

class PipelineBench {
public:
    // Opens the pseudo-terminal pair `ptyIndex` as the wizard's port at
    // `baud`; `name` prefixes what goes wrong.
    PipelineBench(const char* name, int ptyIndex, int baud);
    ~PipelineBench();
    bool Ok() const { return m_ok; }

    PtyPair& Pty() { return *m_pty; }
    ui::TestBackend& Backend() { return m_backend; }

    // Shows the sheet; once the page is up the serial thread is started and
    // `scenario` runs in the page's place, then the sheet closes and the
    // workers and threads are stopped. The process's exit status.
    int Run(std::function<void(BenchPage&)> scenario);

private:
    ui::TestBackend m_backend;
    std::unique_ptr<ui::CWinApp> m_app;
    std::unique_ptr<PtyPair> m_pty;
    bool m_ok = false;
};

}  // namespace vfbench
