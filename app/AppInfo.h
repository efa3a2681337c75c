#pragma once
// The program's fixed names and the addresses handed to the browser and the mail program. The
// addresses and the publisher's name are chosen when the program is configured (CMake cache
// variables). Stateless; callable from any thread.

#include <QString>

// "Quorvane": the main window's caption, every message box's caption, the name in the about box.
QString ApplicationTitle();
// The version shown in the main window's footer.
QString ApplicationVersion();
// The single-instance lock's name.
QString InstanceLockName();

QString ProductPage();
QString SupportPage();
QString PublisherWeb();
QString SupportMail();
QString PublisherName();
// "mailto:" + the support address, with a subject naming the product.
QString SupportMailUrl();
