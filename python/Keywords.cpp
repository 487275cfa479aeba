/*
 * Turns the keyword arguments of a Python call into the texts, numbers and bytes that the command
 * line's checks take, and turns their refusals into Python exceptions that name the keyword.
 * ReadKeywords() matches kwargs against a function's option table; ApplySetting() then hands a
 * value's text, made by OptionText(), to the setting's check, while SeedOf() and CountOf() pass
 * numbers on as numbers. Flags and keywords differ in '-' and '_', so names are respelled on the
 * way in and again on the way out. The code reads Python objects throughout and needs the GIL.
 */
#include "python/Keywords.h"

#include <cstdint>
#include <cstdio>

#include "common/DocumentLimit.h"
#include "front/SettingsFlags.h"
#include "generator/Generator.h"
#include "settings/Settings.h"

namespace lexidrift::python {

// Expects a bare flag name: leading dashes would become underscores too, so KeywordText() cuts off
// the "--" before it calls this.
std::string KeywordOf(const std::string& flag) {
    std::string keyword = flag;
    for (char& c : keyword)
        if (c == '-') c = '_';
    return keyword;
}

// A dash already in the keyword passes through unchanged, so ReadKeywords() has to refuse dashes
// itself.
std::string FlagOf(const std::string& keyword) {
    std::string flag = keyword;
    for (char& c : flag)
        if (c == '_') c = '-';
    return flag;
}

namespace {

// What a keyword takes, from its setting in the settings table: a choice
// (generate's yes|no also as a bool), a real for the edits checked as reals,
// an integer otherwise. Options that are no settings (seed, limit, the
// bounds, streams, jobs) are told by their value names.
enum class TValueKind { Integer, Real, Choice, YesNo };

TValueKind KindOf(const front::TOptionSpec& option) {
    if (const TSettingFlag* flag = FindSettingFlag(option.Name)) {
        // The yes|no list is known by its address, not its contents: an equal list stored
        // elsewhere would count as a plain Choice and refuse a bool.
        if (flag->Kind == TSettingFlag::Choice)
            return flag->Choices.data() == GenerateChoices ? TValueKind::YesNo : TValueKind::Choice;
        if (flag->Kind == TSettingFlag::Edit && EditCheckOf(flag->SettingEdit).Kind == TEditCheck::Real)
            return TValueKind::Real;
        return TValueKind::Integer;
    }
    return option.ValueName.find('|') != std::string::npos ? TValueKind::Choice : TValueKind::Integer;
}

bool TakesYesNo(const front::TOptionSpec& option) { return KindOf(option) == TValueKind::YesNo; }
// Holds for yes|no options as well; callers that treat those apart have to ask TakesYesNo() too.
bool TakesChoice(const front::TOptionSpec& option) {
    const TValueKind kind = KindOf(option);
    return kind == TValueKind::Choice || kind == TValueKind::YesNo;
}
bool TakesReal(const front::TOptionSpec& option) { return KindOf(option) == TValueKind::Real; }

std::string TypeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

[[noreturn]] void WrongType(const std::string& keyword, py::handle value, const char* expected) {
    throw py::type_error(keyword + ": expected " + expected + ", not " + TypeName(value));
}

// A str as UTF-8. A lone surrogate ("\\ud800", from a bad decode) has no
// UTF-8: it is named with its position, as a character beyond Latin-1 is.
std::string StrText(const std::string& keyword, py::handle value) {
    Py_ssize_t size = 0;
    // The size comes back separately, so a NUL inside the str is kept.
    if (const char* text = PyUnicode_AsUTF8AndSize(value.ptr(), &size))
        return std::string(text, static_cast<std::size_t>(size));
    // The failed encoding left a Python error set; it is cleared so that the exception thrown
    // below is the one reported.
    PyErr_Clear();
    const Py_ssize_t length = PyUnicode_GetLength(value.ptr());
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_ReadChar(value.ptr(), i);
        if (c >= 0xD800 && c <= 0xDFFF) {
            char where[96];
            std::snprintf(where, sizeof where, "the lone surrogate U+%04X at position %zd is no character",
                          static_cast<unsigned>(c), i);
            throw py::value_error(keyword + ": " + where);
        }
    }
    throw py::value_error(keyword + ": not a text Python can encode");
}

// NumPy's bool is a bool, not the integer 1 or 0 it also converts to.
bool IsBool(py::handle value) {
    if (PyBool_Check(value.ptr())) return true;
    const py::handle type = py::type::handle_of(value);
    return py::hasattr(type, "__module__") && py::str(type.attr("__module__")).cast<std::string>() == "numpy" &&
           TypeName(value) == "bool_";
}

// The integer of an object that says it is one (__index__); anything that
// fails to be one (a NumPy array of one element, an __index__ that raises)
// is a wrong type, named by its keyword.
PyObject* IndexOf(const std::string& keyword, py::handle value, const char* expected) {
    // A new reference that the caller has to release: OptionText() steals it into a py::object,
    // IntegerOf() drops it with Py_DECREF.
    PyObject* integer = PyNumber_Index(value.ptr());
    if (!integer) {
        PyErr_Clear();
        WrongType(keyword, value, expected);
    }
    return integer;
}

const char* ExpectedTypes(const front::TOptionSpec& option) {
    // Asked first, because TakesChoice() holds for yes|no too and would answer "str".
    if (TakesYesNo(option)) return "bool or 'yes'/'no'";
    if (TakesChoice(option)) return "str";
    if (TakesReal(option)) return "float or str";
    return "int or str";
}

}  // namespace

std::string OptionText(const std::string& keyword, py::handle value, const front::TOptionSpec& option) {
    if (py::isinstance<py::str>(value)) return StrText(keyword, value);
    if (IsBool(value)) {
        if (!TakesYesNo(option)) WrongType(keyword, value, ExpectedTypes(option));
        return PyObject_IsTrue(value.ptr()) == 1 ? "yes" : "no";
    }
    if (TakesChoice(option)) WrongType(keyword, value, ExpectedTypes(option));
    // Integers of any kind (NumPy's included) in decimal; the checks then
    // refuse what does not fit, as they refuse a long text.
    if (PyIndex_Check(value.ptr()))
        return py::str(py::reinterpret_steal<py::object>(IndexOf(keyword, value, ExpectedTypes(option))));
    // A real in the shortest text that reads back as the same double, which
    // is what a user would type for it: 0.7 is "0.7".
    if (PyFloat_Check(value.ptr()) || py::hasattr(value, "__float__"))
        return py::repr(py::float_(py::reinterpret_borrow<py::object>(value)));
    WrongType(keyword, value, ExpectedTypes(option));
}

// The result holds borrowed handles, so it may be used only while kwargs is alive. The name is
// looked up before the value, so an unknown keyword is refused even when it is None.
std::vector<TKeyword> ReadKeywords(const char* function, const py::kwargs& kwargs,
                                   const std::vector<front::TOptionSpec>& table) {
    std::vector<TKeyword> keywords;
    for (const auto& [key, value] : kwargs) {
        const std::string keyword = py::str(key);
        const front::TOptionSpec* option = nullptr;
        // A call can pass a dash through **{"max-iterations": 5}. FlagOf() would leave it alone
        // and the lookup would succeed, so such a key is kept from matching here.
        if (keyword.find('-') == std::string::npos)
            for (const auto& s : table)
                if (FlagOf(keyword) == s.Name) option = &s;
        if (!option)
            throw py::type_error(std::string(function) + "() got an unexpected keyword argument '" + keyword + "'");
        if (!value.is_none()) keywords.push_back(TKeyword{*option, value});
    }
    return keywords;
}

py::dict SettingsRecord(const SearchSettings& settings) {
    py::dict record;
    for (const auto& [name, value] : front::DescribeSettings(settings)) record[py::str(name)] = value;
    return record;
}

bool ApplySetting(const TKeyword& keyword, SearchSettings& settings) {
    const TSettingFlag* flag = FindSettingFlag(keyword.Option.Name);
    if (!flag) return false;
    front::ApplySettingFlag(*flag, OptionText(KeywordOf(flag->Name), keyword.Value, keyword.Option), settings);
    return true;
}

std::int64_t IntegerOf(const std::string& keyword, py::handle value) {
    // The message offers str although none is taken here, because SeedOf() and CountOf() deal with
    // a str before they call this.
    if (IsBool(value) || !PyIndex_Check(value.ptr())) WrongType(keyword, value, "int or str");
    PyObject* integer = IndexOf(keyword, value, "int or str");
    int overflow = 0;
    // Past 64 bits the call returns -1 and tells the direction in overflow, so n means nothing
    // until overflow is looked at: 2**70 ends as INT64_MAX, -2**70 as INT64_MIN.
    const long long n = PyLong_AsLongLongAndOverflow(integer, &overflow);
    Py_DECREF(integer);
    if (overflow > 0) return INT64_MAX;
    if (overflow < 0) return INT64_MIN;
    return n;
}

std::uint32_t SeedOf(py::handle value) {
    if (value.is_none()) return front::DefaultSeed();
    if (py::isinstance<py::str>(value)) return front::ParseSeed(StrText("seed", value));
    // The result may be clamped, so either 64-bit limit can stand for a number further out. The
    // refusal takes its text from the original value: 2**70 is shown as 1180591620717411303424,
    // not as INT64_MAX.
    const std::int64_t n = IntegerOf("seed", value);
    // A number beyond 64 bits is shown as Python writes it.
    if (n == INT64_MAX || n == INT64_MIN) front::RefuseSeed(py::str(value), n > 0);
    return front::SeedOfNumber(n);
}

std::optional<std::int64_t> CountOf(const char* keyword, py::handle value, front::TCountRule rule) {
    if (value.is_none()) return std::nullopt;
    // The count checks speak of flags, so the keyword is respelled for them; the exception
    // translator spells it back.
    const std::string flag = FlagOf(keyword);
    if (py::isinstance<py::str>(value)) return front::ReadCount(flag, StrText(keyword, value), rule);
    const std::int64_t n = IntegerOf(keyword, value);
    // A number beyond 64 bits is refused as Python writes it.
    if (n == INT64_MAX || n == INT64_MIN) return front::ReadCount(flag, py::str(value), rule);
    return front::CheckCount(flag, n, rule);
}

std::string KeywordMessage(const std::string& message) { return KeywordText(message); }

// Copies the text character by character and respells a flag where it meets one. In
// "--max-iterations is", the "--" is followed by a lower-case letter, end runs over letters and
// dashes up to the space, and "max_iterations" is written without the leading dashes. A "--"
// before anything but a lower-case letter stays as it is.
std::string KeywordText(const std::string& text) {
    std::string out;
    bool quoted = false;  // a value as given, which keeps its dashes
    for (std::size_t i = 0; i < text.size();) {
        // Both characters are copied at once, so an escaped quote does not end the quoted value.
        if (text[i] == '\\' && i + 1 < text.size()) {  // an escape inside a quoted value
            out += text.substr(i, 2);
            i += 2;
            continue;
        }
        if (text[i] == '\'') quoted = !quoted;
        if (!quoted && text.compare(i, 2, "--") == 0 && i + 2 < text.size() && text[i + 2] >= 'a' && text[i + 2] <= 'z') {
            std::size_t end = i + 2;
            while (end < text.size() && ((text[end] >= 'a' && text[end] <= 'z') || text[end] == '-')) ++end;
            out += KeywordOf(text.substr(i + 2, end - i - 2));
            i = end;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Other types pass here and are left to LatinBytes() to refuse. A str's length in code points
// equals the number of bytes LatinBytes() makes of it, and a length of exactly MaxDocumentLength
// is accepted.
void CheckDocumentLength(py::handle document) {
    if (PyBytes_Check(document.ptr()) || PyByteArray_Check(document.ptr()) || PyUnicode_Check(document.ptr()))
        if (const auto length = static_cast<std::int64_t>(py::len(document)); length > MaxDocumentLength)
            throw py::value_error("document: " + std::to_string(length) + " characters are more than the " +
                                  std::to_string(MaxDocumentLength) + " a search takes");
}

std::string LatinBytes(const char* what, py::handle value) {
    if (PyBytes_Check(value.ptr())) return value.cast<std::string>();
    if (PyByteArray_Check(value.ptr()))
        return std::string(PyByteArray_AsString(value.ptr()), static_cast<std::size_t>(PyByteArray_Size(value.ptr())));
    if (!PyUnicode_Check(value.ptr()))
        throw py::type_error(std::string(what) + ": expected bytes or str, not " + TypeName(value));
    PyObject* text = value.ptr();
    const Py_ssize_t length = PyUnicode_GetLength(text);
    const int kind = PyUnicode_KIND(text);
    const void* data = PyUnicode_DATA(text);
    std::string bytes(static_cast<std::size_t>(length), '\0');
    for (Py_ssize_t i = 0; i < length; ++i) {
        const Py_UCS4 c = PyUnicode_READ(kind, data, i);
        // Code points up to 0xFF are the Latin-1 bytes themselves: U+00E9 becomes the byte 0xE9,
        // while U+20AC is refused with its position, counted from 0.
        if (c > 0xFF) {
            char where[96];
            std::snprintf(where, sizeof where, "the character U+%04X at position %zd is not Latin-1", c, i);
            throw py::value_error(std::string(what) + ": " + where +
                                  " (one byte per character: encode the text, or pass bytes)");
        }
        bytes[static_cast<std::size_t>(i)] = static_cast<char>(c);
    }
    return bytes;
}

std::string KeywordHelp(const std::vector<front::TOptionSpec>& table) {
    std::string help;
    for (const auto& s : table) {
        help += KeywordOf(s.Name) + " : " + ExpectedTypes(s);
        if (TakesChoice(s) && !TakesYesNo(s)) {
            help += ", one of ";
            std::string choices = s.ValueName;
            std::string sep;
            // For "a|b|c" start goes 0, 2, 4. At the last choice bar is npos, the oversized count
            // makes substr() run to the end, and the loop stops after writing it.
            for (std::size_t start = 0;;) {
                const auto bar = choices.find('|', start);
                help += sep + "'" + choices.substr(start, bar - start) + "'";
                sep = ", ";
                if (bar == std::string::npos) break;
                start = bar + 1;
            }
        }
        help += "\n    " + KeywordText(s.Help) + "\n";
    }
    return help;
}

void RegisterErrorTranslation() {
    py::register_exception_translator([](std::exception_ptr p) {
        // Rethrowing lets the catch clauses sort the exception by type. A type that none of them
        // names leaves the lambda, and pybind11 goes on to its other translators.
        try {
            if (p) std::rethrow_exception(p);
        } catch (const front::TFlagError& e) {
            // The options window's own warning, after the keyword.
            PyErr_SetString(PyExc_ValueError, (KeywordOf(e.Flag) + ": " + e.Message).c_str());
        } catch (const front::TUsageError& e) {
            // Flags can stand anywhere in this text, so it is respelled as a whole; the clauses
            // below pass their texts on unchanged.
            PyErr_SetString(PyExc_ValueError, KeywordMessage(e.what()).c_str());
        } catch (const EConvertError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const EGeneratorError& e) {
            PyErr_SetString(PyExc_ValueError, e.what());
        } catch (const front::TRunFailure& e) {
            PyErr_SetString(PyExc_RuntimeError, e.what());
        }
    });
}

}  // namespace lexidrift::python
