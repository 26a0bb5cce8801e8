#pragma once

// singleton<T>: one T per module, created on first use (thread-safe static
// initialisation) and destroyed at exit in reverse order of creation.
//
// is_destroyed() stays answerable after T is gone: the flag is a separate,
// trivially destructible static, set just before T's destructor runs. Code
// that may run late in exit (unregistering from a registry) tests it first.
//
// load_time_instance<T>::use() in any instantiated function makes the module
// create T while it loads, before main or dlopen returns, so that
// registrations made by T's constructor are in place before any archive runs.

namespace quelm::serialization {

template <class T>
class singleton {
public:
    static T& get_mutable_instance() { return instance(); }
    static T const& get_const_instance() { return instance(); }
    static bool is_destroyed() noexcept { return destroyed_flag(); }

private:
    struct holder : T {
        ~holder() { destroyed_flag() = true; }
    };
    static bool& destroyed_flag() noexcept {
        static bool flag = false;
        return flag;
    }
    static T& instance() {
        static holder object;
        return object;
    }
};

template <class T>
struct load_time_instance {
    static T& instance;
    static void use() noexcept { (void)&instance; }
};

template <class T>
T& load_time_instance<T>::instance = singleton<T>::get_mutable_instance();

}  // namespace quelm::serialization
