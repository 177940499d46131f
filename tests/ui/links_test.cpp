// Addresses in texts, what a click on one opens, and the browser started for it.

#include "ui/links.hpp"

#include "common/scratch.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace snakko::ui {
namespace {

using Found = std::vector<std::string>;

// The ranges are half-open byte offsets into the text, so end - begin is the length. Copying the
// pieces out lets a case compare plain strings, in the order they were found.
Found links_in(std::string_view text) {
    Found out;
    for (const chat::TextRange& r : find_links(text))
        out.emplace_back(text.substr(r.begin, r.end - r.begin));
    return out;
}

TEST(Links, AddressesAreFoundWithoutTheSentenceAroundThem) {
    const std::string at_limit = "https://x.dk/" + std::string(MAX_LINK_BYTES - 13, 'a');
    // One byte over the limit. Such an address is skipped whole, not cut to fit, and the search
    // goes on after it.
    const std::string too_long = at_limit + "a";
    struct Case {
        const char* what;
        std::string text;
        Found links;
    };
    // Trailing marks belong to the sentence, but a closing bracket stays if the address opened it:
    // "nyheder)." loses both characters, while "Kage_(mad)," loses only the comma.
    const Case cases[] = {
        {"https", "se https://dr.dk/nyheder i dag", {"https://dr.dk/nyheder"}},
        {"http", "http://x.dk", {"http://x.dk"}},
        {"scheme in capitals", "HTTPS://DR.DK og Http://x.dk", {"HTTPS://DR.DK", "Http://x.dk"}},
        {"www", "kig på www.dr.dk.", {"www.dr.dk"}},
        {"two in a line", "https://a.dk og www.b.dk", {"https://a.dk", "www.b.dk"}},
        {"a sentence in brackets", "(se https://dr.dk/nyheder).", {"https://dr.dk/nyheder"}},
        {"brackets the address opened", "https://da.wikipedia.org/wiki/Kage_(mad), ja",
         {"https://da.wikipedia.org/wiki/Kage_(mad)"}},
        {"square brackets", "[https://x.dk/a]", {"https://x.dk/a"}},
        {"sentence marks", "Se https://x.dk/?a=1&b=2! Og https://y.dk?, https://z.dk: https://w.dk;",
         {"https://x.dk/?a=1&b=2", "https://y.dk", "https://z.dk", "https://w.dk"}},
        {"an ellipsis", "https://x.dk/ny\u2026", {"https://x.dk/ny"}},
        {"Danish letters stay", "https://dr.dk/æbler/blåbær?q=rødgrød.", {"https://dr.dk/æbler/blåbær?q=rødgrød"}},
        {"a Danish host", "https://æblet.dk", {"https://æblet.dk"}},
        {"quotation marks end it", "»https://x.dk« \"https://y.dk\" <https://z.dk> “https://w.dk”",
         {"https://x.dk", "https://y.dk", "https://z.dk", "https://w.dk"}},
        {"spaces of any kind end it", "https://x.dk\u00a0og https://y.dk\u3000z\thttps://w.dk\n",
         {"https://x.dk", "https://y.dk", "https://w.dk"}},
        {"IRC formatting codes end it", "\x02https://x.dk\x02 \x1fwww.y.dk\x1f", {"https://x.dk", "www.y.dk"}},
        {"inside a word", "foohttps://x.dk xwww.dr.dk æwww.dr.dk 2www.dr.dk", {}},
        {"after an at sign, a dot or a slash", "bob@www.x.dk x.https://y.dk /www.z.dk", {}},
        {"no host", "https:// www. http://. https://- www..dk", {}},
        {"other schemes", "ftp://x.dk javascript:alert(1) file:///etc/passwd mailto:a@b.dk", {}},
        {"as long as allowed", at_limit, {at_limit}},
        {"overlong", too_long + " og https://kort.dk", {"https://kort.dk"}},
        {"nothing", "", {}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        EXPECT_EQ(links_in(k.text), k.links);
    }
}

TEST(Links, ClicksOpenOnlyHttpAndHttps) {
    struct Case {
        std::string link;
        std::optional<std::string> opened;
    };
    const Case cases[] = {
        {"https://dr.dk/æbler", "https://dr.dk/æbler"},
        {"http://x.dk", "http://x.dk"},
        {"HTTPS://DR.DK", "https://DR.DK"},
        {"www.dr.dk", "https://www.dr.dk"},
        {"WWW.dr.dk", "https://WWW.dr.dk"},
        {"ftp://x.dk", std::nullopt},
        {"javascript:alert(1)", std::nullopt},
        {"file:///etc/passwd", std::nullopt},
        {"https://", std::nullopt},
        {"https://x.dk/a b", std::nullopt},
        {"https://x.dk\n--flag", std::nullopt},
        {"", std::nullopt},
        {"https://x.dk/" + std::string(MAX_LINK_BYTES, 'a'), std::nullopt},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.link);
        EXPECT_EQ(link_address(k.link), k.opened);
    }
    // Whatever is found as a link opens as http or https.
    for (const std::string text : {"www.x.dk (http://y.dk) HTTP://Z.DK", "»https://æ.dk«"})
        for (const std::string& link : links_in(text)) {
            // This ties the two functions together: a link that is found but has no address would
            // be one that does nothing when clicked.
            const auto address = link_address(link);
            ASSERT_TRUE(address) << link;
            EXPECT_TRUE(address->starts_with("https://") || address->starts_with("http://")) << *address;
        }
}

// Whoever calls it, the system is never asked to open anything but what a
// click on a link opens.
TEST(Browser, RefusesEverythingButTheAddressesLinksOpen) {
    for (const std::string asked : {"ftp://x.dk", "HTTPS://x.dk", "https://x.dk/a b", "www.x.dk", "javascript:x",
                                    "https://", ""})
        EXPECT_FALSE(open_in_browser(asked)) << asked;
}

#if defined(_WIN32)

TEST(Browser, StartsXdgOpenWithTheAddressAsItsOneArgument) {
    GTEST_SKIP() << "Windows opens addresses with ShellExecuteW; there is no xdg-open to stand in for";
}

#else

// Binary mode keeps the bytes as written. A file that cannot be opened gives an empty string,
// which then fails the comparison in the test.
std::string read_file(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A stand-in xdg-open on PATH writes down the arguments it got; the address
// holds what a shell would act on, so a shell anywhere on the way shows.
TEST(Browser, StartsXdgOpenWithTheAddressAsItsOneArgument) {
    ::test::TempDir bin("snakko-browser");
    const std::filesystem::path record = bin.path / "record";
    {
        // The inner scope closes the stream before the script is run: the text must be flushed,
        // and Linux refuses to execute a file still open for writing.
        std::ofstream script(bin.path / "xdg-open");
        // The script writes the argument count and the first argument to a .tmp file, then renames
        // it. The record therefore appears complete, and the wait below cannot read half of it.
        script << "#!/bin/sh\n"
                  "{ echo \"$#\"; printf '%s\\n' \"$1\"; } > \"" << ::test::utf8(record) << ".tmp\"\n"
                  "mv \"" << ::test::utf8(record) << ".tmp\" \"" << ::test::utf8(record) << "\"\n";
    }
    std::filesystem::permissions(bin.path / "xdg-open", std::filesystem::perms::owner_all);
    const ::test::ScopedEnv path("PATH", ::test::utf8(bin.path) + ":/usr/bin:/bin");

    EXPECT_FALSE(open_in_browser("ftp://x.dk"));
    EXPECT_FALSE(std::filesystem::exists(record));

    // ${IFS} stands in for a space, which link_address would refuse. A shell would expand it and
    // run touch, leaving a file named pwned.
    const std::string address = "https://x.dk/æble?q=$(touch${IFS}pwned);echo|`id`&'\"";
    ASSERT_TRUE(link_address(address));
    ASSERT_TRUE(open_in_browser(address));
    // The script may finish after open_in_browser has returned, so the test polls for the record:
    // 200 rounds of 50 ms, about 10 seconds at most.
    for (int i = 0; i < 200 && !std::filesystem::exists(record); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The leading 1 is the argument count; the address must follow byte for byte, with nothing
    // expanded or split.
    EXPECT_EQ(read_file(record), "1\n" + address + "\n");
    EXPECT_FALSE(std::filesystem::exists(bin.path / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

#endif

}  // namespace
}  // namespace snakko::ui
