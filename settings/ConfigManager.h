#pragma once
// The thumbnail size for the whole run: width, height and the aspect lock. Nothing is saved.
// Ownership: a plain object; the main-window controller creates it and destroys it with itself.
// Threading: GUI thread only (a conversion job gets its own copy of the size).

#include <cstdint>

class TConfigManager {
public:
    TConfigManager() = default;

    int32_t Width = 400;
    int32_t Height = 225;
    bool Constrain = true;
};
