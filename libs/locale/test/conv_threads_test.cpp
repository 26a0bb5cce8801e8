#include <iconv.h>

#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <quelm/locale/conv.hpp>
#include <quelm/locale/util/codecvt.hpp>

namespace {

namespace conv = quelm::locale::conv;
namespace util = quelm::locale::util;
using conv::detail::conv_backend;

// The free functions and the Windows family share nothing but the
// platform's probed tables; one facet serves every thread, its converter
// cloned per call.
TEST(ConvThreads, ConvertersAndFacetsServeManyThreads) {
    // glibc loads and unloads its conversion modules under the dynamic
    // loader's own lock, which the thread sanitizer cannot see; keeping one
    // descriptor of each open pins the modules for the test.
    std::vector<iconv_t> pinned;
    for (char const* name :
         {"WINDOWS-31J", "WINDOWS-936", "CP950", "CP949", "EUC-KR", "SHIFT_JIS", "BIG5", "GBK"}) {
        pinned.push_back(::iconv_open("UTF-32LE", name));
        pinned.push_back(::iconv_open(name, "UTF-32LE"));
        pinned.push_back(::iconv_open(name, "UTF-8"));
    }
    auto const loc = util::create_codecvt(std::locale::classic(),
                                          quelm::locale::create_iconv_converter("SHIFT_JIS"),
                                          quelm::locale::char_facet_t::wide);
    auto const& facet = std::use_facet<std::codecvt<wchar_t, char, std::mbstate_t>>(loc);
    std::string const sjis = "A\x93\xFA\x96\x7B";
    std::wstring const want = L"A\x65E5\x672C";
    std::vector<std::thread> threads;
    std::vector<int> wrong(6, 0);
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&, t] {
            // Different code pages first, so the lead tables are probed at once.
            char const* const charsets[] = {"Shift_JIS", "GBK", "Big5", "EUC-KR"};
            auto dec = conv::detail::make_utf_encoder<wchar_t>(charsets[t % 4], conv::skip,
                                                               conv_backend::winapi);
            std::string const probe = "\x81";
            dec->convert(probe.data(), probe.data() + 1);
            auto sj = conv::detail::make_utf_encoder<wchar_t>("Shift_JIS", conv::stop,
                                                              conv_backend::winapi);
            for (int i = 0; i < 200; ++i) {
                if (sj->convert(sjis.data(), sjis.data() + sjis.size()) != want) ++wrong[t];
                if (conv::to_utf<wchar_t>(sjis.data(), sjis.data() + sjis.size(), "Shift_JIS",
                                          conv::stop) != want)
                    ++wrong[t];
                std::mbstate_t state{};
                wchar_t out[8];
                char const* from_next;
                wchar_t* to_next;
                facet.in(state, sjis.data(), sjis.data() + sjis.size(), from_next, out, out + 8,
                         to_next);
                if (std::wstring(out, to_next) != want) ++wrong[t];
            }
        });
    for (auto& th : threads) th.join();
    for (int t = 0; t < 6; ++t) EXPECT_EQ(wrong[t], 0) << "thread " << t;
    for (iconv_t cd : pinned)
        if (cd != reinterpret_cast<iconv_t>(-1)) ::iconv_close(cd);
}

}  // namespace
