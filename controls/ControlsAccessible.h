#pragma once
// What assistive technology learns of the custom controls: a picture button is a button that can
// be pressed, the timeline a slider whose value reads as its own text (a time, say), and the hint
// window a tool tip reading its text. The names are the widgets' accessible names.
// Stateless apart from the factory Qt keeps once it is installed; GUI thread only.

class QAccessibleInterface;
class QObject;
class QString;

// Installs the factory once; every custom control's constructor calls it.
void InstallControlsAccessible();
// The factory itself: an interface for the custom controls, nullptr for anything else.
QAccessibleInterface* ControlsAccessibleFactory(const QString& className, QObject* object);
