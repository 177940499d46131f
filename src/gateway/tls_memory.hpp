#pragma once
// OpenSSL's record buffers, kept by the thread that gave them back. With
// buffers released while a connection idles (what keeps an idle connection
// small), every TLS record a connection sends or receives takes a buffer of
// about 17 kB from the allocator and gives it back: in a busy channel that
// is two large allocations per delivered line, each from a cold spot of the
// heap, and holes between the connections' long-lived objects. A few such
// buffers per thread, handed out again at once, make that nearly free.

namespace snakko::gateway {

// Must run before OpenSSL allocates anything in the process; false (and
// OpenSSL keeps its own allocation) when it is too late.
bool keep_tls_buffers_per_thread();

}  // namespace snakko::gateway
