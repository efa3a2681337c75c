#pragma once
// An encoder could not make the picture; the text is the library's cause.

#include "platform/Exception.h"

class EEncodeError : public Exception {
public:
    using Exception::Exception;
};
