#include <csignal>

#include "cli/Commands.h"

namespace lexidrift::cli {

namespace {
volatile std::sig_atomic_t Interrupted = 0;

extern "C" void OnInterrupt(int) {
    Interrupted = 1;
    // A second Ctrl-C ends the process the ordinary way.
    std::signal(SIGINT, SIG_DFL);
}
}  // namespace

void InstallInterruptHandler() { std::signal(SIGINT, OnInterrupt); }
bool InterruptRequested() { return Interrupted != 0; }
void ClearInterrupt() { Interrupted = 0; }

}  // namespace lexidrift::cli
