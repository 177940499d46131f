#include "gateway/tls_memory.hpp"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#if defined(_WIN32)
#include <malloc.h>
#else
#include <malloc.h>
#endif

namespace snakko::gateway {
namespace {

// What OpenSSL asks for a record buffer: the largest record with its
// header, padding and alignment (SSL3_RT_MAX_PACKET_SIZE and the rest), a
// little over 16 kB; all of them get blocks of one size.
constexpr std::size_t RECORD_MIN = 16 * 1024;
constexpr std::size_t BLOCK = 18 * 1024;
constexpr int KEPT = 16;  // per thread

std::size_t usable(void* p) {
#if defined(_WIN32)
    return _msize(p);
#else
    return malloc_usable_size(p);
#endif
}

// A block of the record size, whoever allocated it: the allocator rounds
// BLOCK up by less than a page.
bool is_block(void* p) {
    const std::size_t n = usable(p);
    return n >= BLOCK && n < BLOCK + 4096;
}

struct Kept {
    void* blocks[KEPT];
    int count = 0;
    ~Kept() {
        while (count > 0)
            std::free(blocks[--count]);
    }
};

Kept& kept() {
    thread_local Kept k;
    return k;
}

void* allocate(std::size_t n, const char*, int) {
    if (n < RECORD_MIN || n > BLOCK)
        return std::malloc(n);
    Kept& k = kept();
    if (k.count > 0)
        return k.blocks[--k.count];
    return std::malloc(BLOCK);
}

void release(void* p, const char*, int) {
    if (!p)
        return;
    if (is_block(p)) {
        Kept& k = kept();
        if (k.count < KEPT) {
            k.blocks[k.count++] = p;
            return;
        }
    }
    std::free(p);
}

void* reallocate(void* p, std::size_t n, const char* file, int line) {
    if (!p)
        return allocate(n, file, line);
    if (!is_block(p))
        return std::realloc(p, n);
    if (n >= RECORD_MIN && n <= BLOCK)
        return p;
    void* q = std::malloc(n);
    if (!q)
        return nullptr;
    std::memcpy(q, p, std::min(n, usable(p)));
    release(p, file, line);
    return q;
}

}  // namespace

bool keep_tls_buffers_per_thread() { return CRYPTO_set_mem_functions(allocate, reallocate, release) == 1; }

}  // namespace snakko::gateway
