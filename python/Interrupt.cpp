/*
 * Runs engine work without the GIL and carries Python exceptions across it. Entering marks the
 * thread as busy and then releases the GIL; polls and callbacks take it back briefly. The first
 * exception raised there is kept in Type, Value and Trace, which the call owns until it is raised
 * again or destroyed. RegisterInterrupted must have run before RaiseInterrupted, which uses the
 * exception type it makes.
 */
#include "python/Interrupt.h"

#include <memory>
#include <stdexcept>

namespace lexidrift::python {

namespace {

PyObject* InterruptedType = nullptr;

// One flag per thread, so calls in different threads do not refuse each other.
thread_local bool InsideCall = false;

}  // namespace

bool TEngineCall::Enter() {
    // Throwing here leaves the flag set for the outer call: the refused object was never
    // constructed, so its destructor does not run.
    if (InsideCall)
        throw std::runtime_error(
            "lexidrift is already working in this thread: its functions cannot be called from a progress "
            "callback or a signal handler of a call under way");
    InsideCall = true;
    return true;
}

TEngineCall::TEngineCall()
    : NextPoll(std::chrono::steady_clock::now() + PollInterval),
      Release(std::make_unique<py::gil_scoped_release>()) {}

void TEngineCall::Finish() {
    // Destroying the release object takes the GIL back; on a second call it is already null and
    // nothing happens.
    Release.reset();
    InsideCall = false;
}

TEngineCall::~TEngineCall() {
    // Comes first because dropping the references below needs the GIL.
    Finish();
    // The handler's exception, if nobody raised it, goes with the call.
    Py_XDECREF(Type);
    Py_XDECREF(Value);
    Py_XDECREF(Trace);
}

bool TEngineCall::InterruptRaised() {
    // Ends polling once an exception is kept, so that Poll cannot overwrite it and lose its
    // references.
    if (Type) return true;
    const auto now = std::chrono::steady_clock::now();
    if (now < NextPoll) return false;
    // For a call begun at 0 ms, questions at 10 and 49 ms return false without the GIL; one at 53
    // ms polls and puts the next poll at 103 ms.
    NextPoll = now + PollInterval;
    Poll();
    return Type != nullptr;
}

void TEngineCall::Poll() {
    py::gil_scoped_acquire gil;
    // Runs the handlers only in the main thread; elsewhere it does nothing.
    if (PyErr_CheckSignals() != 0) PyErr_Fetch(&Type, &Value, &Trace);
}

void TEngineCall::WithGil(const std::function<void()>& python) {
    py::gil_scoped_acquire gil;
    try {
        python();
    } catch (py::error_already_set& e) {
        // Putting the exception back and fetching it yields three owned references and leaves
        // Python's error indicator clear while the engine goes on.
        e.restore();
        PyObject *type, *value, *trace;
        PyErr_Fetch(&type, &value, &trace);
        if (Type) {
            // The first exception is the one that stopped the work.
            Py_XDECREF(type);
            Py_XDECREF(value);
            Py_XDECREF(trace);
        } else {
            Type = type;
            Value = value;
            Trace = trace;
        }
    }
}

bool TEngineCall::RaisedKeyboardInterrupt() const {
    return Type && PyErr_GivenExceptionMatches(Type, PyExc_KeyboardInterrupt);
}

void TEngineCall::RaiseHandlerError() {
    PyErr_Restore(Type, Value, Trace);
    // PyErr_Restore took over the references, so the destructor must not drop them again.
    Type = Value = Trace = nullptr;
    throw py::error_already_set();
}

void RegisterInterrupted(py::module_& m) {
    InterruptedType = PyErr_NewExceptionWithDoc(
        "lexidrift.Interrupted",
        "Ctrl-C (a KeyboardInterrupt) halted a run or an experiment.\n\n"
        "The work stopped at its next safe point, as Ctrl-C stops the command line:\n"
        "a run after the iteration under way, an experiment after the trial under way.\n"
        "The attribute `result` holds what was finished: a RunResult whose end is\n"
        "'interrupted', or an ExperimentResult whose `complete` is False. Because it is a\n"
        "KeyboardInterrupt, a loop of runs stops as Python code stops on Ctrl-C.",
        PyExc_KeyboardInterrupt, nullptr);
    if (!InterruptedType) throw py::error_already_set();
    // Borrowing adds a reference for the module, and the static pointer keeps its own.
    m.add_object("Interrupted", py::reinterpret_borrow<py::object>(InterruptedType));
}

void RaiseInterrupted(const std::string& message, py::object result) {
    py::object type = py::reinterpret_borrow<py::object>(InterruptedType);
    // The instance is built by hand so that the result can be attached before it is raised.
    py::object error = type(message);
    error.attr("result") = std::move(result);
    PyErr_SetObject(InterruptedType, error.ptr());
    throw py::error_already_set();
}

}  // namespace lexidrift::python
