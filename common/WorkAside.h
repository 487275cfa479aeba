#pragma once
// Work that goes on beside a report that takes long.
//
// A progress report may take its time: a script's callback runs for as long
// as the script likes. Workers that wait for the report to end before they
// get their next trial would idle all that time. Work that can go on offers
// a TWorkAside to its progress sink; the sink makes a long report between
// Begin() and End(), and meanwhile another thread hands out the next trials
// and hears their results, which the work takes in after the report.

namespace lexidrift {

class TWorkAside {
public:
    virtual ~TWorkAside() = default;
    // The work goes on on a thread of its own from here...
    virtual void Begin() = 0;
    // ...until here: End() returns once that thread has stopped touching
    // the work, so the caller may look at it again.
    virtual void End() = 0;
};

// Begin() for the life of the scope, End() at its end (also by an exception).
class TWorkAsideScope {
public:
    explicit TWorkAsideScope(TWorkAside* aside) : Aside(aside) {
        if (Aside) Aside->Begin();
    }
    ~TWorkAsideScope() {
        if (Aside) Aside->End();
    }
    TWorkAsideScope(const TWorkAsideScope&) = delete;
    TWorkAsideScope& operator=(const TWorkAsideScope&) = delete;

private:
    TWorkAside* Aside;
};

}  // namespace lexidrift
