// velkor-flash itself, with its process clock running VF_TEST_CLOCK_FACTOR
// times as fast as the wall (default 1; below 1 it runs slower): the real
// program for the script-run tests of waits that last minutes, such as the
// 180-second switch-on wait. app/main.cpp is compiled in whole, its main
// renamed; nothing else differs from the program that ships.
#include <cstdlib>

#include "platform/thread/Clock.h"

int VelkorFlashMain(int argc, char** argv);

int main(int argc, char** argv) {
    const char* text = std::getenv("VF_TEST_CLOCK_FACTOR");
    const double factor = text ? std::atof(text) : 1.0;
    static platform::ScaledClock clock(factor > 0 ? factor : 1.0);
    platform::SetClock(&clock);
    return VelkorFlashMain(argc, argv);
}
