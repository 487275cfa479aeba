#pragma once
// Calls into the engine with the GIL released, and Ctrl-C while they work.
//
// The engine draws from the one random source of the process, so two runs
// at a time would interleave their draws: calls take one lock, one after the
// other, and wait for it without the GIL so that other Python threads go on.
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
#include <mutex>
#include <string>

namespace lexidrift::python {

namespace py = pybind11;

// Long enough that taking the GIL costs nothing next to the work, short
// enough that Ctrl-C feels immediate.
inline constexpr std::chrono::milliseconds PollInterval{50};

class TEngineCall {
public:
    // With the GIL held: releases it, then waits for the engine.
    TEngineCall();
    // Frees the engine, then takes the GIL back (once; the destructor does
    // it when the call ends early, by an exception).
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
    // callback, a signal handler) would wait for the engine for ever; it is
    // refused before anything is released or locked.
    bool Entered = Enter();
    std::chrono::steady_clock::time_point NextPoll;
    PyObject* Type = nullptr;
    PyObject* Value = nullptr;
    PyObject* Trace = nullptr;
    std::unique_ptr<py::gil_scoped_release> Release;
    std::unique_lock<std::mutex> Engine;
};

// `lexidrift.Interrupted`, made at import.
void RegisterInterrupted(py::module_& m);
// Raises Interrupted(message) with `result` as its attribute `result`.
[[noreturn]] void RaiseInterrupted(const std::string& message, py::object result);

}  // namespace lexidrift::python
