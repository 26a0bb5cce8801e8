/*
 * Opens an ICU converter, sets how it treats text it cannot convert, and closes it on destruction.
 * A constructor that throws runs no destructor, so its failing paths close the handle themselves
 * before throwing.
 */
#include <stdexcept>

#include <unicode/utypes.h>

#include <quelm/locale/conv.hpp>

#include "ucnv_wrapper.hpp"

namespace quelm::locale::impl_icu {

void raise_icu_error(UErrorCode status, std::string const& prefix) {
    std::string text = prefix;
    if (!text.empty()) text += ": ";
    text += u_errorName(status);
    throw std::runtime_error(text);
}

ucnv_wrapper::ucnv_wrapper(std::string const& charset, bool stop) {
    UErrorCode status = U_ZERO_ERROR;
    cvt_ = ucnv_open(charset.c_str(), &status);
    if (cvt_ == nullptr || U_FAILURE(status)) {
        if (cvt_ != nullptr) ucnv_close(cvt_);
        cvt_ = nullptr;
        throw conv::invalid_charset_error(charset);
    }
    if (stop) {
        ucnv_setFromUCallBack(cvt_, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
        ucnv_setToUCallBack(cvt_, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &status);
    } else {
        ucnv_setFromUCallBack(cvt_, UCNV_FROM_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
        ucnv_setToUCallBack(cvt_, UCNV_TO_U_CALLBACK_SKIP, nullptr, nullptr, nullptr, &status);
    }
    // ICU calls return at once when the status passed in already holds a failure, so this one
    // check covers both callback setters.
    if (U_FAILURE(status)) {
        ucnv_close(cvt_);
        cvt_ = nullptr;
        raise_icu_error(status, "");
    }
}

ucnv_wrapper::~ucnv_wrapper() {
    if (cvt_ != nullptr) ucnv_close(cvt_);
}

}  // namespace quelm::locale::impl_icu
