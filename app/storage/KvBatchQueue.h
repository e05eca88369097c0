// KvBatchQueue: hands batches from one stage of a bulk path to the next
// (reading, coding, writing) across threads, holding at most a few at once
// so that memory stays bounded whatever the notebook's size.
//
// One side pushes and then closes; the other pops until the queue is empty
// and closed. Stop abandons the run: every push and pop returns false at
// once, so a stage that failed releases the others without waiting for
// them to drain.
#pragma once

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <utility>

template <class T>
class KvBatchQueue {
public:
    explicit KvBatchQueue(size_t capacity) : _capacity(capacity < 1 ? 1 : capacity) {}

    // Waits for room; false when the run was stopped (the item is dropped).
    bool Push(T item) {
        std::unique_lock<std::mutex> lock(_lock);
        _changed.wait(lock, [&] { return _stopped || _items.size() < _capacity; });
        if (_stopped) return false;
        _items.push_back(std::move(item));
        _changed.notify_all();
        return true;
    }

    // Waits for an item; false once the queue is closed and empty, or the
    // run was stopped. idle (when given) runs about every interval while it
    // waits: the thread that owns the waiter keeps it turning.
    bool Pop(T& item, const std::function<void()>& idle = {},
             std::chrono::milliseconds interval = std::chrono::milliseconds(30)) {
        std::unique_lock<std::mutex> lock(_lock);
        const auto ready = [&] { return _stopped || _closed || !_items.empty(); };
        while (!ready()) {
            if (idle) {
                if (!_changed.wait_for(lock, interval, ready)) {
                    lock.unlock();
                    idle();
                    lock.lock();
                }
            } else {
                _changed.wait(lock, ready);
            }
        }
        if (_stopped || _items.empty()) return false;
        item = std::move(_items.front());
        _items.pop_front();
        _changed.notify_all();
        return true;
    }

    // No more items will come.
    void Close() {
        std::lock_guard<std::mutex> lock(_lock);
        _closed = true;
        _changed.notify_all();
    }

    void Stop() {
        std::lock_guard<std::mutex> lock(_lock);
        _stopped = true;
        _items.clear();
        _changed.notify_all();
    }

private:
    const size_t _capacity;
    std::mutex _lock;
    std::condition_variable _changed;
    std::deque<T> _items;
    bool _closed = false;
    bool _stopped = false;
};
