#pragma once
// A contact sheet: a title and labelled pictures laid out in rows, for snapshots that show
// several states or pictures on one page.
// Ownership: keeps copies of the pictures it is given. Threading: GUI thread (uses fonts).

#include <QColor>
#include <QImage>
#include <QString>

#include <vector>

class TSnapshotSheet {
public:
    explicit TSnapshotSheet(const QString& title, int maxWidth = 1100);

    // What a tile shows through the transparent parts of its picture: the page, a checkerboard,
    // or the dark slate the program's controls sit on.
    enum class Backdrop { Page, Checkered, Dark };

    // Tiles keep their picture's size, enlarged by zoom for small pictures (hard pixel edges).
    void Add(const QString& label, const QImage& picture, int zoom = 1, Backdrop backdrop = Backdrop::Page);
    // Starts a new row, with an optional heading above it.
    void Break(const QString& heading = {});

    QImage Render() const;

private:
    struct Tile {
        QString Label;
        QImage Picture;
        int Zoom = 1;
        Backdrop Under = Backdrop::Page;
        bool RowBreak = false;
        QString Heading;
    };
    QString FTitle;
    int FMaxWidth;
    std::vector<Tile> FTiles;
};
