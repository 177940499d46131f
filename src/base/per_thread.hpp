#pragma once
// An object of which each thread has its own, made on the thread's first use.

namespace snakko {

// `Tag` keeps apart uses that hold the same type.
template <class Tag, class T>
T& per_thread() noexcept {
#if defined(_WIN32)
    // mingw-w64's emulated thread storage is freed before the destructors of
    // thread_local objects run, so such an object would free memory that is
    // already free when its thread ends. An object that is never destroyed
    // has nothing to free; it is left behind when its thread ends. The
    // program's runtime threads end with the process, so that costs nothing;
    // a test that starts and stops runtimes leaves one object per thread and
    // use, which is small and bounded by the test.
    thread_local T* object = new T();
    return *object;
#else
    thread_local T object;
    return object;
#endif
}

}  // namespace snakko
