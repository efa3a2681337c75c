#pragma once
// Numbers as text inside decoder.so. std::to_string would do, but its digit table is a GNU unique
// symbol, which the library would export past its hidden visibility. Stateless; any thread.

#include <cstdio>
#include <string>

inline std::string DecimalText(long long value) {
    char text[24];
    std::snprintf(text, sizeof text, "%lld", value);
    return text;
}
