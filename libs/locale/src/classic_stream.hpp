#pragma once

// A formatting stream imbued with the classic locale, kept per thread and
// lent to the number facets so that the default display neither builds a
// stream nor copies a locale for every number. The facets use it only for
// its formatting state (flags, precision, width, locale); no text passes
// through its buffer.

#include <locale>
#include <memory>

namespace quelm::locale::util::detail {

template <class Stream>
class classic_stream_lease {
public:
    classic_stream_lease() {
        slot* s = current_slot;
        if (__builtin_expect(s != nullptr && !s->busy, 1)) {
            s->busy = true;
            shared_ = s;
            stream_ = &s->stream;
        } else {
            lease_slowly();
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
    // Frees the thread's slot at thread exit. Numbers written after that,
    // by destructors that run later, get streams of their own.
    struct slot_owner {
        slot* owned = nullptr;
        ~slot_owner() {
            current_slot = nullptr;
            thread_ended = true;
            delete owned;
        }
    };

    // The first use on a thread makes the thread's slot; a nested use (a
    // stream buffer that formats while being written to) gets a stream of
    // its own.
    __attribute__((noinline)) void lease_slowly() {
        if (!current_slot && !thread_ended) {
            static thread_local slot_owner owner;
            owner.owned = new slot();
            current_slot = owner.owned;
        }
        if (current_slot && !current_slot->busy) {
            current_slot->busy = true;
            shared_ = current_slot;
            stream_ = &current_slot->stream;
            return;
        }
        own_ = std::make_unique<Stream>();
        own_->imbue(std::locale::classic());
        stream_ = own_.get();
    }

    // Read on every number: constant-initialised, in the static TLS block,
    // so that reading it is one load.
    static thread_local slot* current_slot __attribute__((tls_model("initial-exec")));
    static thread_local bool thread_ended;

    slot* shared_ = nullptr;
    Stream* stream_ = nullptr;
    std::unique_ptr<Stream> own_;
};

template <class Stream>
thread_local typename classic_stream_lease<Stream>::slot* classic_stream_lease<Stream>::current_slot = nullptr;
template <class Stream>
thread_local bool classic_stream_lease<Stream>::thread_ended = false;

}  // namespace quelm::locale::util::detail
