#pragma once
// Qt's event loop as TThread's main thread: the thread of QCoreApplication::instance(), woken by a
// queued call. A library of its own, so that programs without a Qt application (quorvane-thumbs) do
// not load Qt. Whoever makes a Q*Application calls InstallQtMainThread first; any thread, idempotent.

void InstallQtMainThread();
