#pragma once

#include <cstddef>
#include <vector>

namespace vindrel::transport {

// A queue that grows when full and never moves what it holds while it does not have to:
// taken from the front, added at the back, each in constant time.
template <class T>
class ring {
public:
    bool empty() const { return count == 0; }
    std::size_t size() const { return count; }
    T& front() { return items[head]; }
    T& back() { return items[(head + count - 1) & (items.size() - 1)]; }
    // The item `index` places behind the front.
    T& at(std::size_t index) { return items[(head + index) & (items.size() - 1)]; }

    T& push_back()
    {
        if (count == items.size()) {
            grow();
        }
        ++count;
        return back();
    }
    void pop_front()
    {
        head = (head + 1) & (items.size() - 1);
        --count;
    }

private:
    void grow()
    {
        std::vector<T> larger(items.empty() ? 64 : 2 * items.size());
        for (std::size_t i = 0; i < count; ++i) {
            larger[i] = std::move(at(i));
        }
        items = std::move(larger);
        head = 0;
    }

    // Its size is a power of two, so that an index wraps with a mask.
    std::vector<T> items;
    std::size_t head = 0;
    std::size_t count = 0;
};

} // namespace vindrel::transport
