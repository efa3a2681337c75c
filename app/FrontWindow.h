#pragma once
// Bringing the program to the user's attention when another start hands it a video: the window, or
// the modal dialog that holds it, which would otherwise end up behind the window it blocks and leave
// every later hand-off refused without a visible reason. GUI thread only.

class QWidget;

// Shows `window` normal and on top, or the application's modal dialog when one is up.
void BringToFront(QWidget& window);
