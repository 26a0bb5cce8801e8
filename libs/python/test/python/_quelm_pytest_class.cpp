// The extension module of the class tests: constructors, methods,
// properties and static properties, holders, a diamond hierarchy, a class
// Python overrides, an enum, pickling, iteration and returned references.

#include <memory>
#include <string>
#include <vector>

#include <quelm/python.hpp>

namespace py = quelm::python;
using py::arg;
using py::init;

namespace {

// Registers small native types with Python and adds probe functions that let tests see what
// happens behind them: where holders sit, how many owners a shared pointer has, how many objects
// are alive. The module body registers a base before the classes that name it; only define_orphan
// names a base that is not registered, and it runs when Python calls it. shared_level, kept and
// tracked_live are globals, so changes to them last from one call to the next.
struct counter {
    counter() = default;
    explicit counter(int start) : value(start) {}
    counter(int start, int step) : value(start), step(step) {}
    // Steps first and returns the new value: a counter from make_counter(5) has step 10, so its
    // first next() gives 15.
    int next() { return value += step; }
    int get() const { return value; }
    void set(int v) { value = v; }
    int value = 0;
    int step = 1;
};

counter make_counter(int start) {
    return counter(start, 10);
}

// Held by a unique pointer.
struct solo {
    explicit solo(std::string name) : name(std::move(name)) {}
    std::string name;
    std::string hello() const { return "solo " + name; }
};

int shared_level = 3;
int level() {
    return shared_level;
}
void set_level(int v) {
    shared_level = v;
}

// Holders of several sizes and alignments.
struct alignas(32) wide {
    double a = 1.5;
};
struct tiny {
    char c = 'x';
};
struct shared_tiny {
    char c = 'y';
};
struct factory_only {};

// Returns the distance in bytes from the Python object to its first holder, for example 48 for a
// holder that starts 48 bytes in. A holder outside the window checked here gives -1, and so does
// an empty holder list.
std::ptrdiff_t holder_offset(py::object x) {
    // Where the first holder sits relative to the instance (negative: heap).
    auto* self = reinterpret_cast<py::objects::instance<>*>(x.ptr());
    auto* h = reinterpret_cast<char*>(self->holder_list);
    auto* base = reinterpret_cast<char*>(x.ptr());
    return h >= base && h < base + Py_TYPE(x.ptr())->tp_basicsize + 4096 ? h - base : -1;
}
// Follows the chain of holders and counts them; an instance without a holder gives 0.
std::size_t holder_count(py::object x) {
    std::size_t n = 0;
    for (auto* h = reinterpret_cast<py::objects::instance<>*>(x.ptr())->holder_list; h; h = h->next())
        ++n;
    return n;
}
// Returned as an integer so that Python can check the alignment: for a correctly placed wide, the
// address divided by 32 leaves no remainder.
std::uintptr_t address_of_wide(wide& w) {
    return reinterpret_cast<std::uintptr_t>(&w);
}

// A diamond: top <- left, right <- bottom (virtual bases).
struct top {
    virtual ~top() = default;
    virtual std::string who() const { return "top"; }
    int t = 1;
};
struct left : virtual top {
    std::string who() const override { return "left"; }
    int l = 2;
};
struct right : virtual top {
    std::string who() const override { return "right"; }
    int r = 3;
};
// The virtual bases leave a single top inside, so there is one t. left and right both override
// who, so this class must do so too, or it would have no unique final version and not compile.
struct bottom : left, right {
    std::string who() const override { return "bottom"; }
    int b = 4;
};

std::string who_top(top const& x) {
    return x.who();
}
// Reads a data member, not a virtual, so the result depends on the reference pointing at the right
// subobject. The members start at 1, 2, 3 and 4, so a wrong address is likely to show as a wrong
// number.
int top_field(top& x) {
    return x.t;
}
int right_field(right& x) {
    return x.r;
}
int bottom_field(bottom& x) {
    return x.b;
}
// The static type is top but the object is a bottom, so only its dynamic type tells it from what
// make_plain_top returns.
std::shared_ptr<top> make_bottom_as_top() {
    return std::make_shared<bottom>();
}
std::shared_ptr<top> make_plain_top() {
    return std::make_shared<top>();
}

// A class whose virtual Python may override, and native code that calls it.
struct greeter {
    virtual ~greeter() = default;
    virtual std::string greet(std::string const& name) const { return "hello " + name; }
};
struct greeter_wrap : greeter, py::wrapper<greeter> {
    std::string greet(std::string const& name) const override {
        // Looks for a Python override on each call; None means there is none. The object stays in
        // scope for the whole call, so the override cannot be freed while it runs.
        if (py::object f = get_override("greet"); !f.is_none()) return py::call<std::string>(f, name);
        // Qualified on purpose: a plain greet(name) would dispatch back to this function and
        // recurse without end.
        return greeter::greet(name);
    }
};
// What Python sees as Greeter.greet: the native default, never the
// override (so that an override may call it through super()).
std::string default_greet(greeter const& g, std::string const& name) {
    return g.greeter::greet(name);
}
// Calls through the virtual, so a Python override is reached from native code, twice per call.
// With the default, "bo" gives "hello bo/hello bo".
std::string greet_twice(greeter const& g, std::string const& name) {
    return g.greet(name) + "/" + g.greet(name);
}

// red and crimson share the value 1, so they are the same native value under two Python names.
enum class colour { red = 1, green = 2, blue = 4, crimson = 1 };
// The value lies beyond the range of int, so any step that narrowed it to int would lose it.
enum big : long { huge = 1L << 62 };

colour pick(int i) {
    // No range check: the underlying type is int, so every int is a valid colour. pick(3) gives a
    // value that has no name.
    return static_cast<colour>(i);
}
int colour_value(colour c) {
    return static_cast<int>(c);
}
big huge_value() {
    return huge;
}

// Pickling: by constructor arguments, by state, and not at all.
struct point {
    point(double x, double y) : x(x), y(y) {}
    double x, y;
};
struct point_pickle : py::pickle_suite {
    // The tuple holds the constructor arguments, so its order and types must match the
    // init<double, double> registered for Point.
    static py::tuple getinitargs(point const& p) { return py::build_tuple(p.x, p.y); }
};
struct box {
    int content = 0;
};
struct box_pickle : py::pickle_suite {
    static py::tuple getstate(box const& b) { return py::build_tuple(b.content); }
    static void setstate(box& b, py::object state) {
        // PyTuple_GetItem returns a borrowed reference, so nothing is released here. PyLong_AsLong
        // returns -1 on failure, but -1 is also a legal content, so the check below asks for a
        // pending error instead of testing the value.
        b.content = static_cast<int>(PyLong_AsLong(PyTuple_GetItem(state.ptr(), 0)));
        if (PyErr_Occurred()) py::throw_error_already_set();
    }
    static constexpr bool getstate_manages_dict() { return true; }
};
struct sealed {};

// A container iterated from Python, and elements returned by reference.
struct bag {
    std::vector<int> items;
    counter inner;
    void add(int x) { items.push_back(x); }
    auto begin() { return items.begin(); }
    auto end() { return items.end(); }
    counter& first_counter() { return inner; }
    // The result points into this bag and is valid only as long as the bag is; no match gives
    // null.
    counter* find(int value) { return inner.value == value ? &inner : nullptr; }
};

counter& counter_of(bag& b) {
    return b.inner;
}

int sum_iterable(py::object seq) {
    int total = 0;
    // A default-constructed iterator marks the end. Items are converted to int one at a time, and
    // an empty iterable gives 0.
    for (py::stl_input_iterator<int> it(seq), end; it != end; ++it) total += *it;
    return total;
}

// Shared pointers taken as parameters: to a value-held instance (which the
// pointer keeps alive) and to a pointer-held one (the holder's own pointer).
std::shared_ptr<counter> kept;
// Holds the pointer beyond the call, until the next keep replaces it. A null pointer empties kept,
// and kept_value then gives -1.
void keep(std::shared_ptr<counter> p) {
    kept = std::move(p);
}
int kept_value() {
    return kept ? kept->get() : -1;
}
// p is passed by value and is an owner itself, so it is included in the count.
long shared_count(std::shared_ptr<shared_tiny> p) {
    return p.use_count();
}

// Shared pointers handed back: the argument itself, one aliasing a member
// of the argument, and one of a base of the argument's class.
std::shared_ptr<greeter> pass_greeter(std::shared_ptr<greeter> g) {
    return g;
}
std::shared_ptr<counter> pass_counter(std::shared_ptr<counter> c) {
    return c;
}
std::shared_ptr<counter> inner_of(std::shared_ptr<bag> b) {
    // The aliasing constructor: the result points at inner but shares ownership of the whole bag,
    // so the bag lives as long as this pointer does.
    return std::shared_ptr<counter>(b, &b->inner);
}
std::shared_ptr<top> as_top(std::shared_ptr<bottom> b) {
    // Converts to a pointer to the virtual base that shares ownership with b, so the bottom object
    // is destroyed as a whole.
    return b;
}

// Counts its live native objects, to show when a cycle has been freed.
int tracked_live = 0;
struct tracked {
    tracked() { ++tracked_live; }
    // Copies are counted too, because the destructor also runs for them; without this the count
    // would fall below the true number.
    tracked(tracked const&) { ++tracked_live; }
    ~tracked() { --tracked_live; }
};
int live_tracked() {
    return tracked_live;
}

struct not_wrapped_base {};
struct orphan : not_wrapped_base {};

void define_orphan() {
    py::class_<orphan, not_wrapped_base>("Orphan");
}

}  // namespace

QUELM_PYTHON_MODULE(_quelm_pytest_class) {
    // Counter(5) fits two of these constructors, init<int> and init<int, int> with its default
    // step. Either way the step is 1.
    py::class_<counter>("Counter", "counts in steps")
        .def(init<>())
        .def(init<int>(), arg("start"))
        .def(init<int, int>(), arg("start"), arg("step") = 1)
        .def("next", &counter::next)
        .def("get", &counter::get)
        .def_readwrite("step", &counter::step)
        .add_property("value", &counter::get, &counter::set)
        .add_property("readonly_value", &counter::get)
        .add_static_property("level", &level, &set_level)
        .add_static_property("fixed_level", &level)
        .def_static("make", &make_counter, arg("start"));
    // A unique_ptr holder has one owner and cannot be copied, so the Python instance alone owns
    // the solo.
    py::class_<solo, py::holder<std::unique_ptr<solo>>>("Solo")
        .def(init<std::string>())
        .def("hello", &solo::hello);

    py::class_<wide>("Wide").def(init<>()).def_readwrite("a", &wide::a);
    py::class_<tiny>("Tiny").def(init<>());
    py::class_<shared_tiny, py::holder<std::shared_ptr<shared_tiny>>>("SharedTiny").def(init<>());
    py::def("holder_offset", &holder_offset);
    py::def("holder_count", &holder_count);
    py::def("address_of_wide", &address_of_wide);

    py::class_<top>("Top").def(init<>()).def("who", &top::who);
    py::class_<left, top>("Left").def(init<>());
    py::class_<right, top>("Right").def(init<>());
    py::class_<bottom, left, right>("Bottom").def(init<>());
    py::def("who_top", &who_top);
    py::def("top_field", &top_field);
    py::def("right_field", &right_field);
    py::def("bottom_field", &bottom_field);
    py::def("make_bottom_as_top", &make_bottom_as_top);
    py::def("make_plain_top", &make_plain_top);

    // Instances made from Python hold a greeter_wrap, which is how native virtual calls reach the
    // override lookup. Binding &greeter::greet here instead would dispatch virtually, and an
    // override calling super() would end up in itself.
    py::class_<greeter, py::holder<greeter_wrap>>("Greeter").def(init<>()).def("greet", &default_greet);
    py::def("greet_twice", &greet_twice);

    py::enum_<colour>("Colour")
        .value("red", colour::red)
        .value("green", colour::green)
        .value("blue", colour::blue)
        .value("crimson", colour::crimson)
        .export_values();
    py::enum_<big>("Big").value("huge", huge);
    py::def("pick", &pick);
    py::def("colour_value", &colour_value);
    py::def("huge_value", &huge_value);

    py::class_<point>("Point")
        .def(init<double, double>())
        .def_readwrite("x", &point::x)
        .def_readwrite("y", &point::y)
        .def_pickle(point_pickle());
    py::class_<box>("Box").def(init<>()).def_readwrite("content", &box::content).def_pickle(box_pickle());
    py::class_<sealed>("Sealed").def(init<>());
    py::class_<factory_only>("NoInit").def_no_init();

    // first_counter and find hand out references into the bag. return_internal_reference keeps the
    // Bag alive while such a Counter exists; otherwise the Counter would be left pointing at freed
    // memory.
    py::class_<bag>("Bag")
        .def(init<>())
        .def("add", &bag::add)
        .def("__iter__", py::range<bag>())
        .def("first_counter", &bag::first_counter, py::return_internal_reference<>())
        .def("find", &bag::find, py::return_internal_reference<>())
        .def_readwrite("inner", &bag::inner);
    // The 1 names the first argument as the owner to keep alive, the part self plays for the
    // methods above.
    py::def("counter_of", &counter_of, py::return_internal_reference<1>());
    py::def("sum_iterable", &sum_iterable);
    py::def("define_orphan", &define_orphan);
    py::def("keep", &keep);
    py::def("kept_value", &kept_value);
    py::def("shared_count", &shared_count);
    py::def("pass_greeter", &pass_greeter);
    py::def("pass_counter", &pass_counter);
    py::def("inner_of", &inner_of);
    py::def("as_top", &as_top);
    py::class_<tracked>("Tracked").def(init<>());
    py::def("live_tracked", &live_tracked);
}
