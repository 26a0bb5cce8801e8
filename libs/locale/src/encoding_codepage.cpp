/*
 * Maps a charset name to a Windows code page that the system has installed, or to -1. The name is
 * normalised and found by binary search in a table sorted by name; the entries bearing that name
 * are then offered to IsValidCodePage in table order until one is accepted. Acceptance is recorded
 * in the table, which all threads share, so later lookups of that entry need no system call.
 */
#include <algorithm>
#include <cstring>
#include <iterator>

#include <quelm/locale/util/encoding.hpp>
#include <quelm/win32/code_pages.hpp>

#include "encoding_codepage.hpp"

namespace quelm::locale::util {

namespace {

using detail::encoding_codepage_entry;

// Names are in normalised form and in strcmp order; a row out of place can make the binary search
// miss it or its neighbours. A name may have several rows, and the first one installed wins:
// latin1 prefers 28591 and falls back to 1252, iso2022jp prefers 50220 to 50222. The last member
// of each row is the `confirmed` flag, which starts as false and is set during lookups, so the
// table cannot be const.
encoding_codepage_entry table[] = {
    {"asmo708", 708, {}}, {"big5", 950, {}}, {"cp1025", 21025, {}}, {"cp1250", 1250, {}},
    {"cp1251", 1251, {}}, {"cp1252", 1252, {}}, {"cp1253", 1253, {}}, {"cp1254", 1254, {}},
    {"cp1255", 1255, {}}, {"cp1256", 1256, {}}, {"cp1257", 1257, {}}, {"cp866", 866, {}},
    {"cp874", 874, {}}, {"cp875", 875, {}}, {"cp932", 932, {}}, {"cp936", 936, {}},
    {"csiso2022jp", 50221, {}}, {"dos720", 720, {}}, {"dos862", 862, {}}, {"euccn", 51936, {}},
    {"eucjp", 20932, {}}, {"euckr", 51949, {}}, {"gb18030", 54936, {}}, {"gb2312", 936, {}},
    {"gbk", 936, {}}, {"hzgb2312", 52936, {}}, {"ibm00858", 858, {}}, {"ibm00924", 20924, {}},
    {"ibm01026", 1026, {}}, {"ibm01047", 1047, {}}, {"ibm01140", 1140, {}}, {"ibm01141", 1141, {}},
    {"ibm01142", 1142, {}}, {"ibm01143", 1143, {}}, {"ibm01144", 1144, {}}, {"ibm01145", 1145, {}},
    {"ibm01146", 1146, {}}, {"ibm01147", 1147, {}}, {"ibm01148", 1148, {}}, {"ibm01149", 1149, {}},
    {"ibm037", 37, {}}, {"ibm273", 20273, {}}, {"ibm277", 20277, {}}, {"ibm278", 20278, {}},
    {"ibm280", 20280, {}}, {"ibm284", 20284, {}}, {"ibm285", 20285, {}}, {"ibm290", 20290, {}},
    {"ibm297", 20297, {}}, {"ibm420", 20420, {}}, {"ibm423", 20423, {}}, {"ibm424", 20424, {}},
    {"ibm437", 437, {}}, {"ibm500", 500, {}}, {"ibm737", 737, {}}, {"ibm775", 775, {}},
    {"ibm850", 850, {}}, {"ibm852", 852, {}}, {"ibm855", 855, {}}, {"ibm857", 857, {}},
    {"ibm860", 860, {}}, {"ibm861", 861, {}}, {"ibm863", 863, {}}, {"ibm864", 864, {}},
    {"ibm865", 865, {}}, {"ibm869", 869, {}}, {"ibm870", 870, {}}, {"ibm871", 20871, {}},
    {"ibm880", 20880, {}}, {"ibm905", 20905, {}}, {"ibmthai", 20838, {}}, {"iso2022jp", 50220, {}},
    {"iso2022jp", 50222, {}}, {"iso2022kr", 50225, {}}, {"iso88591", 28591, {}},
    {"iso885913", 28603, {}}, {"iso885915", 28605, {}}, {"iso88592", 28592, {}},
    {"iso88593", 28593, {}}, {"iso88594", 28594, {}}, {"iso88595", 28595, {}},
    {"iso88596", 28596, {}}, {"iso88597", 28597, {}}, {"iso88598", 28598, {}},
    {"iso88598i", 38598, {}}, {"iso88599", 28599, {}}, {"johab", 1361, {}}, {"koi8r", 20866, {}},
    {"koi8u", 21866, {}}, {"ksc56011987", 949, {}}, {"latin1", 28591, {}}, {"latin1", 1252, {}},
    {"macintosh", 10000, {}}, {"ms936", 936, {}}, {"shiftjis", 932, {}}, {"sjis", 932, {}},
    {"unicodefffe", 1201, {}}, {"usascii", 20127, {}}, {"utf16", 1200, {}}, {"utf32", 12000, {}},
    {"utf32be", 12001, {}}, {"utf7", 65000, {}}, {"utf8", 65001, {}}, {"windows1250", 1250, {}},
    {"windows1251", 1251, {}}, {"windows1252", 1252, {}}, {"windows1253", 1253, {}},
    {"windows1254", 1254, {}}, {"windows1255", 1255, {}}, {"windows1256", 1256, {}},
    {"windows1257", 1257, {}}, {"windows1258", 1258, {}}, {"windows874", 874, {}},
    {"windows932", 932, {}}, {"windows936", 936, {}}, {"xchinesecns", 20000, {}},
    {"xchineseeten", 20002, {}}, {"xcp20001", 20001, {}}, {"xcp20003", 20003, {}},
    {"xcp20004", 20004, {}}, {"xcp20005", 20005, {}}, {"xcp20261", 20261, {}},
    {"xcp20269", 20269, {}}, {"xcp20936", 20936, {}}, {"xcp20949", 20949, {}},
    {"xcp50227", 50227, {}}, {"xebcdickoreanextended", 20833, {}}, {"xeuropa", 29001, {}},
    {"xia5", 20105, {}}, {"xia5german", 20106, {}}, {"xia5norwegian", 20108, {}},
    {"xia5swedish", 20107, {}}, {"xisciias", 57006, {}}, {"xisciibe", 57003, {}},
    {"xisciide", 57002, {}}, {"xisciigu", 57010, {}}, {"xisciika", 57008, {}},
    {"xisciima", 57009, {}}, {"xisciior", 57007, {}}, {"xisciipa", 57011, {}},
    {"xisciita", 57004, {}}, {"xisciite", 57005, {}}, {"xmacarabic", 10004, {}},
    {"xmacce", 10029, {}}, {"xmacchinesesimp", 10008, {}}, {"xmacchinesetrad", 10002, {}},
    {"xmaccroatian", 10082, {}}, {"xmaccyrillic", 10007, {}}, {"xmacgreek", 10006, {}},
    {"xmachebrew", 10005, {}}, {"xmacicelandic", 10079, {}}, {"xmacjapanese", 10001, {}},
    {"xmackorean", 10003, {}}, {"xmacromanian", 10010, {}}, {"xmacthai", 10021, {}},
    {"xmacturkish", 10081, {}}, {"xmacukrainian", 10017, {}},
};

}  // namespace

namespace detail {

// Lends out the table itself, not a copy, so the caller must not free it. `size` receives the
// number of entries, not of bytes.
encoding_codepage_entry const* encoding_codepage_table(std::size_t& size) noexcept {
    size = std::size(table);
    return table;
}

}  // namespace detail

int encoding_to_windows_codepage(std::string_view encoding) {
    std::string const name = normalize_encoding(encoding);
    // Finds the first of several equal names, which the loop below needs to try them in order. For
    // an unknown name it finds the next greater one or the end, and the loop body does not run.
    auto* entry = std::lower_bound(std::begin(table), std::end(table), name.c_str(),
                                   [](encoding_codepage_entry const& e, char const* n) {
                                       return std::strcmp(e.name, n) < 0;
                                   });
    for (; entry != std::end(table) && name == entry->name; ++entry) {
        // Relaxed order is enough because the flag announces no other data; code_page has been
        // there since initialisation. Two threads that both read false merely ask the system
        // twice.
        if (entry->confirmed.load(std::memory_order_relaxed)) return entry->code_page;
        if (win32::IsValidCodePage(static_cast<win32::UINT>(entry->code_page))) {
            // Only acceptance is remembered. While 28591 is refused, each lookup of latin1 asks
            // about it again before reaching 1252, even once 1252 is confirmed.
            entry->confirmed.store(true, std::memory_order_relaxed);
            return entry->code_page;
        }
    }
    return -1;
}

}  // namespace quelm::locale::util
