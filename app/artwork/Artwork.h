#pragma once
// The program's pictures and its "human" style sheet, compiled into the program as resources
// under ":/artwork/" (see README.md for the names and sizes).
// Threading: InitArtwork is safe to call from any thread and any number of times; the loaders
// return independent copies.

#include <QImage>
#include <QString>

// Registers the resources; a program that reads ":/artwork/..." paths itself calls it once first.
void InitArtwork();

// The picture ":/artwork/<name>.png"; a null image when there is none of that name.
QImage ArtworkImage(const QString& name);

// The flat look of push buttons, radio buttons, check boxes and the menu bar (":/artwork/human.qss").
QString ArtworkStyleSheet();
