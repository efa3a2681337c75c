#include "platform/FileDescriptor.h"

#include <unistd.h>

void TFileDescriptor::TClose::operator()(THandle handle) const {
    // Its error is not this owner's to report: writers close their files themselves and check.
    close(handle.Fd);
}
