#pragma once

// basic_text_oarchive<Archive>: the token layout of a text output archive,
// above the engine. Tokens are separated by one space; every object id
// starts a new line, and a token after a binary block does too. The header
// is the signature as a counted string and the library version:
// "22 serialization::archive 20".

#include <quelm/serialization/common_oarchive.hpp>
#include <quelm/serialization/config.hpp>

namespace quelm::archive {

template <class Archive>
class QUELM_SERIALIZATION_DECL basic_text_oarchive : public detail::common_oarchive<Archive> {
public:
    enum delimiter_type { none = 0, eol = 1, space = 2 };

    // Writes what goes in front of the next token (nothing before the
    // first, a newline after an object id or a binary block, else a space).
    void newtoken() {
        switch (delimiter) {
            case none:
                delimiter = space;
                break;
            case eol:
                this->This()->put('\n');
                delimiter = space;
                break;
            case space:
                this->This()->put(' ');
                break;
        }
    }
    void init();

protected:
    explicit basic_text_oarchive(unsigned flags) : detail::common_oarchive<Archive>(flags) {}

    delimiter_type delimiter = none;
};

}  // namespace quelm::archive
