/*
 * Turns the arguments of the shared server into a SharedOptions and writes the help text, both
 * from one table of options. Each row pairs a setter, which checks a value and stores it in a
 * field, with a shower, which formats the default of that field for the help. Parsing starts from
 * the defaults, so an option left out keeps its default, and it stops at the first wrong argument.
 * Small factories build most setters and showers from a pointer to the member they serve; options
 * with rules of their own have lambdas or functions in the table.
 */
#include "gateway/options.hpp"

#include "db/store.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <thread>

namespace snakko::gateway {
namespace {

#if !defined(SNAKKO_SHARED_SERVER_HOST)
// The build may define another host name. It picks the certificate folder in
// default_shared_options() and has no effect on the listening address.
#define SNAKKO_SHARED_SERVER_HOST "chat.snakkonet.dk"
#endif

using Setter = std::function<Result<>(SharedOptions&, std::string_view)>;
using Shower = std::function<std::string(const SharedOptions&)>;

// One row of the table. The views must point at text that outlives the table, as string literals
// do. A setter's error leaves out the option's name, because parse_shared_options() puts it in
// front.
struct OptionEntry {
    std::string_view name;
    std::string_view value;  // what the value is, for the help text
    std::string_view help;   // Danish, as the help text shows it
    Setter set;
    Shower show;  // the default, as the help text shows it
};

Error bad_value(std::string_view value, std::string_view expected) {
    return Error{"\"" + std::string(value) + "\" is not " + std::string(expected)};
}

// Accepts plain digits only: from_chars takes no leading space or plus sign, and no minus for an
// unsigned type. An empty value or one too large for size_t comes back in ec, and "10x" fails
// because end stops at the x. Both bounds are allowed values.
Result<std::size_t> whole_number(std::string_view value, std::size_t low, std::size_t high) {
    std::size_t n = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), n);
    if (ec != std::errc{} || end != value.data() + value.size() || n < low || n > high)
        return bad_value(value, "a whole number from " + std::to_string(low) + " to " + std::to_string(high));
    return n;
}

// Takes exponents too, so "1e3" is 1000. The bounds are inclusive.
Result<double> decimal(std::string_view value, double low, double high) {
    // from_chars for double exists in GCC 12; the text must be all of it.
    double x = 0;
    const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), x);
    // from_chars also reads "inf" and "nan". A NaN compares false with both bounds and would pass
    // them, so isfinite() has to catch it.
    if (ec != std::errc{} || end != value.data() + value.size() || !std::isfinite(x) || x < low || x > high) {
        std::ostringstream range;
        range << "a number from " << low << " to " << high;
        return bad_value(value, range.str());
    }
    return x;
}

// Makes a setter for one size_t field; the member pointer is captured and applied to whichever
// SharedOptions the setter is given. With the default low of 1, zero is refused unless a row
// passes another bound. A refused value leaves the field as it was.
Setter count(std::size_t SharedOptions::*field, std::size_t low = 1,
             std::size_t high = std::numeric_limits<std::uint32_t>::max()) {
    return [field, low, high](SharedOptions& o, std::string_view v) -> Result<> {
        auto n = whole_number(v, low, high);
        if (!n)
            return n.error();
        o.*field = *n;
        return {};
    };
}

Shower show_count(std::size_t SharedOptions::*field) {
    return [field](const SharedOptions& o) { return std::to_string(o.*field); };
}

// From a millisecond to a day (86400 s). The lower bound keeps zero and negative times out of the
// deadlines the sessions compute from these fields.
Setter seconds(Seconds SharedOptions::*field) {
    return [field](SharedOptions& o, std::string_view v) -> Result<> {
        auto x = decimal(v, 0.001, 86400.0);
        if (!x)
            return x.error();
        o.*field = Seconds(*x);
        return {};
    };
}

// A stream drops trailing zeros where std::to_string would not: 2.0 is shown as "2", not
// "2.000000".
std::string show_decimal(double x) {
    std::ostringstream out;
    out << x;
    return out.str();
}

// The unit is for the reader of the help only: a value is typed as "90", and "90 s" would be
// refused by decimal().
Shower show_seconds(Seconds SharedOptions::*field) {
    return [field](const SharedOptions& o) { return show_decimal((o.*field).count()) + " s"; };
}

// u8string() holds char8_t, which does not convert to std::string, so the bytes are copied one by
// one and stay UTF-8.
std::string path_text(const std::filesystem::path& p) {
    const std::u8string s = p.u8string();
    return std::string(s.begin(), s.end());
}

Setter path(std::filesystem::path SharedOptions::*field) {
    return [field](SharedOptions& o, std::string_view v) -> Result<> {
        if (v.empty())
            return fail("is empty");
        // Going through u8string makes the path read the argument as UTF-8 whatever the platform's
        // narrow encoding is; path_text() is the way back.
        o.*field = std::filesystem::path(std::u8string(v.begin(), v.end()));
        return {};
    };
}

Shower show_path(std::filesystem::path SharedOptions::*field) {
    return [field](const SharedOptions& o) { return path_text(o.*field); };
}

// Splits at the last colon, since an IPv6 address has colons of its own. "[::1]:443" gives host
// "::1" and port "443". "::1:443" is refused because the host part "::1" has colons but no
// brackets. Nothing is stored until both parts have passed.
Result<> set_listen(SharedOptions& o, std::string_view v) {
    const auto colon = v.rfind(':');
    if (colon == std::string_view::npos)
        return fail("\"" + std::string(v) + "\" is not ADDRESS:PORT");
    std::string_view host = v.substr(0, colon);
    const std::string_view port = v.substr(colon + 1);
    // The number only proves the port valid; the text itself is stored. An empty port, as in
    // "localhost:", fails here.
    if (auto n = whole_number(port, 0, 65535); !n)
        return fail("\"" + std::string(v) + "\" has no port from 0 to 65535");
    if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
        host = host.substr(1, host.size() - 2);
    else if (host.find(':') != std::string_view::npos)
        return fail("\"" + std::string(v) + "\": write an IPv6 address in brackets, [::1]:443");
    // An empty host stands for every address, so "*:443" and ":443" mean the same.
    if (host == "*")
        host = {};
    o.listen_host = std::string(host);
    o.listen_port = std::string(port);
    return {};
}

// The reverse of set_listen(): an empty host becomes "*", and a host with a colon gets its
// brackets back, so the text shown can be given to --listen. The defaults give "*:443".
std::string show_listen(const SharedOptions& o) {
    const std::string host = o.listen_host.empty() ? "*"
                             : o.listen_host.find(':') != std::string::npos ? "[" + o.listen_host + "]"
                                                                            : o.listen_host;
    return host + ":" + o.listen_port;
}

// Built once, on the first call, and shared by parsing and help. The order of the rows is the
// order of the help text. Names must be unique: the lookup stops at the first match, so a second
// row with the same name would be listed but never set.
const std::vector<OptionEntry>& option_table() {
    static const std::vector<OptionEntry> table{
        {"--listen", "ADRESSE:PORT", "hvor serveren lytter; * er alle adresser", set_listen, show_listen},
        {"--cert", "FIL", "certifikatet og dets kæde (PEM)", path(&SharedOptions::cert),
         show_path(&SharedOptions::cert)},
        {"--key", "FIL", "den private nøgle (PEM)", path(&SharedOptions::key), show_path(&SharedOptions::key)},
        {"--data", "MAPPE", "mappen med databasen (konti og registrerede kanaler)", path(&SharedOptions::data),
         show_path(&SharedOptions::data)},
        {"--store", "ADRESSE",
         "en PostgreSQL-database, som flere servere deler (postgresql://BRUGER@VÆRT:PORT/DB)",
         [](SharedOptions& o, std::string_view v) -> Result<> {
             if (!db::is_postgres_url(v))
                 return fail("\"" + std::string(v) + "\" is not a postgresql:// address");
             o.store = std::string(v);
             return {};
         },
         [](const SharedOptions&) { return std::string("SQLite i --data"); }},
        {"--cluster", "ADRESSE",
         "Redis, som flere servere bag én adresse deler (redis://VÆRT:PORT)",
         [](SharedOptions& o, std::string_view v) -> Result<> {
             // The length test refuses the bare scheme, which names no server.
             if (!v.starts_with("redis://") || v.size() == std::string_view("redis://").size())
                 return fail("\"" + std::string(v) + "\" is not a redis://HOST:PORT address");
             o.cluster = std::string(v);
             return {};
         },
         [](const SharedOptions&) { return std::string("ingen: serveren kører alene"); }},
        {"--max-connections", "N", "flest forbindelser på én gang; derover svarer serveren 503",
         count(&SharedOptions::max_connections), show_count(&SharedOptions::max_connections)},
        {"--threads", "N", "arbejdstråde",
         [](SharedOptions& o, std::string_view v) -> Result<> {
             // count() serves size_t fields only and threads is an int. The limit of 1024 makes
             // the cast below lossless, and the default is capped at the same number.
             auto n = whole_number(v, 1, 1024);
             if (!n)
                 return n.error();
             o.threads = static_cast<int>(*n);
             return {};
         },
         [](const SharedOptions& o) { return std::to_string(o.threads); }},
        {"--per-address", "N", "forbindelser på én gang fra én adresse (IPv6: et /64-net)",
         count(&SharedOptions::per_address), show_count(&SharedOptions::per_address)},
        {"--connects-per-minute", "N", "nye forbindelser i minuttet fra én adresse",
         count(&SharedOptions::connects_per_minute), show_count(&SharedOptions::connects_per_minute)},
        {"--registers-per-hour", "N", "nye konti i timen fra én adresse", count(&SharedOptions::registers_per_hour),
         show_count(&SharedOptions::registers_per_hour)},
        {"--failed-logins-per-minute", "N", "forkerte login-forsøg i minuttet fra én adresse",
         count(&SharedOptions::failed_logins_per_minute), show_count(&SharedOptions::failed_logins_per_minute)},
        {"--trusted-proxy", "ADRESSE",
         "en proxy, hvis X-Forwarded-For-felt angiver klientens adresse (kan gentages)",
         [](SharedOptions& o, std::string_view v) -> Result<> {
             if (v.empty())
                 return fail("is empty");
             // Adds to the list where the other setters replace, so each repetition of the option
             // names one more proxy.
             o.trusted_proxies.emplace_back(v);
             return {};
         },
         [](const SharedOptions& o) { return o.trusted_proxies.empty() ? std::string("ingen") : o.trusted_proxies[0]; }},
        {"--flood-burst", "N", "linjer en klient må sende i træk", count(&SharedOptions::flood_burst),
         show_count(&SharedOptions::flood_burst)},
        {"--flood-rate", "N", "linjer i sekundet derefter; flere venter",
         [](SharedOptions& o, std::string_view v) -> Result<> {
             // The rate must stay above zero because TokenBucket::next_token() divides by it. At
             // the lowest rate, 0.01, an empty bucket waits 1 / 0.01 = 100 seconds for the next
             // line.
             auto x = decimal(v, 0.01, 100000.0);
             if (!x)
                 return x.error();
             o.flood_rate = *x;
             return {};
         },
         [](const SharedOptions& o) { return show_decimal(o.flood_rate); }},
        {"--flood-queue", "N", "ventende linjer, før klienten afbrydes for flooding",
         count(&SharedOptions::flood_queue), show_count(&SharedOptions::flood_queue)},
        {"--max-channels", "N", "kanaler på serveren i alt", count(&SharedOptions::max_channels),
         show_count(&SharedOptions::max_channels)},
        {"--channels-per-user", "N", "kanaler, én bruger må have oprettet", count(&SharedOptions::channels_per_user),
         show_count(&SharedOptions::channels_per_user)},
        {"--quiet-joins-above", "N",
         "medlemmer, over hvilke en ny deltager først vises for de andre, når den skriver",
         count(&SharedOptions::quiet_joins_above), show_count(&SharedOptions::quiet_joins_above)},
        {"--large-names", "N", "navne på medlemslisten i sådan en kanal", count(&SharedOptions::large_names, 1, 100000),
         show_count(&SharedOptions::large_names)},
        {"--handshake-timeout", "SEK", "til TLS og WebSocket-åbningen", seconds(&SharedOptions::handshake_timeout),
         show_seconds(&SharedOptions::handshake_timeout)},
        {"--registration-timeout", "SEK", "til NICK og USER", seconds(&SharedOptions::registration_timeout),
         show_seconds(&SharedOptions::registration_timeout)},
        {"--ping-interval", "SEK", "mellem WebSocket-ping", seconds(&SharedOptions::ping_interval),
         show_seconds(&SharedOptions::ping_interval)},
        {"--idle-timeout", "SEK", "uden noget fra klienten, før den afbrydes", seconds(&SharedOptions::idle_timeout),
         show_seconds(&SharedOptions::idle_timeout)},
        {"--write-timeout", "SEK", "for en klient, der ikke tager imod", seconds(&SharedOptions::write_timeout),
         show_seconds(&SharedOptions::write_timeout)},
        {"--summary-interval", "SEK", "mellem oversigtslinjerne i loggen", seconds(&SharedOptions::summary_interval),
         show_seconds(&SharedOptions::summary_interval)},
        {"--stop-timeout", "SEK", "til at lukke forbindelserne pænt ved SIGTERM", seconds(&SharedOptions::stop_timeout),
         show_seconds(&SharedOptions::stop_timeout)},
    };
    return table;
}

}  // namespace

SharedOptions default_shared_options() {
    SharedOptions o;
    const std::filesystem::path live = std::filesystem::path("/etc/letsencrypt/live") / SNAKKO_SHARED_SERVER_HOST;
    o.cert = live / "fullchain.pem";
    o.key = live / "privkey.pem";
    o.data = db::data_folder();
    // hardware_concurrency() returns 0 when the count is unknown; two threads are used then.
    const unsigned hardware = std::thread::hardware_concurrency();
    o.threads = hardware == 0 ? 2 : static_cast<int>(std::min(hardware, 1024u));
    return o;
}

// Goes through the arguments in pairs of name and value. When an option is repeated, the last
// value wins, except for --trusted-proxy, which collects them.
Result<SharedOptions> parse_shared_options(const std::vector<std::string_view>& args) {
    SharedOptions o = default_shared_options();
    const auto& table = option_table();
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string_view arg = args[i];
        // The whole argument must equal the name, so the form --name=value is reported as unknown.
        const auto entry = std::find_if(table.begin(), table.end(), [&](const OptionEntry& e) { return e.name == arg; });
        if (entry == table.end())
            return fail("unknown option \"" + std::string(arg) + "\" (snakkonet --help lists them)");
        if (i + 1 == args.size())
            return fail(std::string(arg) + " needs a value: " + std::string(arg) + " " + std::string(entry->value));
        // The increment consumes the value, so the loop's own step lands on the next name. The
        // value is taken even if it begins with dashes.
        if (auto set = entry->set(o, args[++i]); !set)
            return fail(std::string(arg) + ": " + set.error().text);
    }
    // Checked after the loop because the two options may come in either order and either may be
    // left at its default: --ping-interval 120 alone fails against the default idle time of 90. A
    // quiet client is heard through its answers to pings, so with an idle time no longer than the
    // interval it would be ended before the first ping could help.
    if (o.idle_timeout <= o.ping_interval)
        return fail("--idle-timeout must be longer than --ping-interval");
    return o;
}

// Shows the defaults of the machine it runs on, thread count and data folder included, not the
// values of a running server.
std::string usage_text() {
    const SharedOptions defaults = default_shared_options();
    std::string text =
        "Snakkonet: dansk chat over IRC.\n"
        "\n"
        "Brug:\n"
        "  snakkonet [--local]            vinduet (med --local på den lokale server)\n"
        "  snakkonet --server             den lokale server på 127.0.0.1:17433\n"
        "  snakkonet --server-auto        den lokale server, som slutter af sig selv,\n"
        "                                 når ingen har været forbundet et stykke tid\n"
        "  snakkonet --shared-server [TILVALG]\n"
        "                                 den fælles server over sikker WebSocket på /chat\n"
        "  snakkonet --help               denne tekst\n"
        "  snakkonet --version            programmets navn og version\n"
        "\n"
        "Tilvalg til --shared-server (standard i parentes):\n";
    for (const OptionEntry& e : option_table()) {
        std::string head = "  " + std::string(e.name) + " " + std::string(e.value);
        // The help column starts at 32. "  --cert FIL" is 12 long and gets 20 spaces; a head of 32
        // or more keeps its own line, and the help starts below it in the same column. size()
        // counts bytes, so the columns line up as long as names and value words are ASCII.
        if (head.size() < 32)
            head.resize(32, ' ');
        else
            head += "\n" + std::string(32, ' ');
        text += head + std::string(e.help) + " (" + e.show(defaults) + ")\n";
    }
    text +=
        "\n"
        "SIGHUP indlæser certifikat og nøgle igen uden at afbryde nogen; SIGTERM lukker\n"
        "alle forbindelser med en besked og gemmer alt.\n";
    return text;
}

}  // namespace snakko::gateway
