#pragma once
// Calls into the engine with the GIL released, and Ctrl-C while they work.
//
// Every call's session draws from a random source of its own, so calls of
// several threads go on side by side, each without the GIL.
//
// While the engine works no Python code runs, so a Ctrl-C only sets Python's
// flag. The run's event step and the experiment's stop question poll it:
// at most every PollInterval they take the GIL and let Python run its signal
// handlers. When a handler raises (KeyboardInterrupt by default), the work
// halts at its next safe point as the command line's Ctrl-C does, and the
// caller raises `lexidrift.Interrupted` (a KeyboardInterrupt) carrying the
// partial result; any other exception from a handler is raised as it is.

#include <pybind11/pybind11.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace lexidrift::python {

namespace py = pybind11;

// Long enough that taking the GIL costs nothing next to the work, short
// enough that Ctrl-C feels immediate.
inline constexpr std::chrono::milliseconds PollInterval{50};

class TEngineCall {
public:
    // With the GIL held: releases it.
    TEngineCall();
    // Takes the GIL back (once; the destructor does it when the call ends
    // early, by an exception).
    void Finish();
    ~TEngineCall();
    TEngineCall(const TEngineCall&) = delete;
    TEngineCall& operator=(const TEngineCall&) = delete;

    // Without the GIL: true once a signal handler has raised. Cheap enough to
    // call after every iteration.
    bool InterruptRaised();

    // Without the GIL: runs `python` with the GIL. An exception it raises is
    // kept as a handler's is (InterruptRaised() is then true) and raised
    // after the call.
    void WithGil(const std::function<void()>& python);

    // With the GIL held, after Finish(): whether a handler raised, and
    // whether that was a KeyboardInterrupt.
    bool Raised() const { return Type != nullptr; }
    bool RaisedKeyboardInterrupt() const;
    // Raises the handler's exception as it was.
    [[noreturn]] void RaiseHandlerError();

private:
    void Poll();
    static bool Enter();

    // First: a call from within a call of the same thread (its progress
    // callback, a signal handler) would take over the outer call's Ctrl-C
    // and release a GIL that the outer call's callback holds; it is refused
    // before anything is released.
    bool Entered = Enter();
    std::chrono::steady_clock::time_point NextPoll;
    PyObject* Type = nullptr;
    PyObject* Value = nullptr;
    PyObject* Trace = nullptr;
    std::unique_ptr<py::gil_scoped_release> Release;
};

// `lexidrift.Interrupted`, made at import.
void RegisterInterrupted(py::module_& m);
// Raises Interrupted(message) with `result` as its attribute `result`.
[[noreturn]] void RaiseInterrupted(const std::string& message, py::object result);

}  // namespace lexidrift::python
