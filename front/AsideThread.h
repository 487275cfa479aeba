#pragma once
// A TWorkAside on a thread of its own, for the parents of worker processes.

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

#include "common/WorkAside.h"

namespace lexidrift::front {

class TAsideThread final : public TWorkAside {
public:
    // `round` runs over and over from Begin() to End() on the other thread,
    // at least once.
    // Each round should wait for its events (the workers' sockets) and for
    // `wake` to become readable, which End() makes it, so that End() never
    // waits for a round's full timeout.
    explicit TAsideThread(std::function<void(int wake)> round);
    ~TAsideThread() override;
    TAsideThread(const TAsideThread&) = delete;
    TAsideThread& operator=(const TAsideThread&) = delete;

    // Where no thread can be started (or no pipe made), the report simply
    // runs with the work waiting, as a report without an aside does.
    void Begin() override;
    void End() override;
    // The exception that ended a round (a worker that died), raised here
    // on the calling thread, once; nothing when every round went well.
    void Rethrow();

private:
    std::function<void(int)> Round;
    int Wake[2] = {-1, -1};
    std::thread Thread;
    std::atomic<bool> Ending{false};
    std::exception_ptr Failure;
};

}  // namespace lexidrift::front
