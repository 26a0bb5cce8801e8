/*
 * Answers queries about a locale from its name, which is parsed once when the facet is built.
 * create_info installs the facet in a copy of the base locale, and both property methods then just
 * read the stored parts.
 */
#include <quelm/locale/info.hpp>
#include <quelm/locale/util/locale_data.hpp>

namespace quelm::locale {

info::~info() {}

namespace util {

namespace {

// The info facet of a name; owned by the locale it is installed in.
class simple_info final : public info {
public:
    explicit simple_info(std::string const& name) : info(0), name_(name) { data_.parse(name); }

    std::string string_property(int kind) const override {
        switch (kind) {
            case language_property: return data_.language();
            case country_property: return data_.country();
            case variant_property: return data_.variant();
            case encoding_property: return data_.encoding();
            // Gives the name as it was passed in, not one rebuilt from the parsed parts; an
            // unknown kind gives an empty string.
            case name_property: return name_;
            default: return std::string();
        }
    }

    int integer_property(int kind) const override {
        return kind == utf8_property && data_.is_utf8() ? 1 : 0;
    }

private:
    locale_data data_;
    std::string name_;
};

}  // namespace

std::locale create_info(std::locale const& base, std::string const& name) {
    return std::locale(base, new simple_info(name));
}

}  // namespace util

}  // namespace quelm::locale
