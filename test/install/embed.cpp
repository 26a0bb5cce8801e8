// A program that embeds the interpreter and calls it through the installed
// python library: linked with quelm-python and python3-embed.

#include <cstdio>

#include <quelm/python.hpp>

namespace py = quelm::python;

int main() {
    Py_InitializeEx(0);
    {
        py::object const answer = py::eval("6 * 7");
        std::printf("embedded: %ld\n", PyLong_AsLong(answer.ptr()));
    }
    return Py_FinalizeEx() == 0 ? 0 : 1;
}
