#pragma once
// The base of every exception the program raises itself; carries the message shown to the user.

#include <stdexcept>
#include <string>

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// An operating-system or loader failure: the system's own text and, where there is one, its code.
class EOSError : public Exception {
public:
    EOSError(const std::string& message, int code = 0) : Exception(message), ErrorCode(code) {}
    int ErrorCode;
};
