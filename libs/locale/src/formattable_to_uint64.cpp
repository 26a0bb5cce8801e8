#include <string_view>

#include <quelm/locale/util/decimal_text.hpp>

#include "formattable_to_uint64.hpp"

namespace quelm::locale::util {

bool try_formattable_to_uint64(icu::Formattable const& number, std::uint64_t& value) noexcept {
    if (!number.isNumeric()) return false;
    // A fresh status: ICU does nothing when handed one that failed already.
    UErrorCode status = U_ZERO_ERROR;
    // getDecimalNumber is not const in ICU's interface, though it changes
    // nothing the caller can see.
    icu::StringPiece const text = const_cast<icu::Formattable&>(number).getDecimalNumber(status);
    if (U_FAILURE(status)) return false;
    return try_parse_e_notation(std::string_view(text.data(), static_cast<std::size_t>(text.size())),
                                value);
}

}  // namespace quelm::locale::util
