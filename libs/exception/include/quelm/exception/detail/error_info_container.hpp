#pragma once

// The typed error information an exception carries: a map from the kind of
// information (a type) to a shared copy of it.

#include <cxxabi.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <typeinfo>

#include <quelm/exception/config.hpp>
#include <quelm/exception/detail/refcount_ptr.hpp>
#include <quelm/exception/shared_ptr.hpp>

namespace quelm::exception_detail {

// The readable name of a type: the demangled name, else the raw one.
inline std::string demangled_name(std::type_info const& type) {
    char const* name = type.name();
    if (*name == '*') ++name;
    int status = 0;
    char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
    if (status != 0 || !readable) return name;
    std::string result(readable);
    std::free(readable);
    return result;
}

class QUELM_SYMBOL_VISIBLE error_info_base {
public:
    virtual std::string name_value_string() const = 0;
    virtual error_info_base* clone() const = 0;
    virtual void visit(void* argument) const = 0;
    virtual ~error_info_base() noexcept {}
};

// The key of an entry: a type. Keys are ordered by the type's name with one
// leading '*' skipped, so that type_info objects of one type from different
// libraries meet in one entry.
struct type_info_ {
    std::type_info const* type;
};

struct type_info_order {
    static char const* name_of(type_info_ const& key) noexcept {
        char const* name = key.type->name();
        return *name == '*' ? name + 1 : name;
    }
    bool operator()(type_info_ const& a, type_info_ const& b) const noexcept {
        return a.type != b.type && std::strcmp(name_of(a), name_of(b)) < 0;
    }
};

class QUELM_SYMBOL_VISIBLE error_info_container {
public:
    // With a header: header followed by each entry's text, cached and
    // returned. Null: the text cached by the last call with a header.
    virtual char const* info_text(char const* header) const = 0;
    virtual shared_ptr<error_info_base> get(type_info_ const& key) const = 0;
    virtual void set(shared_ptr<error_info_base> const& info, type_info_ const& key) = 0;
    virtual void add_ref() const = 0;
    // Drops one reference; true when it was the last and the container is gone.
    virtual bool release() const = 0;
    virtual refcount_ptr<error_info_container> clone() const = 0;
    virtual void for_each_info(void* argument) const = 0;

protected:
    // Destroyed only by its own release().
    ~error_info_container() = default;
};

class error_info_container_impl final : public error_info_container {
public:
    char const* info_text(char const* header) const override {
        if (header) {
            std::string text = header;
            for (auto const& entry : info_) text += entry.second->name_value_string();
            diagnostic_text_.swap(text);
        }
        return diagnostic_text_.c_str();
    }

    shared_ptr<error_info_base> get(type_info_ const& key) const override {
        auto found = info_.find(key);
        return found == info_.end() ? shared_ptr<error_info_base>() : found->second;
    }

    void set(shared_ptr<error_info_base> const& info, type_info_ const& key) override {
        info_[key] = info;
        diagnostic_text_.clear();
    }

    // The count is atomic: copies of one exception rethrown on several
    // threads (through one exception_ptr) share the container.
    void add_ref() const override { count_.fetch_add(1, std::memory_order_relaxed); }

    bool release() const override {
        if (count_.fetch_sub(1, std::memory_order_acq_rel) != 1) return false;
        delete this;
        return true;
    }

    refcount_ptr<error_info_container> clone() const override {
        refcount_ptr<error_info_container> copy(new error_info_container_impl);
        auto* target = static_cast<error_info_container_impl*>(copy.get());
        for (auto const& entry : info_) {
            shared_ptr<error_info_base> info(entry.second->clone());
            target->info_.emplace(entry.first, info);
        }
        return copy;
    }

    void for_each_info(void* argument) const override {
        for (auto const& entry : info_) entry.second->visit(argument);
    }

private:
    ~error_info_container_impl() = default;

    std::map<type_info_, shared_ptr<error_info_base>, type_info_order> info_;
    mutable std::string diagnostic_text_;
    mutable std::atomic<int> count_{0};
};

}  // namespace quelm::exception_detail
