#include <quelm/random/random_device.hpp>

#include <cstring>
#include <memory>

#include <quelm/exception/wrapexcept.hpp>
#include <quelm/system/error_code.hpp>
#include <quelm/system/system_error.hpp>
#include <quelm/win32/crypto.hpp>
#include <quelm/win32/errors.hpp>

namespace quelm::random {

namespace {

constexpr char default_provider[] = "Microsoft Base Cryptographic Provider v1.0";

// A provider listing that keeps failing with errors other than "no more
// items" is given up after this many failures in a row.
constexpr int max_failures_in_a_row = 64;

// The type of the installed provider named `wanted`; when none matches, the
// type of the last provider listed, or 0 when no listing succeeded (which no
// acquisition accepts).
win32::DWORD provider_type(std::string const& wanted) noexcept {
    win32::DWORD type = 0;
    int failures_in_a_row = 0;
    for (win32::DWORD index = 0; failures_in_a_row < max_failures_in_a_row; ++index) {
        char name[80];
        win32::DWORD name_bytes = sizeof name;
        win32::DWORD listed_type = 0;
        if (!win32::CryptEnumProvidersA(index, nullptr, 0, &listed_type, name, &name_bytes)) {
            if (win32::GetLastError() == win32::ERROR_NO_MORE_ITEMS) break;
            ++failures_in_a_row;
            continue;
        }
        failures_in_a_row = 0;
        type = listed_type;
        name[sizeof name - 1] = '\0';
        if (std::strlen(name) == wanted.size() &&
            std::memcmp(name, wanted.data(), wanted.size()) == 0)
            break;
    }
    return type;
}

}  // namespace

class random_device_impl {
public:
    explicit random_device_impl(std::string const& provider_name) : name_(provider_name) {
        win32::DWORD type = provider_type(name_);
        if (!win32::CryptAcquireContextA(&context_, nullptr, name_.c_str(), type,
                                         win32::CRYPT_VERIFYCONTEXT | win32::CRYPT_SILENT))
            raise_device_error("Could not acquire CSP context");
    }

    ~random_device_impl() { win32::CryptReleaseContext(context_, 0); }

    std::uint32_t next() {
        std::uint32_t word;
        if (!win32::CryptGenRandom(context_, sizeof word, reinterpret_cast<win32::BYTE*>(&word)))
            raise_device_error("error while reading");
        return word;
    }

private:
    [[noreturn]] void raise_device_error(char const* message) const {
        auto code = static_cast<int>(win32::GetLastError());  // before anything can change it
        std::string text = "quelm::random_device: ";
        text += message;
        text += " Cryptographic Service Provider ";
        text += name_;
        throw_wrapped(system::system_error(code, system::system_category(), text));
    }

    win32::HCRYPTPROV context_ = 0;
    std::string name_;
};

random_device::random_device() : random_device(default_provider) {}

random_device::random_device(std::string const& provider_name)
    : impl_(new random_device_impl(provider_name)) {}

random_device::~random_device() {
    delete impl_;
}

double random_device::entropy() const {
    return 10.0;
}

random_device::result_type random_device::operator()() {
    return impl_->next();
}

}  // namespace quelm::random
