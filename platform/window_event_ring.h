#pragma once
// Inside the platform layer only: the ring the window messages wait in until the pump hands them
// out, oldest first, for both window back ends. One system event can give several messages (a key
// and its character), so they are queued; a full ring drops its oldest message rather than lose
// the newest. Only the window thread touches it.
#include "platform/window.h"

namespace kivo::platform {

template <int Size>
class WindowEventRing {
  public:
    void push(const WindowEvent& event) {
        if (count_ == Size) {
            head_ = (head_ + 1) % Size;
            --count_;
        }
        events_[(head_ + count_) % Size] = event;
        ++count_;
    }

    bool pop(WindowEvent* event) {
        if (count_ == 0) return false;
        *event = events_[head_];
        head_ = (head_ + 1) % Size;
        --count_;
        return true;
    }

    // Forgets the messages of a window that is going away; the others keep their order.
    void drop_messages_of(const Window* window) {
        WindowEvent kept[Size];
        int n = 0;
        WindowEvent event;
        while (pop(&event))
            if (event.window != window) kept[n++] = event;
        for (int i = 0; i < n; ++i) push(kept[i]);
    }

  private:
    WindowEvent events_[Size]{};
    int head_ = 0;
    int count_ = 0;
};

}  // namespace kivo::platform
