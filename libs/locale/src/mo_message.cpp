// The message facet over gettext catalogs: loading along the search order,
// lookups in place or in the converted map, plural forms.

#include <quelm/locale/conv.hpp>
#include <quelm/locale/gnu_gettext.hpp>
#include <quelm/locale/gnu_gettext_lambda.hpp>
#include <quelm/locale/util/encoding.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <stdexcept>
#include <string_view>
#include <unordered_map>
#include <utility>

#include "mo_file.hpp"

namespace quelm::locale {

template <class CharT>
message_format<CharT>::~message_format() = default;

template class message_format<char>;
template class message_format<wchar_t>;

namespace gnu_gettext {

namespace {

// A (context, id) pair. An owning key holds its strings; a borrowing key
// points at the caller's texts so that a lookup copies nothing.
template <class CharT>
class message_key {
public:
    using string_type = std::basic_string<CharT>;

    message_key(string_type context, string_type id)
        : context_(std::move(context)), id_(std::move(id)) {}
    message_key(CharT const* context, CharT const* id) : c_context_(context), c_id_(id) {
        static CharT const empty[1] = {};
        if (!c_context_) c_context_ = empty;
    }

    CharT const* context() const { return c_context_ ? c_context_ : context_.c_str(); }
    CharT const* id() const { return c_id_ ? c_id_ : id_.c_str(); }

    bool operator==(message_key const& other) const {
        return compare(context(), other.context()) && compare(id(), other.id());
    }

private:
    static bool compare(CharT const* a, CharT const* b) {
        for (; *a && *a == *b; ++a, ++b) {
        }
        return *a == *b;
    }

    string_type context_;
    string_type id_;
    CharT const* c_context_ = nullptr;
    CharT const* c_id_ = nullptr;
};

// The catalog hash over the bytes of the code units, in memory order.
template <class CharT>
std::uint32_t hash_units(CharT const* s, std::uint32_t h) {
    for (; *s; ++s) h = pjw_hash(reinterpret_cast<unsigned char const*>(s), sizeof(CharT), h);
    return h;
}

template <class CharT>
struct message_key_hash {
    std::size_t operator()(message_key<CharT> const& key) const {
        CharT const* context = key.context();
        std::uint32_t h = 0;
        if (*context) {
            h = hash_units(context, h);
            CharT const separator[2] = {CharT(4), CharT(0)};
            h = hash_units(separator, h);
        }
        return hash_units(key.id(), h);
    }
};

bool is_seven_bit(std::string_view text) {
    for (char c : text)
        if (c < 0x01 || c > 0x7E) return false;
    return true;
}

// The part of `header` behind `field` up to the first of `stops`; empty when
// the field is absent.
std::string header_field(std::string_view header, std::string_view field, char const* stops) {
    std::size_t const at = header.find(field);
    if (at == std::string_view::npos) return {};
    std::string_view rest = header.substr(at + field.size());
    return std::string(rest.substr(0, std::min(rest.size(), rest.find_first_of(stops))));
}

std::string_view up_to_nul(std::string_view s) { return s.substr(0, std::min(s.size(), s.find('\0'))); }

struct file_closer {
    void operator()(std::FILE* f) const { std::fclose(f); }
};

// Opens `path` for reading when it names a regular file, as the wide-name
// file API would; a directory, FIFO or device counts as a file that cannot
// be opened (opening a FIFO would wait for a writer; a directory reports a
// bogus size).
std::FILE* open_catalog(std::string const& path) {
    int const fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st;
    std::FILE* file = nullptr;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) file = ::fdopen(fd, "rb");
    if (!file) ::close(fd);
    return file;
}

}  // namespace

// The whole of an open file.
std::vector<char> read_catalog_file(std::FILE* file) {
    std::vector<char> data;
    if (std::fseek(file, 0, SEEK_END) != 0) throw std::runtime_error("Wrong file object");
    long const size = std::ftell(file);
    if (size < 0) throw std::runtime_error("Wrong file object");
    if (std::fseek(file, 0, SEEK_SET) != 0) throw std::runtime_error("Wrong file object");
    data.resize(std::size_t(size));
    if (size > 0 && std::fread(data.data(), 1, data.size(), file) != data.size())
        throw std::runtime_error("Failed to read file");
    return data;
}

namespace {

template <class CharT>
class mo_message final : public message_format<CharT> {
public:
    using string_type = std::basic_string<CharT>;

    explicit mo_message(messages_info const& info) : catalogs_(info.domains.size()) {
        std::vector<std::string> const paths = info.get_catalog_paths();
        for (std::size_t i = 0; i < info.domains.size(); ++i) {
            auto const& domain = info.domains[i];
            domains_[domain.name] = int(i);
            std::string const file_name = domain.name + ".mo";
            for (std::string const& path : paths) {
                if (load_file(path + "/" + file_name, info.encoding, domain.encoding, catalogs_[i],
                              info.file_loader))
                    break;
            }
        }
    }

    CharT const* get(int domain_id, CharT const* context, CharT const* id) const override {
        return lookup(domain_id, context, id).first;
    }

    CharT const* get(int domain_id, CharT const* context, CharT const* single_id,
                     std::int64_t n) const override {
        auto const [text, length] = lookup(domain_id, context, single_id);
        if (!text) return nullptr;
        lambda::expr const* rule = catalogs_[std::size_t(domain_id)].plural.get();
        std::int64_t const form = rule ? rule->evaluate(n) : (n == 1 ? 0 : 1);
        if (form <= 0) return text;
        std::size_t pos = 0;
        for (std::int64_t k = 0; k < form; ++k) {
            CharT const* nul = std::char_traits<CharT>::find(text + pos, length - pos, CharT(0));
            if (!nul) return nullptr;
            pos = std::size_t(nul - text) + 1;
        }
        if (pos == length) return nullptr;
        return text + pos;
    }

    int domain(std::string const& name) const override {
        auto const it = domains_.find(name);
        return it == domains_.end() ? -1 : it->second;
    }

    CharT const* convert(CharT const* msg, string_type& buffer) const override;

private:
    using map_type = std::unordered_map<message_key<CharT>, string_type, message_key_hash<CharT>>;

    struct catalog {
        std::unique_ptr<mo_file> file;  // set when searched in place
        map_type map;
        lambda::plural_ptr plural;
    };

    // The translation (null when absent or empty) and its length.
    std::pair<CharT const*, std::size_t> lookup(int domain_id, CharT const* context,
                                                CharT const* id) const {
        if (domain_id < 0 || std::size_t(domain_id) >= catalogs_.size() || !id) return {};
        catalog const& c = catalogs_[std::size_t(domain_id)];
        if constexpr (std::is_same_v<CharT, char>) {
            if (c.file) {
                std::string_view const found = c.file->find(context, id);
                if (found.empty()) return {};
                return {found.data(), found.size()};
            }
        }
        auto const it = c.map.find(message_key<CharT>(context, id));
        if (it == c.map.end() || it->second.empty()) return {};
        return {it->second.c_str(), it->second.size()};
    }

    bool load_file(std::string const& file_name, std::string const& locale_encoding,
                   std::string const& key_encoding, catalog& c,
                   messages_info::file_loader_type const& loader);
    void convert_catalog(mo_file const& file, std::string const& charset, catalog& c);

    std::map<std::string, int> domains_;
    std::vector<catalog> catalogs_;
    std::string locale_encoding_;
    std::string key_encoding_;
    bool key_conversion_ = false;
};

template <class CharT>
bool mo_message<CharT>::load_file(std::string const& file_name, std::string const& locale_encoding,
                                  std::string const& key_encoding, catalog& c,
                                  messages_info::file_loader_type const& loader) {
    locale_encoding_ = locale_encoding;
    key_encoding_ = key_encoding;
    key_conversion_ = util::normalize_encoding(locale_encoding) != util::normalize_encoding(key_encoding);

    std::vector<char> bytes;
    if (loader) {
        bytes = loader(file_name, locale_encoding);
    } else {
        // The catalog path is opened as the bytes it is: converting it to a
        // wide name and back could change which file it names.
        std::unique_ptr<std::FILE, file_closer> const file(open_catalog(file_name));
        if (!file) return false;
        bytes = read_catalog_file(file.get());
    }
    if (bytes.empty()) return false;

    auto mo = std::make_unique<mo_file>(std::move(bytes));
    std::string_view const header = mo->size() ? mo->value(0) : std::string_view();
    std::string const rule = header_field(header, "plural=", "\r\n;");
    std::string const charset = header_field(header, "charset=", " \r\n;");
    if (charset.empty()) throw std::runtime_error("Invalid mo-format, encoding is not specified");
    if (!rule.empty()) c.plural = lambda::compile(rule.c_str());

    if constexpr (std::is_same_v<CharT, char>) {
        std::string const norm_charset = util::normalize_encoding(charset);
        auto const keys_fit = [&] {
            if (norm_charset == util::normalize_encoding(key_encoding)) return true;
            for (std::uint64_t i = 0; i < mo->size(); ++i)
                if (!is_seven_bit(up_to_nul(mo->key(i)))) return false;
            return true;
        };
        // In place the translations are handed out as terminated texts, so
        // every string must end with its NUL inside the file.
        if (mo->has_hash() && mo->terminated() &&
            norm_charset == util::normalize_encoding(locale_encoding) && keys_fit()) {
            c.file = std::move(mo);
            c.map.clear();
            return true;
        }
    }
    convert_catalog(*mo, charset, c);
    c.file.reset();
    return true;
}

template <class CharT>
void mo_message<CharT>::convert_catalog(mo_file const& file, std::string const& charset,
                                        catalog& c) {
    using converter = conv::detail::charset_converter<char, CharT>;
    std::unique_ptr<converter> values;
    std::unique_ptr<converter> keys_owner;
    converter* keys;
    if constexpr (std::is_same_v<CharT, char>) {
        values = conv::detail::make_narrow_converter(charset, locale_encoding_, conv::skip);
        keys_owner = conv::detail::make_narrow_converter(charset, key_encoding_, conv::skip);
        keys = keys_owner.get();
    } else {
        values = conv::detail::make_utf_encoder<wchar_t>(charset, conv::stop);
        keys = values.get();
    }
    map_type map;
    for (std::uint64_t i = 0; i < file.size(); ++i) {
        std::string_view const raw_key = up_to_nul(file.key(i));
        string_type key = keys->convert(raw_key.data(), raw_key.data() + raw_key.size());
        std::string_view const raw_value = file.value(i);
        string_type value = values->convert(raw_value.data(), raw_value.data() + raw_value.size());
        std::size_t const separator = key.find(CharT(4));
        string_type context;
        if (separator != string_type::npos) {
            context = key.substr(0, separator);
            key.erase(0, separator + 1);
        }
        map.insert_or_assign(message_key<CharT>(std::move(context), std::move(key)),
                             std::move(value));
    }
    c.map = std::move(map);
}

template <>
char const* mo_message<char>::convert(char const* msg, std::string& buffer) const {
    if (!key_conversion_ || is_seven_bit(msg)) return msg;
    buffer = conv::between(msg, msg + std::strlen(msg), locale_encoding_, key_encoding_, conv::skip);
    return buffer.c_str();
}

template <>
wchar_t const* mo_message<wchar_t>::convert(wchar_t const* msg, std::wstring&) const {
    return msg;
}

}  // namespace

template <class CharT>
message_format<CharT>* create_messages_facet(messages_info const& info) {
    return new mo_message<CharT>(info);
}

template QUELM_LOCALE_DECL message_format<char>* create_messages_facet<char>(messages_info const&);
template QUELM_LOCALE_DECL message_format<wchar_t>* create_messages_facet<wchar_t>(
    messages_info const&);

std::locale install_messages_facet(std::locale const& base, char_facet_t type,
                                   util::locale_data const& data,
                                   std::vector<std::string> const& domains,
                                   std::vector<std::string> const& paths) {
    messages_info info;
    info.language = data.language();
    info.country = data.country();
    info.variant = data.variant();
    info.encoding = data.encoding();
    info.locale_category = "LC_MESSAGES";
    for (std::string const& text : domains) info.domains.emplace_back(text);
    info.paths = paths;
    switch (type) {
    case char_facet_t::narrow: return std::locale(base, create_messages_facet<char>(info));
    case char_facet_t::wide: return std::locale(base, create_messages_facet<wchar_t>(info));
    default: return base;
    }
}

}  // namespace gnu_gettext

}  // namespace quelm::locale
