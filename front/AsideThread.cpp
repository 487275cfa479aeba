#include "front/AsideThread.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace lexidrift::front {

TAsideThread::TAsideThread(std::function<void(int wake)> round) : Round(std::move(round)) {
    if (::pipe2(Wake, O_CLOEXEC | O_NONBLOCK) != 0) Wake[0] = Wake[1] = -1;
}

TAsideThread::~TAsideThread() {
    End();
    for (const int fd : Wake)
        if (fd >= 0) ::close(fd);
}

void TAsideThread::Begin() {
    if (Thread.joinable() || Wake[0] < 0 || Failure) return;
    Ending = false;
    // The halt signals stay with the calling thread, whose handlers (the
    // command line's, Python's) expect them there; the new thread inherits
    // the mask it is started with.
    sigset_t halt, old;
    sigemptyset(&halt);
    sigaddset(&halt, SIGINT);
    sigaddset(&halt, SIGTERM);
    sigaddset(&halt, SIGHUP);
    ::pthread_sigmask(SIG_BLOCK, &halt, &old);
    try {
        Thread = std::thread([this] {
            try {
                // At least one round, however short the report: a report
                // made aside always serves the workers.
                do Round(Wake[0]);
                while (!Ending.load());
            } catch (...) {
                Failure = std::current_exception();
            }
        });
    } catch (const std::system_error&) {
        // No thread: the report goes on with the work waiting.
    }
    ::pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void TAsideThread::End() {
    if (!Thread.joinable()) return;
    Ending = true;
    const char byte = 1;
    while (::write(Wake[1], &byte, 1) < 0 && errno == EINTR) {
    }
    Thread.join();
    // Ready for the next report.
    char drain[64];
    while (::read(Wake[0], drain, sizeof drain) > 0) {
    }
}

void TAsideThread::Rethrow() {
    if (!Failure) return;
    std::exception_ptr failure = Failure;
    Failure = nullptr;
    std::rethrow_exception(failure);
}

}  // namespace lexidrift::front
