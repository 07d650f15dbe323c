// TDelegate: a list of handlers called in order, for the events of the
// archive controls that several parts of the program subscribe to (the
// calendar's date clicks, the time line's record changes).
//
// A handler is a method of an object (or a plain function); the same method
// of the same object subscribes once however often it is added, so a panel
// that re-wires itself after a skin or language change is not called twice.
#pragma once

#include <array>
#include <cstring>
#include <exception>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "common/K3Logger.h"

namespace k3 {

template <typename... Args>
class TDelegate {
public:
    template <typename C>
    void Add(C* object, void (C::*method)(Args...))
    {
        Key key = makeKey(object, method);
        if (find(key) != Items.end())
            return;
        Items.push_back({key, [object, method](Args... args) { (object->*method)(args...); }});
    }
    void Add(void (*function)(Args...))
    {
        Key key = makeKey(static_cast<const void*>(nullptr), function);
        if (find(key) != Items.end())
            return;
        Items.push_back({key, function});
    }

    template <typename C>
    void Remove(C* object, void (C::*method)(Args...))
    {
        auto it = find(makeKey(object, method));
        if (it != Items.end())
            Items.erase(it);
    }
    void Remove(void (*function)(Args...))
    {
        auto it = find(makeKey(static_cast<const void*>(nullptr), function));
        if (it != Items.end())
            Items.erase(it);
    }

    // Calls every handler in the order they were added. A handler that
    // throws is logged and the rest still run: these events come from mouse
    // clicks, and nothing may escape into the event loop.
    void Invoke(Args... args) const
    {
        // A handler may unsubscribe itself or others while we iterate.
        const auto snapshot = Items;
        for (const auto& item : snapshot) {
            try {
                item.handler(args...);
            } catch (const std::exception& e) {
                WriteLog(std::string("K3: TDelegate handler error : ") + e.what());
            } catch (...) {
                WriteLog("K3: TDelegate handler error");
            }
        }
    }

    std::size_t Count() const { return Items.size(); }
    bool Empty() const { return Items.empty(); }
    void Clear() { Items.clear(); }

private:
    // Object plus the bytes of the method pointer: two references are equal
    // when code and object are equal.
    struct Key {
        const void* object = nullptr;
        std::array<unsigned char, 2 * sizeof(void*)> code{};
        bool operator==(const Key&) const = default;
    };
    struct Item {
        Key key;
        std::function<void(Args...)> handler;
    };

    template <typename O, typename M>
    static Key makeKey(O* object, M method)
    {
        static_assert(sizeof(M) <= sizeof(Key::code), "method pointer larger than expected");
        Key key;
        key.object = object;
        std::memcpy(key.code.data(), &method, sizeof(M));
        return key;
    }

    typename std::vector<Item>::const_iterator find(const Key& key) const
    {
        for (auto it = Items.begin(); it != Items.end(); ++it)
            if (it->key == key)
                return it;
        return Items.end();
    }

    std::vector<Item> Items;
};

} // namespace k3
