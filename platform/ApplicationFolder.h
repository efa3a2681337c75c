#pragma once
// Where the running program file lies: the program loads decoder.so from there and, by default,
// writes its thumbnails there. Both read /proc/self/exe; callable from any thread.

#include <string>

// The folder of the running program file without a trailing "/", read anew at each call.
// Throws EOSError when the link cannot be read.
std::string ExecutableFolder();

// ExecutableFolder() with a trailing "/", read once.
const std::string& ApplicationFolder();
