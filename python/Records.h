#pragma once
// The results handed to Python: read-only records of named fields, with
// NumPy arrays that own the engine's vectors (no copy, no Python object per
// element), and as_dict() for a plain dict.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace lexidrift::python {

namespace py = pybind11;

// A read-only NumPy array that takes over `values`.
template <class T>
py::array ToArray(std::vector<T>&& values, py::dtype dtype = py::dtype::of<T>()) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    py::array array(dtype, {static_cast<py::ssize_t>(owned->size())}, {static_cast<py::ssize_t>(sizeof(T))},
                    owned->data(), owner);
    array.attr("flags").attr("writeable") = false;
    return array;
}

// Flags as NumPy booleans (one byte, 0 or 1, each).
inline py::array ToBoolArray(std::vector<std::uint8_t>&& flags) {
    return ToArray(std::move(flags), py::dtype("bool"));
}

// The fields of a result, in the order they were set. One C++ type per
// Python class, told apart by the tag.
template <class Tag>
struct TRecord {
    py::dict Fields;
};

struct TRunTag {};
struct TGenerateTag {};
struct TExperimentTag {};
using TRunRecord = TRecord<TRunTag>;
using TGenerateRecord = TRecord<TGenerateTag>;
using TExperimentRecord = TRecord<TExperimentTag>;

// A plain copy: nested mappings (trace, agents) become new dicts holding the
// same arrays.
inline py::dict PlainDict(const py::dict& fields) {
    py::dict plain;
    for (const auto& [key, value] : fields)
        plain[key] = py::isinstance<py::dict>(value) ? py::dict(py::reinterpret_borrow<py::dict>(value))
                                                     : py::reinterpret_borrow<py::object>(value);
    return plain;
}

template <class Tag>
void BindRecord(py::module_& m, const char* name, const char* doc) {
    using R = TRecord<Tag>;
    py::class_<R>(m, name, doc)
        .def("__getattr__",
             [](const R& r, const std::string& field) -> py::object {
                 if (r.Fields.contains(field)) return r.Fields[field.c_str()];
                 throw py::attribute_error("'" + std::string(py::str(py::type::of<R>().attr("__name__"))) +
                                           "' object has no attribute '" + field + "'");
             })
        .def("__dir__",
             [](const R& r) {
                 py::list names;
                 for (const auto& [key, value] : r.Fields) names.append(key);
                 names.append("as_dict");
                 return names;
             })
        // Picklable, so that results travel between processes
        // (multiprocessing) and into files.
        .def(py::pickle([](const R& r) { return PlainDict(r.Fields); },
                        [](const py::dict& fields) { return R{PlainDict(fields)}; }))
        .def(
            "as_dict", [](const R& r) { return PlainDict(r.Fields); },
            "Every field as a plain dict; trace and agents as dicts of the same NumPy arrays.")
        .def("__repr__", [name](const R& r) {
            std::string text = std::string(name) + "(";
            std::string sep;
            for (const auto& [key, value] : r.Fields) {
                std::string shown;
                if (py::isinstance<py::dict>(value))
                    shown = "{" + std::to_string(py::len(value)) + " arrays}";
                else if (py::isinstance<py::array>(value))
                    shown = "array(" + std::to_string(py::len(value)) + ")";
                else if (py::isinstance<py::bytes>(value) && py::len(value) > 40)
                    shown = "<" + std::to_string(py::len(value)) + " bytes>";
                else
                    shown = py::repr(value);
                text += sep + std::string(py::str(key)) + "=" + shown;
                sep = ", ";
            }
            return text + ")";
        });
}

}  // namespace lexidrift::python
