#pragma once
// A certificate in the operating system's store of trusted roots for the
// length of a test, where one can be put there without asking anyone.

#include <optional>
#include <string>

namespace test {

// Why no root can be added here, or nothing when it can.
std::optional<std::string> system_roots_unavailable();

class ScopedSystemRoot {
public:
    // Adds the PEM certificate to this user's ROOT store.
    explicit ScopedSystemRoot(const std::string& pem);
    ~ScopedSystemRoot();  // and removes it again
    ScopedSystemRoot(const ScopedSystemRoot&) = delete;
    ScopedSystemRoot& operator=(const ScopedSystemRoot&) = delete;

    bool added() const { return added_ != nullptr; }

private:
    void* store_ = nullptr;  // the store and the added certificate's context
    void* added_ = nullptr;
};

}  // namespace test
