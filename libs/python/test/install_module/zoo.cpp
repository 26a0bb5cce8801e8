// An extension module as an application writes it, built against an
// installed copy: a small class hierarchy, an enum and functions with
// keyword arguments.

#include <memory>
#include <string>

#include <quelm/python.hpp>

namespace py = quelm::python;

namespace {

// Builds the Python module zoo from two polymorphic native classes, an enum and two free
// functions. The module body registers the base class before the derived one, whose registration
// names it as its base. introduce calls the virtual sound through a base reference, so a dog says
// "woof" there, whether Python built it or adopt returned it behind a pointer to animal.
enum class diet { plants, meat, anything };

struct animal {
    explicit animal(std::string name) : name(std::move(name)) {}
    virtual ~animal() = default;
    virtual std::string sound() const { return "..."; }
    virtual diet eats() const { return diet::anything; }
    std::string name;
};

struct dog : animal {
    using animal::animal;
    std::string sound() const override { return "woof"; }
    diet eats() const override { return diet::meat; }
};

std::string introduce(animal const& a, std::string const& greeting, int times) {
    std::string out;
    // A times of zero or less skips the loop and gives an empty string. Each pass leaves a
    // trailing space: for a dog named Rex, one pass with "Hello" gives "Hello, Rex says woof. ".
    for (int i = 0; i < times; ++i) out += greeting + ", " + a.name + " says " + a.sound() + ". ";
    return out;
}

std::shared_ptr<animal> adopt(std::string const& name) {
    return std::make_shared<dog>(name);
}

}  // namespace

QUELM_PYTHON_MODULE(zoo) {
    using py::arg;
    py::enum_<diet>("Diet").value("plants", diet::plants).value("meat", diet::meat)
        .value("anything", diet::anything);
    py::class_<animal>("Animal")
        .def(py::init<std::string>(), arg("name"))
        .def("sound", &animal::sound)
        .def("eats", &animal::eats)
        .def_readwrite("name", &animal::name);
    py::class_<dog, animal>("Dog").def(py::init<std::string>(), arg("name"));
    py::def("introduce", &introduce, arg("animal"), arg("greeting") = std::string("Hello"),
            arg("times") = 1, "introduces an animal");
    py::def("adopt", &adopt, arg("name"));
}
