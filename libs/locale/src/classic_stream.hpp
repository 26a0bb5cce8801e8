#pragma once

// A formatting stream imbued with the classic locale, kept per thread and
// lent to the number facets so that the default display neither builds a
// stream nor copies a locale for every number. The facets use it only for
// its formatting state (flags, precision, width, locale); no text passes
// through its buffer.

#include <locale>
#include <optional>

namespace quelm::locale::util::detail {

template <class Stream>
class classic_stream_lease {
public:
    classic_stream_lease() {
        slot& s = thread_slot();
        if (!s.busy) {
            s.busy = true;
            shared_ = &s;
            stream_ = &s.stream;
        } else {
            // A nested use on this thread (a stream buffer that formats
            // while being written to) gets a stream of its own.
            own_.emplace();
            own_->imbue(std::locale::classic());
            stream_ = &*own_;
        }
    }
    ~classic_stream_lease() {
        if (shared_) shared_->busy = false;
    }
    classic_stream_lease(classic_stream_lease const&) = delete;
    classic_stream_lease& operator=(classic_stream_lease const&) = delete;

    Stream& stream() { return *stream_; }

private:
    struct slot {
        slot() { stream.imbue(std::locale::classic()); }
        Stream stream;
        bool busy = false;
    };
    static slot& thread_slot() {
        thread_local slot s;
        return s;
    }

    slot* shared_ = nullptr;
    Stream* stream_ = nullptr;
    std::optional<Stream> own_;
};

}  // namespace quelm::locale::util::detail
