/*
 * Holds the table of installed locales and resolves LCIDs and POSIX locale names to its rows. A
 * byte table built at compile time maps an LCID to a row's position; find_locale tries it first
 * and then handles the neutral, invariant and default LCIDs, the last by reading the environment.
 * Rows are constants with static lifetime, handed out by pointer and never copied, so that
 * row_index can turn an address back into a cache index. Static assertions guard the order and
 * size of the table that these lookups depend on.
 */
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>

#include "nls_support.hpp"

namespace quelm::win32 {

namespace {

// The installed locales, by LCID. Rows that share language and country
// (sort orders, scripts) are deliberate: a name-to-LCID lookup keeps the
// smallest. Code pages: ANSI 0 and OEM 1 mark Unicode-only locales.
constexpr locale_registry_entry rows[] = {
    {0x0401, "ar_SA", "ar", "SA", "Arabic", "Saudi Arabia", 1256, 720},
    {0x0402, "bg_BG", "bg", "BG", "Bulgarian", "Bulgaria", 1251, 866},
    {0x0403, "ca_ES", "ca", "ES", "Catalan", "Spain", 1252, 850},
    {0x0404, "zh_TW", "zh", "TW", "Chinese", "Taiwan", 950, 950},
    {0x0405, "cs_CZ", "cs", "CZ", "Czech", "Czech Republic", 1250, 852},
    {0x0406, "da_DK", "da", "DK", "Danish", "Denmark", 1252, 850},
    {0x0407, "de_DE", "de", "DE", "German", "Germany", 1252, 850},
    {0x0408, "el_GR", "el", "GR", "Greek", "Greece", 1253, 737},
    {0x0409, "en_US", "en", "US", "English", "United States", 1252, 437},
    {0x040A, "es_ES@collation=traditional", "es", "ES", "Spanish", "Spain", 1252, 850},
    {0x040B, "fi_FI", "fi", "FI", "Finnish", "Finland", 1252, 850},
    {0x040C, "fr_FR", "fr", "FR", "French", "France", 1252, 850},
    {0x040D, "he_IL", "he", "IL", "Hebrew", "Israel", 1255, 862},
    {0x040E, "hu_HU", "hu", "HU", "Hungarian", "Hungary", 1250, 852},
    {0x040F, "is_IS", "is", "IS", "Icelandic", "Iceland", 1252, 850},
    {0x0410, "it_IT", "it", "IT", "Italian", "Italy", 1252, 850},
    {0x0411, "ja_JP", "ja", "JP", "Japanese", "Japan", 932, 932},
    {0x0412, "ko_KR", "ko", "KR", "Korean", "Korea", 949, 949},
    {0x0413, "nl_NL", "nl", "NL", "Dutch", "Netherlands", 1252, 850},
    {0x0414, "nb_NO", "nb", "NO", "Norwegian Bokm\xC3\xA5l", "Norway", 1252, 850},
    {0x0415, "pl_PL", "pl", "PL", "Polish", "Poland", 1250, 852},
    {0x0416, "pt_BR", "pt", "BR", "Portuguese", "Brazil", 1252, 850},
    {0x0417, "rm_CH", "rm", "CH", "Romansh", "Switzerland", 1252, 850},
    {0x0418, "ro_RO", "ro", "RO", "Romanian", "Romania", 1250, 852},
    {0x0419, "ru_RU", "ru", "RU", "Russian", "Russia", 1251, 866},
    {0x041A, "hr_HR", "hr", "HR", "Croatian", "Croatia", 1250, 852},
    {0x041B, "sk_SK", "sk", "SK", "Slovak", "Slovakia", 1250, 852},
    {0x041C, "sq_AL", "sq", "AL", "Albanian", "Albania", 1250, 852},
    {0x041D, "sv_SE", "sv", "SE", "Swedish", "Sweden", 1252, 850},
    {0x041E, "th_TH", "th", "TH", "Thai", "Thailand", 874, 874},
    {0x041F, "tr_TR", "tr", "TR", "Turkish", "Turkey", 1254, 857},
    {0x0420, "ur_PK", "ur", "PK", "Urdu", "Pakistan", 1256, 720},
    {0x0421, "id_ID", "id", "ID", "Indonesian", "Indonesia", 1252, 850},
    {0x0422, "uk_UA", "uk", "UA", "Ukrainian", "Ukraine", 1251, 866},
    {0x0423, "be_BY", "be", "BY", "Belarusian", "Belarus", 1251, 866},
    {0x0424, "sl_SI", "sl", "SI", "Slovenian", "Slovenia", 1250, 852},
    {0x0425, "et_EE", "et", "EE", "Estonian", "Estonia", 1257, 775},
    {0x0426, "lv_LV", "lv", "LV", "Latvian", "Latvia", 1257, 775},
    {0x0427, "lt_LT", "lt", "LT", "Lithuanian", "Lithuania", 1257, 775},
    {0x0429, "fa_IR", "fa", "IR", "Persian", "Iran", 1256, 720},
    {0x042A, "vi_VN", "vi", "VN", "Vietnamese", "Vietnam", 1258, 1258},
    {0x042B, "hy_AM", "hy", "AM", "Armenian", "Armenia", 0, 1},
    {0x042C, "az_Latn_AZ", "az", "AZ", "Azerbaijani", "Azerbaijan", 1254, 857},
    {0x042D, "eu_ES", "eu", "ES", "Basque", "Spain", 1252, 850},
    {0x042F, "mk_MK", "mk", "MK", "Macedonian", "North Macedonia", 1251, 866},
    {0x0436, "af_ZA", "af", "ZA", "Afrikaans", "South Africa", 1252, 850},
    {0x0437, "ka_GE", "ka", "GE", "Georgian", "Georgia", 0, 1},
    {0x0438, "fo_FO", "fo", "FO", "Faroese", "Faroe Islands", 1252, 850},
    {0x0439, "hi_IN", "hi", "IN", "Hindi", "India", 0, 1},
    {0x043A, "mt_MT", "mt", "MT", "Maltese", "Malta", 0, 1},
    {0x043E, "ms_MY", "ms", "MY", "Malay", "Malaysia", 1252, 850},
    {0x0441, "sw_KE", "sw", "KE", "Swahili", "Kenya", 1252, 437},
    {0x0443, "uz_Latn_UZ", "uz", "UZ", "Uzbek", "Uzbekistan", 1254, 857},
    {0x0445, "bn_IN", "bn", "IN", "Bengali", "India", 0, 1},
    {0x0446, "pa_IN", "pa", "IN", "Punjabi", "India", 0, 1},
    {0x0447, "gu_IN", "gu", "IN", "Gujarati", "India", 0, 1},
    {0x0449, "ta_IN", "ta", "IN", "Tamil", "India", 0, 1},
    {0x044A, "te_IN", "te", "IN", "Telugu", "India", 0, 1},
    {0x044B, "kn_IN", "kn", "IN", "Kannada", "India", 0, 1},
    {0x044E, "mr_IN", "mr", "IN", "Marathi", "India", 0, 1},
    {0x0452, "cy_GB", "cy", "GB", "Welsh", "United Kingdom", 1252, 850},
    {0x0456, "gl_ES", "gl", "ES", "Galician", "Spain", 1252, 850},
    {0x0462, "fy_NL", "fy", "NL", "Frisian", "Netherlands", 1252, 850},
    {0x046E, "lb_LU", "lb", "LU", "Luxembourgish", "Luxembourg", 1252, 850},
    {0x0801, "ar_IQ", "ar", "IQ", "Arabic", "Iraq", 1256, 720},
    {0x0804, "zh_CN", "zh", "CN", "Chinese", "China", 936, 936},
    {0x0807, "de_CH", "de", "CH", "German", "Switzerland", 1252, 850},
    {0x0809, "en_GB", "en", "GB", "English", "United Kingdom", 1252, 850},
    {0x080A, "es_MX", "es", "MX", "Spanish", "Mexico", 1252, 850},
    {0x080C, "fr_BE", "fr", "BE", "French", "Belgium", 1252, 850},
    {0x0810, "it_CH", "it", "CH", "Italian", "Switzerland", 1252, 850},
    {0x0813, "nl_BE", "nl", "BE", "Dutch", "Belgium", 1252, 850},
    {0x0814, "nn_NO", "nn", "NO", "Norwegian Nynorsk", "Norway", 1252, 850},
    {0x0816, "pt_PT", "pt", "PT", "Portuguese", "Portugal", 1252, 850},
    {0x081D, "sv_FI", "sv", "FI", "Swedish", "Finland", 1252, 850},
    {0x082C, "az_Cyrl_AZ", "az", "AZ", "Azerbaijani", "Azerbaijan", 1251, 866},
    {0x083C, "ga_IE", "ga", "IE", "Irish", "Ireland", 1252, 850},
    {0x083E, "ms_BN", "ms", "BN", "Malay", "Brunei", 1252, 850},
    {0x0843, "uz_Cyrl_UZ", "uz", "UZ", "Uzbek", "Uzbekistan", 1251, 866},
    {0x0C01, "ar_EG", "ar", "EG", "Arabic", "Egypt", 1256, 720},
    {0x0C04, "zh_HK", "zh", "HK", "Chinese", "Hong Kong SAR", 950, 950},
    {0x0C07, "de_AT", "de", "AT", "German", "Austria", 1252, 850},
    {0x0C09, "en_AU", "en", "AU", "English", "Australia", 1252, 850},
    {0x0C0A, "es_ES", "es", "ES", "Spanish", "Spain", 1252, 850},
    {0x0C0C, "fr_CA", "fr", "CA", "French", "Canada", 1252, 850},
    {0x1001, "ar_LY", "ar", "LY", "Arabic", "Libya", 1256, 720},
    {0x1004, "zh_SG", "zh", "SG", "Chinese", "Singapore", 936, 936},
    {0x1007, "de_LU", "de", "LU", "German", "Luxembourg", 1252, 850},
    {0x1009, "en_CA", "en", "CA", "English", "Canada", 1252, 850},
    {0x100A, "es_GT", "es", "GT", "Spanish", "Guatemala", 1252, 850},
    {0x100C, "fr_CH", "fr", "CH", "French", "Switzerland", 1252, 850},
    {0x101A, "hr_BA", "hr", "BA", "Croatian", "Bosnia and Herzegovina", 1250, 852},
    {0x1401, "ar_DZ", "ar", "DZ", "Arabic", "Algeria", 1256, 720},
    {0x1404, "zh_MO", "zh", "MO", "Chinese", "Macao SAR", 950, 950},
    {0x1407, "de_LI", "de", "LI", "German", "Liechtenstein", 1252, 850},
    {0x1409, "en_NZ", "en", "NZ", "English", "New Zealand", 1252, 850},
    {0x140A, "es_CR", "es", "CR", "Spanish", "Costa Rica", 1252, 850},
    {0x140C, "fr_LU", "fr", "LU", "French", "Luxembourg", 1252, 850},
    {0x141A, "bs_Latn_BA", "bs", "BA", "Bosnian", "Bosnia and Herzegovina", 1250, 852},
    {0x1801, "ar_MA", "ar", "MA", "Arabic", "Morocco", 1256, 720},
    {0x1809, "en_IE", "en", "IE", "English", "Ireland", 1252, 850},
    {0x180A, "es_PA", "es", "PA", "Spanish", "Panama", 1252, 850},
    {0x180C, "fr_MC", "fr", "MC", "French", "Monaco", 1252, 850},
    {0x181A, "sr_Latn_BA", "sr", "BA", "Serbian", "Bosnia and Herzegovina", 1250, 852},
    {0x1C01, "ar_TN", "ar", "TN", "Arabic", "Tunisia", 1256, 720},
    {0x1C09, "en_ZA", "en", "ZA", "English", "South Africa", 1252, 437},
    {0x1C0A, "es_DO", "es", "DO", "Spanish", "Dominican Republic", 1252, 850},
    {0x1C1A, "sr_Cyrl_BA", "sr", "BA", "Serbian", "Bosnia and Herzegovina", 1251, 855},
    {0x2001, "ar_OM", "ar", "OM", "Arabic", "Oman", 1256, 720},
    {0x2009, "en_JM", "en", "JM", "English", "Jamaica", 1252, 850},
    {0x200A, "es_VE", "es", "VE", "Spanish", "Venezuela", 1252, 850},
    {0x201A, "bs_Cyrl_BA", "bs", "BA", "Bosnian", "Bosnia and Herzegovina", 1251, 855},
    {0x2401, "ar_YE", "ar", "YE", "Arabic", "Yemen", 1256, 720},
    {0x240A, "es_CO", "es", "CO", "Spanish", "Colombia", 1252, 850},
    {0x241A, "sr_Latn_RS", "sr", "RS", "Serbian", "Serbia", 1250, 852},
    {0x2801, "ar_SY", "ar", "SY", "Arabic", "Syria", 1256, 720},
    {0x2809, "en_BZ", "en", "BZ", "English", "Belize", 1252, 850},
    {0x280A, "es_PE", "es", "PE", "Spanish", "Peru", 1252, 850},
    {0x281A, "sr_Cyrl_RS", "sr", "RS", "Serbian", "Serbia", 1251, 855},
    {0x2C01, "ar_JO", "ar", "JO", "Arabic", "Jordan", 1256, 720},
    {0x2C09, "en_TT", "en", "TT", "English", "Trinidad and Tobago", 1252, 850},
    {0x2C0A, "es_AR", "es", "AR", "Spanish", "Argentina", 1252, 850},
    {0x2C1A, "sr_Latn_ME", "sr", "ME", "Serbian", "Montenegro", 1250, 852},
    {0x3001, "ar_LB", "ar", "LB", "Arabic", "Lebanon", 1256, 720},
    {0x3009, "en_ZW", "en", "ZW", "English", "Zimbabwe", 1252, 437},
    {0x300A, "es_EC", "es", "EC", "Spanish", "Ecuador", 1252, 850},
    {0x301A, "sr_Cyrl_ME", "sr", "ME", "Serbian", "Montenegro", 1251, 855},
    {0x3401, "ar_KW", "ar", "KW", "Arabic", "Kuwait", 1256, 720},
    {0x3409, "en_PH", "en", "PH", "English", "Philippines", 1252, 437},
    {0x340A, "es_CL", "es", "CL", "Spanish", "Chile", 1252, 850},
    {0x3801, "ar_AE", "ar", "AE", "Arabic", "United Arab Emirates", 1256, 720},
    {0x380A, "es_UY", "es", "UY", "Spanish", "Uruguay", 1252, 850},
    {0x3C01, "ar_BH", "ar", "BH", "Arabic", "Bahrain", 1256, 720},
    {0x3C0A, "es_PY", "es", "PY", "Spanish", "Paraguay", 1252, 850},
    {0x4001, "ar_QA", "ar", "QA", "Arabic", "Qatar", 1256, 720},
    {0x4009, "en_IN", "en", "IN", "English", "India", 1252, 437},
    {0x400A, "es_BO", "es", "BO", "Spanish", "Bolivia", 1252, 850},
    {0x4409, "en_MY", "en", "MY", "English", "Malaysia", 1252, 437},
    {0x440A, "es_SV", "es", "SV", "Spanish", "El Salvador", 1252, 850},
    {0x4809, "en_SG", "en", "SG", "English", "Singapore", 1252, 437},
    {0x480A, "es_HN", "es", "HN", "Spanish", "Honduras", 1252, 850},
    {0x4C0A, "es_NI", "es", "NI", "Spanish", "Nicaragua", 1252, 850},
    {0x500A, "es_PR", "es", "PR", "Spanish", "Puerto Rico", 1252, 850},
    {0x540A, "es_US", "es", "US", "Spanish", "United States", 1252, 850},
};

// Compares each row with the one before it by strict less-than, so a repeated LCID fails just as a
// misplaced one does. With a duplicate, the later row would overwrite the earlier one's number in
// make_row_numbers and the earlier row could no longer be found by LCID.
constexpr bool ascending(locale_registry_entry const* first, locale_registry_entry const* last) {
    for (auto const* p = first + 1; p < last; ++p)
        if (!(p[-1].lcid < p->lcid)) return false;
    return true;
}
// Two places lean on this order: row_of_posix_name takes the first match as the smallest LCID, and
// the check against row_number_limit looks at the last row alone. A new row therefore goes in at
// its LCID's place, not at the end.
static_assert(ascending(std::begin(rows), std::end(rows)), "rows must be sorted by LCID");
// Strictly less, because row_index gives the invariant row the index std::size(rows), one past the
// last table row, and that index must also fall inside a cache. With max_rows at 192 the table can
// hold at most 191 rows.
static_assert(std::size(rows) < nls_detail::max_rows, "the caches hold max_rows rows");

// Kept outside rows, so it is not enumerated, has no row number and cannot be matched by a POSIX
// name; find_locale is what hands it out. Its lcid field reads LOCALE_NEUTRAL even when the caller
// asked for LOCALE_INVARIANT. The empty first string is its icu_id, which makes icu_locale_of
// choose ICU's root locale.
constexpr locale_registry_entry invariant_row = {
    LOCALE_NEUTRAL, "", "iv", "IV", "Invariant Language", "Invariant Country", 1252, 437};

// Every call starts by finding its row, so the lookup is one load.
constexpr nls_detail::row_number_table make_row_numbers() {
    // The braces zero the whole table, so an LCID without a row keeps 0.
    nls_detail::row_number_table numbers{};
    // Storing the index plus one leaves 0 free to mean no row: 0x0401 at index 0 gets 1, and
    // 0x0402 gets 2. An LCID past the end of the table would stop compilation, because the result
    // initializes a constexpr variable.
    for (std::size_t i = 0; i < std::size(rows); ++i) numbers.of[rows[i].lcid] = static_cast<unsigned char>(i + 1);
    return numbers;
}
// The highest number equals std::size(rows) and must fit an unsigned char; a number that wrapped
// would lead to the wrong row. The max_rows check above is tighter at present, so this one matters
// if max_rows is raised.
static_assert(std::size(rows) < 255, "row numbers are bytes");
// The last row has the largest LCID, so testing it covers them all: 0x540A is below 0x5500. A row
// with a higher LCID needs a higher limit, which also makes the byte table larger.
static_assert(std::end(rows)[-1].lcid < nls_detail::row_number_limit, "every row has a number");

locale_registry_entry const* find_row(LCID lcid) noexcept {
    // Tested before the table is indexed, since an LCID is a caller's value and may be any number.
    if (lcid >= nls_detail::row_number_limit) return nullptr;
    unsigned const number = nls_detail::row_numbers.of[lcid];
    // Undoes the plus one: 0x0409 is the ninth row, so its number is 9 and the result is &rows[8].
    // An LCID below the limit that has no row gives null here and is left to find_locale.
    return number != 0 ? &rows[number - 1] : nullptr;
}

// The row named by a POSIX locale name such as "de_DE.UTF-8@euro":
// language_COUNTRY first, else the language alone; the smallest LCID wins.
locale_registry_entry const* row_of_posix_name(char const* name) noexcept {
    std::string language;
    std::string country;
    char const* p = name;
    // Lowercasing the language here and uppercasing the country below match the table's spelling,
    // so "DE_de" finds the same row as "de_DE". The casts to unsigned char are needed because the
    // cctype functions are undefined for negative values other than EOF, which a plain char can
    // hold.
    for (; std::isalpha(static_cast<unsigned char>(*p)); ++p)
        language += static_cast<char>(std::tolower(static_cast<unsigned char>(*p)));
    if (*p == '_' || *p == '-') {
        // Stops at the first character that is neither letter nor digit, which drops the codeset
        // and modifier: "de_AT.UTF-8@euro" leaves "de" and "AT", row 0x0C07.
        for (++p; std::isalnum(static_cast<unsigned char>(*p)); ++p)
            country += static_cast<char>(std::toupper(static_cast<unsigned char>(*p)));
    }
    // Reached for a name that does not begin with a letter. The names "C" and "POSIX" pass this
    // test as "c" and "posix", match no row in either loop and end in null too.
    if (language.empty()) return nullptr;
    // For "es_ES" this stops at 0x040A, the row with the traditional collation, and does not reach
    // 0x0C0A. A name without a country cannot match here, because every row has one.
    for (auto const& row : rows)
        if (language == row.iso639 && country == row.iso3166) return &row;
    // A bare language, or a country the table lacks for it, gets the language's first row: "zh"
    // gives 0x0404 and "en_DK" gives 0x0409.
    for (auto const& row : rows)
        if (language == row.iso639) return &row;
    return nullptr;
}

// Tries the variables in POSIX order of precedence. The first one that is set and not empty
// decides, even when its name has no row: LC_ALL=C with LANG=de_DE gives null, not the German row.
// Nothing is cached, so a change in the environment shows in the next call.
locale_registry_entry const* default_row() noexcept {
    for (char const* variable : {"LC_ALL", "LC_CTYPE", "LANG"}) {
        // The string belongs to the environment and a later setenv may replace it, so it is parsed
        // at once and the pointer is not kept.
        char const* value = std::getenv(variable);
        if (value != nullptr && *value != '\0') return row_of_posix_name(value);
    }
    return nullptr;
}

}  // namespace

// Spans the table rows alone; the invariant row is not in the range.
locale_registry_range locale_registry() noexcept { return {std::begin(rows), std::end(rows)}; }

locale_registry_entry const* find_locale(LCID lcid) noexcept {
    // The table is asked first, so a row added under one of the special LCIDs below would hide
    // that case.
    if (locale_registry_entry const* row = find_row(lcid)) return row;
    if (lcid == LOCALE_NEUTRAL || lcid == LOCALE_INVARIANT) return &invariant_row;
    // User and system default are not told apart. The caller gets an ordinary table row, whose
    // lcid is the real one and not the default LCID passed in, or null when the environment names
    // no known locale.
    if (lcid == LOCALE_USER_DEFAULT || lcid == LOCALE_SYSTEM_DEFAULT) return default_row();
    return nullptr;
}

// Either accepted flag lists the same rows, in ascending LCID order; the two flags combined are
// refused. A callback that returns FALSE ends the walk early, and the call still returns TRUE.
BOOL EnumSystemLocalesA(LOCALE_ENUMPROCA proc, DWORD flags) {
    if (proc == nullptr) return nls_detail::fail(ERROR_INVALID_PARAMETER);
    if (flags != LCID_INSTALLED && flags != LCID_SUPPORTED) return nls_detail::fail(ERROR_INVALID_FLAGS);
    for (auto const& row : rows) {
        // Room for eight hexadecimal digits and the NUL: 0x0409 becomes "00000409". The buffer
        // lasts for one round of the loop, so a callback that wants to keep the text must copy it.
        char text[9];
        std::snprintf(text, sizeof text, "%08X", static_cast<unsigned>(row.lcid));
        if (proc(text) == FALSE) break;
    }
    return TRUE;
}

namespace nls_detail {

// The extern declaration in the header gives this constant external linkage, which constexpr alone
// would not; made_collator, inlined in other source files, needs that to link. It is initialized
// at compile time, so lookups made from static constructors elsewhere already see it filled.
constexpr row_number_table row_numbers = make_row_numbers();

// The result must stay equal to the row number minus one, because made_collator reaches the
// collator slots by number: de_DE has number 7 and index 6. The argument has to be the registry's
// own row, since a copy has another address.
std::size_t row_index(locale_registry_entry const& row) noexcept {
    // Tested by address before the subtraction, which is defined only for pointers into the same
    // array.
    if (&row == &invariant_row) return std::size(rows);
    return static_cast<std::size_t>(&row - std::begin(rows));
}

icu::Locale icu_locale_of(locale_registry_entry const& row) {
    if (row.icu_id[0] == '\0') return icu::Locale::getRoot();
    // The id may carry ICU keywords: "es_ES@collation=traditional" is what sets row 0x040A apart
    // from 0x0C0A, which has the same language and country.
    return icu::Locale::createFromName(row.icu_id);
}

}  // namespace nls_detail

}  // namespace quelm::win32
