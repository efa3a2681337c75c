#pragma once
// TFileDescriptor: one open file descriptor, closed when its owner goes; -1 stands for none.
// Owns the descriptor; movable, not copyable. Safe on any thread, one at a time; several threads
// may share one (const) to open files relative to a folder it holds.

#include <cstddef>
#include <memory>

class TFileDescriptor {
public:
    TFileDescriptor() = default;
    // Takes fd, the result of a call such as open(); -1 holds nothing.
    explicit TFileDescriptor(int fd) : FFd(THandle{fd}) {}

    // The descriptor, or -1.
    int Get() const { return FFd.get().Fd; }
    explicit operator bool() const { return static_cast<bool>(FFd); }
    // Hands the descriptor over to whoever closes it from now on.
    int Release() { return FFd.release().Fd; }

private:
    // The number as the pointer std::unique_ptr holds: -1 is its null.
    struct THandle {
        int Fd;
        THandle() : Fd(-1) {}
        THandle(std::nullptr_t) : Fd(-1) {}
        explicit THandle(int fd) : Fd(fd < 0 ? -1 : fd) {}
        explicit operator bool() const { return Fd >= 0; }
        friend bool operator==(THandle, THandle) = default;
    };
    struct TClose {
        using pointer = THandle;
        void operator()(THandle handle) const;
    };
    std::unique_ptr<THandle, TClose> FFd;
};
