#pragma once
// The program's fixed names. The publisher's name is chosen when the program is configured (a CMake
// cache variable). Stateless; callable from any thread.

#include <QString>

// "Quorvane": the main window's caption, every message box's caption, the name in the about box.
QString ApplicationTitle();
// The version shown in the main window's footer.
QString ApplicationVersion();
// The single-instance lock's name.
QString InstanceLockName();
QString PublisherName();
// The licence in a sentence, for the about box.
QString LicenceText();
