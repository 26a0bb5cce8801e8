/*
 * Maps Windows code page numbers to iconv converter names and tells which pages the system can
 * convert. Both public functions look the number up in one sorted table. IsValidCodePage opens a
 * converter on the first query for a page and stores the outcome in the page's entry, while
 * code_page_iconv_name does no probing, so a name from it may still fail to open. The table is
 * shared by the threads; the atomic state is the part that changes.
 */
#include <iconv.h>

#include <algorithm>
#include <atomic>
#include <iterator>

#include <quelm/win32/code_pages.hpp>

#include "failure.hpp"

namespace quelm::win32 {

namespace {

// not_probed must stay the first value: the empty braces in the table set the states to 0.
enum probe_state : unsigned char { not_probed, installed, missing };

struct code_page_entry {
    UINT code_page;
    // Several numbers may share a name, as 50220, 50221 and 50222 do; each entry still keeps its
    // own state.
    char const* iconv_name;
    std::atomic<unsigned char> state;
};

// Sorted by code page. Immortal and constant-initialised: the probes only
// ever move an entry from not_probed to installed or missing.
code_page_entry table[] = {
    {37, "IBM037", {}},         {437, "IBM437", {}},          {500, "IBM500", {}},
    {708, "ASMO-708", {}},      {737, "CP737", {}},           {775, "IBM775", {}},
    {850, "IBM850", {}},        {852, "IBM852", {}},          {855, "IBM855", {}},
    {857, "IBM857", {}},        {858, "IBM858", {}},          {860, "IBM860", {}},
    {861, "IBM861", {}},        {862, "IBM862", {}},          {863, "IBM863", {}},
    {864, "IBM864", {}},        {865, "IBM865", {}},          {866, "IBM866", {}},
    {869, "IBM869", {}},        {870, "IBM870", {}},          {874, "WINDOWS-874", {}},
    {875, "CP875", {}},         {932, "WINDOWS-31J", {}},     {936, "WINDOWS-936", {}},
    {949, "CP949", {}},         {950, "CP950", {}},           {1026, "IBM1026", {}},
    {1047, "IBM1047", {}},      {1140, "IBM1140", {}},        {1141, "IBM1141", {}},
    {1142, "IBM1142", {}},      {1143, "IBM1143", {}},        {1144, "IBM1144", {}},
    {1145, "IBM1145", {}},      {1146, "IBM1146", {}},        {1147, "IBM1147", {}},
    {1148, "IBM1148", {}},      {1149, "IBM1149", {}},        {1250, "WINDOWS-1250", {}},
    {1251, "WINDOWS-1251", {}}, {1252, "WINDOWS-1252", {}},   {1253, "WINDOWS-1253", {}},
    {1254, "WINDOWS-1254", {}}, {1255, "WINDOWS-1255", {}},   {1256, "WINDOWS-1256", {}},
    {1257, "WINDOWS-1257", {}}, {1258, "WINDOWS-1258", {}},   {1361, "JOHAB", {}},
    {10000, "MACINTOSH", {}},   {10007, "MAC-CYRILLIC", {}},  {10017, "MACUKRAINIAN", {}},
    {10029, "MAC-CENTRALEUROPE", {}},                         {10079, "MAC-IS", {}},
    {20106, "ISO646-DE", {}},   {20107, "ISO646-SE", {}},     {20108, "ISO646-NO", {}},
    {20127, "ANSI_X3.4-1968", {}},                            {20269, "ISO_6937", {}},
    {20273, "IBM273", {}},      {20277, "IBM277", {}},        {20278, "IBM278", {}},
    {20280, "IBM280", {}},      {20284, "IBM284", {}},        {20285, "IBM285", {}},
    {20290, "IBM290", {}},      {20297, "IBM297", {}},        {20420, "IBM420", {}},
    {20423, "IBM423", {}},      {20424, "IBM424", {}},        {20866, "KOI8-R", {}},
    {20871, "IBM871", {}},      {20880, "IBM880", {}},        {20905, "IBM905", {}},
    {20932, "EUC-JP", {}},      {20936, "GB2312", {}},        {20949, "EUC-KR", {}},
    {21025, "IBM1025", {}},     {21866, "KOI8-U", {}},        {28591, "ISO-8859-1", {}},
    {28592, "ISO-8859-2", {}},  {28593, "ISO-8859-3", {}},    {28594, "ISO-8859-4", {}},
    {28595, "ISO-8859-5", {}},  {28596, "ISO-8859-6", {}},    {28597, "ISO-8859-7", {}},
    {28598, "ISO-8859-8", {}},  {28599, "ISO-8859-9", {}},    {28603, "ISO-8859-13", {}},
    {28605, "ISO-8859-15", {}}, {38598, "ISO-8859-8", {}},    {50220, "ISO-2022-JP", {}},
    {50221, "ISO-2022-JP", {}}, {50222, "ISO-2022-JP", {}},   {50225, "ISO-2022-KR", {}},
    {50227, "ISO-2022-CN", {}}, {51936, "EUC-CN", {}},        {51949, "EUC-KR", {}},
    {54936, "GB18030", {}},     {65000, "UTF-7", {}},         {65001, "UTF-8", {}},
};

code_page_entry* find(UINT code_page) noexcept {
    // The binary search finds the first entry not below the number, which works only while the
    // table stays sorted. For 1000 it stops at 1026, which differs, so the result is null; a
    // number above 65001 stops at the end, which must be tested before reading the entry.
    auto* it = std::lower_bound(std::begin(table), std::end(table), code_page,
                                [](code_page_entry const& e, UINT cp) { return e.code_page < cp; });
    return it != std::end(table) && it->code_page == code_page ? it : nullptr;
}

bool iconv_opens(char const* name) noexcept {
    // The target comes first, so this tries the direction from UTF-8 into the page. The descriptor
    // is closed at once, since only the answer matters.
    iconv_t cd = ::iconv_open(name, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    ::iconv_close(cd);
    return true;
}

}  // namespace

char const* code_page_iconv_name(UINT code_page) noexcept {
    code_page_entry const* entry = find(code_page);
    return entry ? entry->iconv_name : nullptr;
}

// Gives FALSE without setting the last error itself; callers such as IsDBCSLeadByteEx do that.
BOOL IsValidCodePage(UINT code_page) noexcept {
    // An injected failure answers "not installed" for this one call.
    if (detail::injected_failure("IsValidCodePage") != 0) return FALSE;
    // An injected failure has returned before this lookup, so it is never stored as the page's
    // state.
    code_page_entry* entry = find(code_page);
    if (!entry) return FALSE;
    unsigned char state = entry->state.load(std::memory_order_acquire);
    if (state == not_probed) {
        // Two first callers may both probe; they store the same answer.
        state = iconv_opens(entry->iconv_name) ? installed : missing;
        // Later calls read this and skip iconv, so a converter added or removed while the process
        // runs is not noticed.
        entry->state.store(state, std::memory_order_release);
    }
    return state == installed ? TRUE : FALSE;
}

}  // namespace quelm::win32
