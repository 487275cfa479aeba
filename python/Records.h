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

// A NumPy array of any shape (C order) that takes over `values`, read-only:
// a view of the vector's own memory, which the array keeps alive.
template <class T>
py::array Shaped(std::vector<T>&& values, std::vector<py::ssize_t> shape) {
    auto* owned = new std::vector<T>(std::move(values));
    py::capsule owner(owned, [](void* p) { delete static_cast<std::vector<T>*>(p); });
    std::vector<py::ssize_t> strides(shape.size());
    py::ssize_t stride = sizeof(T);
    for (std::size_t i = shape.size(); i-- > 0;) {
        strides[i] = stride;
        stride *= shape[i];
    }
    py::array array(py::dtype::of<T>(), shape, strides, owned->data(), owner);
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
struct TStudyTag {};
struct TRunManyTag {};
using TRunRecord = TRecord<TRunTag>;
using TGenerateRecord = TRecord<TGenerateTag>;
using TExperimentRecord = TRecord<TExperimentTag>;
using TStudyRecord = TRecord<TStudyTag>;
using TRunManyRecord = TRecord<TRunManyTag>;

// A plain copy: nested mappings (trace, agents) become new dicts holding the
// same arrays.
inline py::dict PlainDict(const py::dict& fields) {
    py::dict plain;
    for (const auto& [key, value] : fields)
        plain[key] = py::isinstance<py::dict>(value) ? py::dict(py::reinterpret_borrow<py::dict>(value))
                                                     : py::reinterpret_borrow<py::object>(value);
    return plain;
}

// A record read back (pickle) or made from a dict: its arrays become
// read-only views, so that no copy can be changed through the record
// either; the caller's own arrays stay as they were.
inline py::object Frozen(py::handle value) {
    if (py::isinstance<py::array>(value)) {
        py::object view = value.attr("view")();
        view.attr("flags").attr("writeable") = false;
        return view;
    }
    if (py::isinstance<py::dict>(value)) {
        py::dict frozen;
        for (const auto& [key, item] : py::reinterpret_borrow<py::dict>(value)) frozen[key] = Frozen(item);
        return frozen;
    }
    return py::reinterpret_borrow<py::object>(value);
}

template <class R>
R FrozenRecord(const py::dict& fields) {
    R r;
    for (const auto& [key, value] : fields) r.Fields[key] = Frozen(value);
    return r;
}

// The record of `self`. An instance that nothing filled (T.__new__(T), a
// failed __setstate__) is refused with a TypeError instead of being read.
template <class R>
const R& RecordOf(py::handle self, const char* name) {
    auto* instance = reinterpret_cast<py::detail::instance*>(self.ptr());
    const auto holder = instance->get_value_and_holder(py::detail::get_type_info(typeid(R)), false);
    if (!holder || !holder.holder_constructed() || !holder.value_ptr())
        throw py::type_error(std::string("this ") + name +
                             " holds no result: results are made by lexidrift.run(), generate() and experiment()");
    return *static_cast<const R*>(holder.value_ptr());
}

template <class Tag>
void BindRecord(py::module_& m, const char* name, const char* doc) {
    using R = TRecord<Tag>;
    py::class_<R>(m, name, doc)
        // From a dict of the fields (what as_dict() gives), as pickle does.
        .def(py::init([](const py::dict& fields) { return FrozenRecord<R>(fields); }), py::arg("fields"))
        .def("__getattr__",
             [name](py::handle self, const std::string& field) -> py::object {
                 const R& r = RecordOf<R>(self, name);
                 if (r.Fields.contains(field)) {
                     py::object value = r.Fields[field.c_str()];
                     // The mappings (trace, agents) are read-only too.
                     if (py::isinstance<py::dict>(value))
                         return py::module_::import("types").attr("MappingProxyType")(value);
                     return value;
                 }
                 throw py::attribute_error("'" + std::string(name) + "' object has no attribute '" + field + "'");
             })
        .def("__dir__",
             [name](py::handle self) {
                 py::list names;
                 for (const auto& [key, value] : RecordOf<R>(self, name).Fields) names.append(key);
                 names.append("as_dict");
                 return names;
             })
        // Picklable with every protocol, so that results travel between
        // processes (multiprocessing) and into files: rebuilt by the
        // class from its fields. __setstate__ reads what earlier versions
        // wrote.
        .def(py::pickle([name](py::handle self) { return PlainDict(RecordOf<R>(self, name).Fields); },
                        [](const py::dict& fields) { return FrozenRecord<R>(fields); }))
        .def("__reduce__",
             [name](py::handle self) {
                 return py::make_tuple(py::type::of(self),
                                       py::make_tuple(PlainDict(RecordOf<R>(self, name).Fields)));
             })
        .def(
            "as_dict", [name](py::handle self) { return PlainDict(RecordOf<R>(self, name).Fields); },
            "Every field as a plain dict; trace and agents as dicts of the same NumPy arrays.")
        .def("__repr__", [name](py::handle self) {
            const R& r = RecordOf<R>(self, name);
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
