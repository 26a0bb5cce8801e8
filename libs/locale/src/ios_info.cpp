#include <quelm/locale/ios_info.hpp>
#include <quelm/locale/time_zone.hpp>

namespace quelm::locale {

namespace {

// The pword slot of every stream's ios_info, taken once.
int slot_index() {
    static int const index = std::ios_base::xalloc();
    return index;
}

int const slot_taken_at_load = slot_index();

// Registered once per stream by the first get().
void stream_callback(std::ios_base::event event, std::ios_base& stream, int index) {
    void*& slot = stream.pword(index);
    switch (event) {
        case std::ios_base::erase_event:
            delete static_cast<ios_info*>(slot);
            slot = nullptr;
            break;
        case std::ios_base::copyfmt_event:
            // The slot holds the source stream's object: take a copy of our
            // own. Empty the slot first, so that a failing copy never leaves
            // two streams owning one object.
            if (auto* source = static_cast<ios_info*>(slot)) {
                slot = nullptr;
                slot = new ios_info(*source);
            }
            break;
        case std::ios_base::imbue_event: break;
    }
}

}  // namespace

ios_info::ios_info() : flags_(0), domain_id_(0), time_zone_(time_zone::global()) {}
ios_info::ios_info(ios_info const& other) = default;
ios_info& ios_info::operator=(ios_info const& other) = default;
ios_info::~ios_info() = default;

void ios_info::display_flags(std::uint64_t f) {
    flags_ = (flags_ & ~std::uint64_t{flags::display_flags_mask}) | f;
}
void ios_info::currency_flags(std::uint64_t f) {
    flags_ = (flags_ & ~std::uint64_t{flags::currency_flags_mask}) | f;
}
void ios_info::time_flags(std::uint64_t f) {
    flags_ = (flags_ & ~std::uint64_t{flags::time_flags_mask}) | f;
}
void ios_info::date_flags(std::uint64_t f) {
    flags_ = (flags_ & ~std::uint64_t{flags::date_flags_mask}) | f;
}
std::uint64_t ios_info::display_flags() const { return flags_ & flags::display_flags_mask; }
std::uint64_t ios_info::currency_flags() const { return flags_ & flags::currency_flags_mask; }
std::uint64_t ios_info::time_flags() const { return flags_ & flags::time_flags_mask; }
std::uint64_t ios_info::date_flags() const { return flags_ & flags::date_flags_mask; }

void ios_info::domain_id(int id) { domain_id_ = id; }
int ios_info::domain_id() const { return domain_id_; }
void ios_info::time_zone(std::string const& id) { time_zone_ = id; }
std::string const& ios_info::time_zone() const { return time_zone_; }

void ios_info::on_imbue() {}

ios_info& ios_info::get(std::ios_base& stream) {
    int const index = slot_index();
    // iword(index) marks a stream whose callback is registered; copyfmt()
    // copies the mark together with the callbacks, so the callback is never
    // registered twice (twice would copy the object twice on copyfmt()).
    long& registered = stream.iword(index);
    void*& slot = stream.pword(index);
    if (!slot) {
        if (!registered) {
            stream.register_callback(stream_callback, index);
            registered = 1;
        }
        slot = new ios_info();
    }
    return *static_cast<ios_info*>(slot);
}

}  // namespace quelm::locale
