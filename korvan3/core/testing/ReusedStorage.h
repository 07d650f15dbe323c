// A camera class whose objects always live in one storage: the next one built
// takes the address of the last one freed, as an allocator may do at any
// time. Tests use it to show that nothing meant for a freed camera reaches
// the one built in its place. One object at a time.
#pragma once

#include <cstddef>
#include <new>

namespace k3::testing {

template <class Cam>
class ReusedStorage final : public Cam {
public:
    using Cam::Cam;
    ~ReusedStorage() override { this->destroyCamera(); }
    static void* operator new(std::size_t size) {
        if (size > sizeof(storage)) throw std::bad_alloc();
        return storage;
    }
    static void operator delete(void*) {}

private:
    alignas(Cam) static inline unsigned char storage[sizeof(Cam)];
};

} // namespace k3::testing
