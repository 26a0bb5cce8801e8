// The docstrings of function objects: per overload group a Python-style
// signature, the user's text and a native-style signature, as the markers
// stored at definition time ask. Overloads that each add one trailing
// parameter (those made for default arguments) show as one signature with
// the optional parameters in brackets.

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include <quelm/python/errors.hpp>

#include "function_type.hpp"

namespace quelm::python::objects {

namespace {

// Renders the text that __doc__ shows for a function and its overloads. docstring_signature_lines
// gathers the overloads of the same name, splits them into runs that grow by one parameter, and
// formats one text for the longest function of each run. It follows the chain, so the newest
// definition comes first in its list. The comparison and string helpers throw when Python reports
// an error, so callers have to be ready for exceptions.
constexpr char py_signature_marker[] = "PY signature :";
constexpr char cpp_signature_marker[] = "C++ signature :";
// The largest arity stands for a function that takes any arguments. It is tested before the loops
// that run up to the arity.
constexpr std::uint32_t raw_arity = std::numeric_limits<std::uint32_t>::max();

using text = std::string;

bool truth(PyObject* x) {
    int t = PyObject_IsTrue(x);
    if (t < 0) throw_error_already_set();
    return t != 0;
}

bool compare(PyObject* a, PyObject* b, int op) {
    int r = PyObject_RichCompareBool(a, b, op);
    if (r < 0) throw_error_already_set();
    return r != 0;
}

// Takes over the reference and accepts null, so the result of a Python call can be passed straight
// in. The handle releases the object even when this throws.
text utf8(PyObject* owned) {
    handle<> x(owned);
    if (!x) throw_error_already_set();
    Py_ssize_t size = 0;
    char const* bytes = PyUnicode_AsUTF8AndSize(x.get(), &size);
    if (!bytes) throw_error_already_set();
    return text(bytes, static_cast<std::size_t>(size));
}

text str_of(PyObject* x) {
    return utf8(PyObject_Str(x));
}
text repr_of(PyObject* x) {
    return utf8(PyObject_Repr(x));
}

std::uint32_t arity_of(function const* f) {
    return f->callable->max_arity();
}

// The keyword slot of parameter n (1-based) when it names one, else null.
PyObject* keyword_slot(function const* f, std::uint32_t n) {
    if (!truth(f->keyword_spec)) return nullptr;
    PyObject* kv = PyTuple_GET_ITEM(f->keyword_spec, n - 1);
    return truth(kv) ? kv : nullptr;
}

// Being in the chain is not enough: comparing names keeps out the unnamed NotImplemented fallback
// of operators.
std::vector<function const*> same_name_overloads(function const* f) {
    std::vector<function const*> result;
    for (function const* g = f; g; g = g->next_overload.get())
        if (compare(g->name, f->name, Py_EQ)) result.push_back(g);
    return result;
}

// True if f2 is f1 with one more parameter at the end. The return type, the shared parameters and
// their keyword slots must agree. With check_docs, f1 must also have no docstring or the same one
// as f2, so that no separate text is lost in the merge.
bool is_default_sequence(function const* f1, function const* f2, bool check_docs) {
    std::uint32_t a1 = arity_of(f1);
    if (static_cast<std::uint32_t>(arity_of(f2) - a1) != 1) return false;
    if (check_docs && compare(f2->doc, f1->doc, Py_NE) && truth(f1->doc)) return false;
    // A raw f1 gets here only with an f2 of no parameters, since 0 minus the largest value wraps
    // to 1. The pair counts as a sequence without a look at the signatures.
    if (a1 == raw_arity) return true;
    detail::signature_entry const* s1 = f1->callable->signature().signature;
    detail::signature_entry const* s2 = f2->callable->signature().signature;
    bool has1 = truth(f1->keyword_spec);
    bool has2 = truth(f2->keyword_spec);
    for (std::uint32_t i = 0; i <= a1; ++i) {
        if (s1[i].basename != s2[i].basename) return false;
        if (!s1[i].basename) break;  // both lists end here
        if (i == 0) continue;
        if (has1 && has2 &&
            compare(PyTuple_GET_ITEM(f2->keyword_spec, i - 1),
                    PyTuple_GET_ITEM(f1->keyword_spec, i - 1), Py_NE))
            return false;
        if (has1 && !has2) return false;
        // A None slot names nothing, so it agrees with an f1 that has no keywords.
        if (!has1 && has2 && PyTuple_GET_ITEM(f2->keyword_spec, i - 1) != Py_None) return false;
    }
    return true;
}

// Returns the last function of each run, the one with the most parameters: arities 1, 2 and 3 in
// one run give just the function of arity 3. funcs must not be empty, because front() is called on
// it.
std::vector<function const*> split_overload_sequences(std::vector<function const*> const& funcs,
                                                      bool check_docs) {
    std::vector<function const*> heads;
    function const* last = funcs.front();
    for (std::size_t i = 1; i < funcs.size(); ++i) {
        if (!is_default_sequence(last, funcs[i], check_docs)) heads.push_back(last);
        last = funcs[i];
    }
    heads.push_back(last);
    return heads;
}

text python_type_text(detail::signature_entry const& entry, PyObject* module_name) {
    if (text(entry.basename) == "void") return "None";
    if (entry.pytype_f) {
        if (auto* type = const_cast<PyTypeObject*>(entry.pytype_f())) {
            // A static type's tp_name is used as it stands; only heap types are put together from
            // qualified name and module.
            if (!(type->tp_flags & Py_TPFLAGS_HEAPTYPE)) return type->tp_name;
            PyObject* qualname = reinterpret_cast<PyHeapTypeObject*>(type)->ht_qualname;
            if (!qualname) throw_error_already_set();
            text result = str_of(qualname);
            PyObject* module = PyDict_GetItemString(type->tp_dict, "__module__");
            // The prefix is left out for types of the function's own module. A comparison that
            // fails gives -1 and counts as different, and its error is dropped.
            if (module && PyObject_RichCompareBool(module, module_name, Py_NE) != 0) {
                PyErr_Clear();
                result = str_of(module) + "." + result;
            }
            return result;
        }
    }
    return "object";
}

// n is 0 for the return type and counts parameters from 1, like the signature entries. An int with
// the slot (b, 2) gives " (int)b=2" in Python form and "int=2" in native form; without a name,
// parameter 2 is called "arg2".
text parameter_text(function const* f, std::uint32_t n, bool native) {
    detail::signature_info info = f->callable->signature();
    detail::signature_entry const& entry = n == 0 ? *info.ret : info.signature[n];
    text p;
    if (native) {
        if (!entry.basename) return "...";
        p = entry.basename;
        if (entry.lvalue) p += " {lvalue}";
        if (n == 0) return p;
    } else {
        if (n == 0) return python_type_text(entry, f->module_name);
        PyObject* kv = keyword_slot(f, n);
        p = " (" + python_type_text(entry, f->module_name) + ")" +
            (kv ? str_of(PyTuple_GET_ITEM(kv, 0)) : "arg" + std::to_string(n));
    }
    PyObject* kv = keyword_slot(f, n);
    if (kv && PyTuple_GET_SIZE(kv) == 2) p += "=" + repr_of(PyTuple_GET_ITEM(kv, 1));
    return p;
}

text join(std::vector<text> const& parts, std::size_t first, std::size_t last,
          char const* separator) {
    text result;
    for (std::size_t i = first; i < last; ++i) {
        if (i != first) result += separator;
        result += parts[i];
    }
    return result;
}

text overload_signature_text(function const* f, std::uint32_t n_overloads, bool native) {
    std::uint32_t arity = arity_of(f);
    text name = str_of(f->name);
    if (arity == raw_arity) return "object " + name + "(tuple args, dict kwds)";
    std::vector<text> params;
    std::uint32_t extra = 0;
    detail::signature_entry const* entries = f->callable->signature().signature;
    for (std::uint32_t n = 0; n <= arity; ++n) {
        // A list that ends before the arity shows "..." last; nothing past
        // its end is read.
        if (n > 0 && !entries[n].basename) {
            params.push_back("...");
            break;
        }
        params.push_back(parameter_text(f, n, native));
        if (n == 0 || !truth(f->keyword_spec)) continue;
        PyObject* kv = keyword_slot(f, n);
        // Signed 64-bit arithmetic gives a negative limit when n_overloads exceeds arity, where
        // unsigned values would wrap.
        bool within = static_cast<std::int64_t>(n) <=
                      static_cast<std::int64_t>(arity) - static_cast<std::int64_t>(n_overloads);
        // Counts the unbroken run of defaults just before the overload part; a parameter without a
        // default starts the count again. With arity 3, n_overloads 1 and defaults on the last
        // two, extra is 1, so two parameters end up in brackets.
        if (kv && PyTuple_GET_SIZE(kv) == 2) {
            if (within) ++extra;
        } else if (within) {
            extra = 0;
        }
    }
    n_overloads += extra;
    if (arity == 0 && native) params.push_back("void");
    text ret = params.front();
    params.erase(params.begin());
    std::size_t count = params.size() < arity ? params.size() : arity;
    // k is the number of parameters outside the brackets. For a, b, c and n_overloads 2, k is 1:
    // "a", " [,", "b [,c" and "]]" join into "a [,b [,c]]".
    std::size_t k = n_overloads > arity ? 0 : arity - n_overloads;
    if (k > count) k = count;
    text head = join(params, 0, k, ",");
    text opener = n_overloads == 0 ? "" : n_overloads == arity ? "[ " : " [,";
    text tail = join(params, k, count, " [,");
    text closers(n_overloads, ']');
    if (native) return ret + " " + name + "(" + head + opener + tail + closers + ")";
    return name + "(" + head + opener + tail + closers + ") -> " + ret;
}

bool starts_with(text const& s, char const* prefix, std::size_t n) {
    return s.size() >= n && s.compare(0, n, prefix) == 0;
}
bool ends_with(text const& s, char const* suffix, std::size_t n) {
    return s.size() >= n && s.compare(s.size() - n, n, suffix) == 0;
}

// d.split("\n") joined with pad.
text indent_lines(text const& d, text const& pad) {
    text result;
    for (char c : d) {
        if (c == '\n')
            result += pad;
        else
            result += c;
    }
    return result;
}

}  // namespace

list docstring_signature_lines(function const* f) {
    std::vector<function const*> funcs = same_name_overloads(f);
    list lines;
    if (funcs.empty()) return lines;
    std::vector<function const*> heads = split_overload_sequences(funcs, true);
    std::size_t head = 0;
    std::uint32_t n_overloads = 0;
    for (function const* fi : funcs) {
        if (head >= heads.size() || fi != heads[head]) {
            // A function that is not the last of its run is only counted; it stands for one
            // optional parameter in the signature of the one that is.
            ++n_overloads;
            continue;
        }
        // A run whose last function has no docstring adds nothing to the list.
        if (truth(fi->doc)) {
            text d = str_of(fi->doc);
            bool show_py = starts_with(d, py_signature_marker, 14);
            if (show_py) d.erase(0, 14);
            // Tested after the first marker is cut off, so that d ends up as the user's text
            // alone.
            bool show_cpp = ends_with(d, cpp_signature_marker, 15);
            if (show_cpp) d.erase(d.size() - 15);
            text res = "\n";
            text pad = "\n";
            if (show_py) {
                res += overload_signature_text(fi, n_overloads, false);
                if (!d.empty() || show_cpp) res += " :";
                pad += "    ";
            }
            if (!d.empty()) {
                if (show_py) res += pad;
                res += indent_lines(d, pad);
            }
            if (show_cpp) {
                // res begins with a newline, so a size above 1 means other text comes first and a
                // blank line is put between.
                if (res.size() > 1) res += "\n" + pad;
                // With both markers and the text "Adds.", the text and this marker are indented by
                // four spaces and the native signature by eight.
                res += text(cpp_signature_marker) + pad + "    " +
                       overload_signature_text(fi, n_overloads, true);
            }
            lines.append(object(new_reference{
                PyUnicode_FromStringAndSize(res.data(), static_cast<Py_ssize_t>(res.size()))}));
        }
        ++head;
        n_overloads = 0;
    }
    return lines;
}

}  // namespace quelm::python::objects
