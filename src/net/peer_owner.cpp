// Who holds the other end of a loopback connection. The system's table of TCP
// connections lists the socket the listening program accepted: its local end
// is our peer and its remote end is our own address. Linux gives that entry's
// owner uid; Windows gives the owning process, whose user SID is compared with
// ours. Wine keeps sockets in its server process and often cannot name the
// process that uses one, so there the host's own table decides.

#include "net/task.hpp"

#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace snakko::net::detail {
namespace {

// v4-mapped IPv6 (a dual-stack socket) is the IPv4 address it carries.
asio::ip::address plain(const asio::ip::address& a) {
    if (a.is_v6() && a.to_v6().is_v4_mapped())
        return asio::ip::make_address_v4(asio::ip::v4_mapped, a.to_v6());
    return a;
}

// The owner uid of the entry whose local end is `local` and remote end is
// `remote` in the Linux connection tables `files`; nothing when it is not
// listed. One entry: "sl local rem st tx:rx tr:when retrnsmt uid ..." with
// each address as HEX:PORT, the address words printed as 32-bit numbers of
// this machine's byte order.
std::optional<long long> table_owner(const tcp::endpoint& local, const tcp::endpoint& remote,
                                     const std::vector<std::filesystem::path>& files) {
    const asio::ip::address local_wanted = plain(local.address());
    const asio::ip::address remote_wanted = plain(remote.address());
    auto parse = [](const std::string& text, asio::ip::address& address, unsigned& port) {
        const std::size_t colon = text.find(':');
        if (colon == std::string::npos || (colon != 8 && colon != 32))
            return false;
        std::array<unsigned char, 16> bytes{};
        try {
            for (std::size_t word = 0; word < colon / 8; ++word) {
                const auto value = static_cast<std::uint32_t>(std::stoul(text.substr(word * 8, 8), nullptr, 16));
                std::memcpy(bytes.data() + word * 4, &value, 4);
            }
            port = static_cast<unsigned>(std::stoul(text.substr(colon + 1), nullptr, 16));
        } catch (const std::exception&) {
            return false;
        }
        if (colon == 8)
            address = asio::ip::address_v4(asio::ip::address_v4::bytes_type{bytes[0], bytes[1], bytes[2], bytes[3]});
        else
            address = asio::ip::address_v6(bytes);
        address = plain(address);
        return true;
    };
    for (const std::filesystem::path& file : files) {
        std::ifstream table(file);
        std::string line;
        std::getline(table, line);  // the heading
        while (std::getline(table, line)) {
            std::istringstream fields(line);
            std::string slot, local_text, remote_text, state, queues, timer, retransmits;
            long long uid = -1;
            if (!(fields >> slot >> local_text >> remote_text >> state >> queues >> timer >> retransmits >> uid))
                continue;
            asio::ip::address local_address, remote_address;
            unsigned local_port = 0, remote_port = 0;
            if (!parse(local_text, local_address, local_port) || !parse(remote_text, remote_address, remote_port))
                continue;
            if (local_address == local_wanted && local_port == local.port() && remote_address == remote_wanted &&
                remote_port == remote.port())
                return uid;
        }
    }
    return std::nullopt;
}

#ifdef _WIN32

// Under Wine, the host's connection tables as Windows paths; nothing on
// Windows itself.
std::vector<std::filesystem::path> wine_host_tables() {
    using DosFileName = WCHAR*(CDECL*)(const char*);
    const HMODULE kernel = ::GetModuleHandleW(L"kernel32.dll");
    const FARPROC found = kernel != nullptr ? ::GetProcAddress(kernel, "wine_get_dos_file_name") : nullptr;
    std::vector<std::filesystem::path> files;
    if (found == nullptr)
        return files;
    const auto dos_file_name = reinterpret_cast<DosFileName>(reinterpret_cast<void (*)()>(found));
    for (const char* unix_name : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        if (WCHAR* name = dos_file_name(unix_name)) {
            files.emplace_back(name);
            ::HeapFree(::GetProcessHeap(), 0, name);
        }
    }
    return files;
}

// Closes a handle on every path.
struct Handle {
    HANDLE h = nullptr;
    Handle() = default;
    explicit Handle(HANDLE value) : h(value) {}
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    ~Handle() {
        if (h != nullptr && h != INVALID_HANDLE_VALUE)
            ::CloseHandle(h);
    }
};

// The table of one address family with owner PIDs; empty when it cannot be read.
std::vector<unsigned char> tcp_table(ULONG family) {
    std::vector<unsigned char> buffer;
    DWORD size = 0;
    // The table can grow between asking for its size and reading it.
    for (int attempt = 0; attempt < 4; ++attempt) {
        const DWORD rc = ::GetExtendedTcpTable(buffer.empty() ? nullptr : buffer.data(), &size, FALSE, family,
                                               TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
        if (rc == NO_ERROR && !buffer.empty())
            return buffer;
        if (rc != ERROR_INSUFFICIENT_BUFFER && rc != NO_ERROR)
            return {};
        buffer.resize(size + 1024);
        size = static_cast<DWORD>(buffer.size());
    }
    return {};
}

// The ports in the table are in network byte order in the low 16 bits.
std::uint16_t table_port(DWORD value) { return ntohs(static_cast<u_short>(value & 0xffff)); }

std::optional<DWORD> owning_process(const tcp::endpoint& ours, const tcp::endpoint& peer) {
    const asio::ip::address our_address = plain(ours.address());
    const asio::ip::address peer_address = plain(peer.address());
    if (our_address.is_v4() && peer_address.is_v4()) {
        const auto table_bytes = tcp_table(AF_INET);
        if (table_bytes.empty())
            return std::nullopt;
        DWORD our_raw = 0;
        DWORD peer_raw = 0;
        const auto our_bytes = our_address.to_v4().to_bytes();
        const auto peer_bytes = peer_address.to_v4().to_bytes();
        std::memcpy(&our_raw, our_bytes.data(), sizeof our_raw);
        std::memcpy(&peer_raw, peer_bytes.data(), sizeof peer_raw);
        const auto* table = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table_bytes.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCPROW_OWNER_PID& row = table->table[i];
            if (row.dwLocalAddr == peer_raw && table_port(row.dwLocalPort) == peer.port() &&
                row.dwRemoteAddr == our_raw && table_port(row.dwRemotePort) == ours.port())
                return row.dwOwningPid;
        }
        return std::nullopt;
    }
    if (our_address.is_v6() && peer_address.is_v6()) {
        const auto table_bytes = tcp_table(AF_INET6);
        if (table_bytes.empty())
            return std::nullopt;
        const auto our_bytes = our_address.to_v6().to_bytes();
        const auto peer_bytes = peer_address.to_v6().to_bytes();
        const auto* table = reinterpret_cast<const MIB_TCP6TABLE_OWNER_PID*>(table_bytes.data());
        for (DWORD i = 0; i < table->dwNumEntries; ++i) {
            const MIB_TCP6ROW_OWNER_PID& row = table->table[i];
            if (std::memcmp(row.ucLocalAddr, peer_bytes.data(), peer_bytes.size()) == 0 &&
                table_port(row.dwLocalPort) == peer.port() &&
                std::memcmp(row.ucRemoteAddr, our_bytes.data(), our_bytes.size()) == 0 &&
                table_port(row.dwRemotePort) == ours.port())
                return row.dwOwningPid;
        }
    }
    return std::nullopt;
}

// The TOKEN_USER of a process token; empty when it cannot be read.
std::vector<unsigned char> token_user(HANDLE token) {
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    if (size == 0)
        return {};
    std::vector<unsigned char> buffer(size);
    if (!::GetTokenInformation(token, TokenUser, buffer.data(), size, &size))
        return {};
    return buffer;
}

std::vector<unsigned char> process_user(HANDLE process) {
    HANDLE raw = nullptr;
    if (!::OpenProcessToken(process, TOKEN_QUERY, &raw))
        return {};
    const Handle token(raw);
    return token_user(token.h);
}

#endif

}  // namespace

PeerOwner local_peer_owner(const tcp::endpoint& ours, const tcp::endpoint& peer) {
#ifdef _WIN32
    const std::optional<DWORD> pid = owning_process(ours, peer);
    if (!pid || *pid == 0) {
        // Process 0 owns connections that are closing. Under Wine it stands
        // for a socket no process holds at the moment; the host's table names
        // its user, and our own end's entry names ours.
        const std::vector<std::filesystem::path> host = wine_host_tables();
        const std::optional<long long> theirs = table_owner(peer, ours, host);
        const std::optional<long long> own = table_owner(ours, peer, host);
        if (!theirs || !own)
            return PeerOwner::unknown;
        return *theirs == *own ? PeerOwner::same_user : PeerOwner::other_user;
    }
    // Another user's process is normally closed to us; that is not ours either.
    const Handle process(::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, *pid));
    if (process.h == nullptr)
        return PeerOwner::unknown;
    const std::vector<unsigned char> theirs = process_user(process.h);
    const std::vector<unsigned char> own = process_user(::GetCurrentProcess());
    if (theirs.empty() || own.empty())
        return PeerOwner::unknown;
    const auto* their_user = reinterpret_cast<const TOKEN_USER*>(theirs.data());
    const auto* our_user = reinterpret_cast<const TOKEN_USER*>(own.data());
    return ::EqualSid(their_user->User.Sid, our_user->User.Sid) ? PeerOwner::same_user : PeerOwner::other_user;
#else
    const std::optional<long long> theirs = table_owner(peer, ours, {"/proc/net/tcp", "/proc/net/tcp6"});
    if (!theirs)
        return PeerOwner::unknown;
    return *theirs == static_cast<long long>(::geteuid()) ? PeerOwner::same_user : PeerOwner::other_user;
#endif
}

}  // namespace snakko::net::detail
