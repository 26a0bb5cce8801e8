// An extension module that uses the localisation library, built against an
// installed copy: importing it makes the interpreter open libquelm_locale and
// the national-language layer below it with dlopen.

#include <locale>
#include <string>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/conversion.hpp>
#include <quelm/locale/generator.hpp>
#include <quelm/python.hpp>

namespace {

std::string upper(std::string const& text, std::string const& locale_name) {
    quelm::locale::generator generator;
    std::locale const locale = generator.generate(locale_name);
    auto const& converter = std::use_facet<quelm::locale::converter<char>>(locale);
    return converter.convert(quelm::locale::converter_base::to_upper, text.data(),
                             text.data() + text.size());
}

// The text in `charset`, as hexadecimal byte values.
std::string encoded(std::string const& text, std::string const& charset) {
    std::string const bytes = quelm::locale::conv::between(
        text.data(), text.data() + text.size(), charset, "UTF-8", quelm::locale::conv::stop);
    static char const digits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char byte : bytes) {
        hex += digits[byte >> 4];
        hex += digits[byte & 15];
    }
    return hex;
}

}  // namespace

QUELM_PYTHON_MODULE(wordsmith) {
    quelm::python::def("upper", &upper);
    quelm::python::def("encoded", &encoded);
}
