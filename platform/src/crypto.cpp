/*
 * Serves random bytes behind the Windows provider calls. Acquiring a context checks the request
 * against the provider table and records a number; generating only checks that this number is
 * still open, so the bytes do not depend on the provider chosen. Small requests are cut from a
 * per-thread page refilled from the kernel, while larger ones, and threads without a usable page,
 * read the kernel directly. One mutex covers the provider table and the open contexts; the page is
 * thread-local and needs none.
 */
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/random.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include <quelm/win32/crypto.hpp>
#include <quelm/win32/errors.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

struct provider_entry {
    std::string name;
    DWORD type;
};

// Types of this file only: what the standard containers instantiate over them
// stays internal instead of being exported.
struct open_context {
    HCRYPTPROV handle;
    // Lets std::find compare an entry with a bare handle.
    bool operator==(HCRYPTPROV other) const { return handle == other; }
};

// Immortal process-wide state: the installed providers and the open contexts.
struct provider_registry {
    // Guards every other field here. It is not recursive, so is_open, which takes it, must not be
    // called while it is held.
    std::mutex lock;
    std::vector<provider_entry> providers{{BASE_PROVIDER_NAME, PROV_RSA_FULL}};
    std::vector<open_context> open_contexts;  // a handful: a vector searches fastest
    // Starts at 1 and only counts up, so short of wraparound a released number stays invalid
    // instead of naming a newer context.
    HCRYPTPROV next_context = 1;
};

provider_registry& registry() {
    // Allocated and never deleted, so calls made by destructors during process exit still find it.
    static provider_registry* const instance = new provider_registry;
    return *instance;
}

bool is_open(HCRYPTPROV context) {
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    return std::find(r.open_contexts.begin(), r.open_contexts.end(), context) !=
           r.open_contexts.end();
}

// Reads from the kernel's generator, whole or not at all.
bool kernel_random(BYTE* buffer, std::size_t length) noexcept {
    while (length != 0) {
        // The kernel may return fewer bytes than asked; the loop then moves the buffer on and asks
        // for the rest.
        ssize_t n = ::getrandom(buffer, length, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            if (errno != ENOSYS) return false;
            // ENOSYS means the kernel lacks getrandom, so the device supplies whatever is still
            // missing, from the current buffer position.
            int fd = ::open("/dev/urandom", O_RDONLY | O_CLOEXEC);
            if (fd < 0) return false;
            while (length != 0) {
                n = ::read(fd, buffer, length);
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) {
                    // Saved first because close may overwrite errno. A read of 0 bytes sets no
                    // errno, so it is reported as EIO.
                    int error = n < 0 ? errno : EIO;
                    ::close(fd);
                    errno = error;
                    return false;
                }
                buffer += n;
                length -= static_cast<std::size_t>(n);
            }
            ::close(fd);
            return true;
        }
        buffer += n;
        length -= static_cast<std::size_t>(n);
    }
    return true;
}

// A per-thread page of kernel random bytes, so that small requests do not each
// cost a system call. The page is wiped in a forked child (so parent and child
// never hand out the same bytes) and left out of core dumps; bytes handed out
// are erased at once. Without MADV_WIPEONFORK every request goes to the kernel.
class random_page {
public:
    static constexpr std::size_t max_served = 256;

    // A later call on this thread (from another thread-exit destructor) goes
    // to the kernel directly.
    ~random_page() {
        if (page_ != nullptr) ::munmap(page_, sizeof(page));
        page_ = nullptr;
        // Without this mark, a later take on the same thread would map a new page that nothing
        // unmaps.
        unusable_ = true;
    }

    // False when no page could be set up; the caller asks the kernel itself.
    bool take(BYTE* buffer, std::size_t length) noexcept {
        if (!ready()) return false;
        // Bytes are served from the end of the page downwards, and a request is never split across
        // a refill. With 8-byte size_t the page holds 4088 bytes: if 100 are left and 256 are
        // asked, all 4088 are refilled, bytes 3832 to 4087 go out and available becomes 3832.
        if (page_->available < length) {
            // A failed refill leaves the count alone. The bytes below it have not been served,
            // whether they are old or newly written.
            if (!kernel_random(page_->bytes, sizeof page_->bytes)) return false;
            page_->available = sizeof page_->bytes;
        }
        BYTE* source = page_->bytes + (page_->available - length);
        std::memcpy(buffer, source, length);
        std::memset(source, 0, length);
        page_->available -= length;
        return true;
    }

private:
    struct page {
        // Kept inside the page on purpose: the wipe at fork zeroes the count along with the bytes,
        // which forces the child to refill before it serves anything.
        std::size_t available;  // zero in a fresh or wiped page
        BYTE bytes[4096 - sizeof(std::size_t)];
    };

    bool ready() noexcept {
        if (page_ != nullptr) return true;
        if (unusable_) return false;
        void* p = ::mmap(nullptr, sizeof(page), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS,
                         -1, 0);
        if (p == MAP_FAILED) {
            // The failure is remembered, so later requests on this thread skip the mapping attempt
            // and go straight to the kernel.
            unusable_ = true;
            return false;
        }
        if (::madvise(p, sizeof(page), MADV_WIPEONFORK) != 0) {
            ::munmap(p, sizeof(page));
            unusable_ = true;
            return false;
        }
        ::madvise(p, sizeof(page), MADV_DONTDUMP);
        page_ = static_cast<page*>(p);
        return true;
    }

    page* page_ = nullptr;
    bool unusable_ = false;
};

thread_local random_page thread_random_page;

}  // namespace

// Callers step index up from 0 until ERROR_NO_MORE_ITEMS. A null name asks only for the size,
// which includes the NUL: a 4-character name needs 5 bytes. The type is stored before the name is
// handled, so it is set even when the call ends in ERROR_MORE_DATA.
BOOL CryptEnumProvidersA(DWORD index, DWORD* reserved, DWORD flags, DWORD* type, LPSTR name,
                         DWORD* name_bytes) noexcept {
    if (DWORD e = detail::injected_failure("CryptEnumProvidersA")) return detail::fail(e);
    if (reserved != nullptr || type == nullptr || name_bytes == nullptr)
        return detail::fail(ERROR_INVALID_PARAMETER);
    if (flags != 0) return detail::fail(NTE_BAD_FLAGS);
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    if (index >= r.providers.size()) return detail::fail(ERROR_NO_MORE_ITEMS);
    provider_entry const& entry = r.providers[index];
    auto needed = static_cast<DWORD>(entry.name.size() + 1);
    *type = entry.type;
    if (name == nullptr) {
        *name_bytes = needed;
        return TRUE;
    }
    if (*name_bytes < needed) {
        *name_bytes = needed;
        return detail::fail(ERROR_MORE_DATA);
    }
    std::memcpy(name, entry.name.c_str(), needed);
    *name_bytes = needed;
    return TRUE;
}

BOOL CryptAcquireContextA(HCRYPTPROV* context, LPCSTR container, LPCSTR provider, DWORD type,
                          DWORD flags) noexcept {
    if (DWORD e = detail::injected_failure("CryptAcquireContextA")) return detail::fail(e);
    if (context == nullptr) return detail::fail(ERROR_INVALID_PARAMETER);
    if ((flags & ~(CRYPT_VERIFYCONTEXT | CRYPT_SILENT)) != 0) return detail::fail(NTE_BAD_FLAGS);
    // Only contexts without a stored key container exist here; a request for a container fails as
    // a missing key set. The comparison is against the full constant because CRYPT_VERIFYCONTEXT
    // spans several bits, and having some of them set is not enough.
    if ((flags & CRYPT_VERIFYCONTEXT) != CRYPT_VERIFYCONTEXT || container != nullptr)
        return detail::fail(NTE_BAD_KEYSET);
    if (type == 0) return detail::fail(NTE_BAD_PROV_TYPE);
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    bool name_known = false;
    bool matched = false;
    for (provider_entry const& entry : r.providers) {
        // A null provider accepts any name, so the first entry of the right type wins. With a name
        // given, the search goes on past a type mismatch, since the same name may be listed again
        // with another type.
        if (provider != nullptr && entry.name != provider) continue;
        name_known = true;
        if (entry.type == type) {
            matched = true;
            break;
        }
    }
    if (!matched) {
        if (provider == nullptr) return detail::fail(NTE_PROV_TYPE_NOT_DEF);
        // name_known tells a provider that exists with another type from one that is not
        // installed.
        return detail::fail(name_known ? NTE_PROV_TYPE_NO_MATCH : NTE_KEYSET_NOT_DEF);
    }
    HCRYPTPROV handle = r.next_context++;
    r.open_contexts.push_back({handle});
    *context = handle;
    return TRUE;
}

BOOL CryptGenRandom(HCRYPTPROV context, DWORD length, BYTE* buffer) noexcept {
    if (DWORD e = detail::injected_failure("CryptGenRandom")) return detail::fail(e);
    // Checked before the length, so a released context fails even for a request of zero bytes.
    if (!is_open(context)) return detail::fail(ERROR_INVALID_HANDLE);
    if (length == 0) return TRUE;
    if (buffer == nullptr) return detail::fail(ERROR_NOACCESS);
    // When take returns false, the request falls through to the kernel, so a missing page costs
    // speed but does not fail the call.
    if (length <= random_page::max_served && thread_random_page.take(buffer, length)) return TRUE;
    if (!kernel_random(buffer, length)) return detail::fail_errno();
    return TRUE;
}

BOOL CryptReleaseContext(HCRYPTPROV context, DWORD flags) noexcept {
    if (DWORD e = detail::injected_failure("CryptReleaseContext")) return detail::fail(e);
    auto& r = registry();
    {
        std::lock_guard<std::mutex> guard(r.lock);
        auto open = std::find(r.open_contexts.begin(), r.open_contexts.end(), context);
        if (open == r.open_contexts.end()) return detail::fail(ERROR_INVALID_HANDLE);
        // Checked before the removal, so a call with bad flags leaves the context open.
        if (flags != 0) return detail::fail(NTE_BAD_FLAGS);
        *open = r.open_contexts.back();
        // The last entry has just overwritten the released one, so nothing needs shifting and
        // order is not kept: with 3, 5, 7 open, releasing 3 leaves 7, 5.
        r.open_contexts.pop_back();
    }
    return TRUE;
}

namespace testing {

// The new list is built before the lock is taken, and the old one, swapped into copy, is freed
// after the lock is released. A null name is stored as an empty string. Open contexts are
// untouched and stay valid.
void set_crypto_providers(crypto_provider const* providers, std::size_t count) {
    std::vector<provider_entry> copy;
    for (std::size_t i = 0; i < count; ++i)
        copy.push_back({providers[i].name ? providers[i].name : "", providers[i].type});
    auto& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    r.providers.swap(copy);
}

void reset_crypto_providers() {
    crypto_provider const builtin{BASE_PROVIDER_NAME, PROV_RSA_FULL};
    set_crypto_providers(&builtin, 1);
}

}  // namespace testing

}  // namespace quelm::win32
