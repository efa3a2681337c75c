// Draws every picture of the program into PNG files and writes the resource list that compiles
// them, with the style sheet, into the program. Run by the build:
//   quorvane-artwork-gen OUTPUT_FOLDER STYLE_SHEET NAME...
// The names are the pictures the build expects; a name this program does not draw, or a picture
// it draws that the build does not expect, is an error, so the two lists cannot drift apart.

#include <QFile>
#include <QFont>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>
#include <QSet>
#include <QTextStream>

#include <cmath>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

// One palette for everything: dark slate with a single warm accent.
const QColor Ink(0x0e, 0x12, 0x18);
const QColor Slate900(0x15, 0x1a, 0x21);
const QColor Slate800(0x1d, 0x24, 0x2d);
const QColor Slate700(0x28, 0x31, 0x3c);
const QColor Slate600(0x37, 0x42, 0x4f);
const QColor Slate500(0x4a, 0x56, 0x64);
const QColor Slate400(0x70, 0x7c, 0x8a);
const QColor Slate200(0xc5, 0xcd, 0xd6);
const QColor Snow(0xf3, 0xf5, 0xf7);
const QColor Accent(0xff, 0x8a, 0x3d);
const QColor AccentDark(0xe0, 0x67, 0x1c);
const QColor AccentLight(0xff, 0xb2, 0x7d);

QColor WithAlpha(QColor colour, int alpha) {
    colour.setAlpha(alpha);
    return colour;
}

QImage Canvas(int width, int height) {
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

struct Painter : QPainter {
    explicit Painter(QImage& image) : QPainter(&image) {
        setRenderHint(QPainter::Antialiasing);
        setRenderHint(QPainter::TextAntialiasing);
        setRenderHint(QPainter::SmoothPixmapTransform);
    }
};

QFont Font(qreal pixels, int weight = QFont::Normal, bool italic = false) {
    QFont font(QStringLiteral("DejaVu Sans"));
    font.setPixelSize(static_cast<int>(pixels));
    font.setWeight(static_cast<QFont::Weight>(weight));
    font.setItalic(italic);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QLinearGradient Vertical(qreal top, qreal bottom, QColor from, QColor to) {
    QLinearGradient gradient(0, top, 0, bottom);
    gradient.setColorAt(0, from);
    gradient.setColorAt(1, to);
    return gradient;
}

// A soft shadow built from a few widening, fading outlines of a rounded rectangle.
void Shadow(QPainter& p, const QRectF& rect, qreal radius, int depth) {
    p.save();
    p.setPen(Qt::NoPen);
    for (int i = depth; i >= 1; --i) {
        p.setBrush(WithAlpha(Qt::black, 10 + 4 * (depth - i)));
        p.drawRoundedRect(rect.adjusted(-i, -i + 2, i, i + 2), radius + i, radius + i);
    }
    p.restore();
}

// The mark: a rounded accent tile with a play triangle and a strip of three small frames.
void Mark(QPainter& p, const QRectF& r) {
    const qreal s = r.width();
    const qreal radius = s * 0.22;
    QLinearGradient tile(r.topLeft(), r.bottomRight());
    tile.setColorAt(0, AccentLight);
    tile.setColorAt(0.45, Accent);
    tile.setColorAt(1, AccentDark);
    p.setPen(Qt::NoPen);
    p.setBrush(tile);
    p.drawRoundedRect(r, radius, radius);
    // A faint highlight across the top half.
    QPainterPath top;
    top.addRoundedRect(r, radius, radius);
    QPainterPath half;
    half.addRect(QRectF(r.left(), r.top(), s, s * 0.5));
    p.setBrush(WithAlpha(Qt::white, 28));
    p.drawPath(top.intersected(half));

    QPainterPath play;
    const QPointF c(r.left() + s * 0.47, r.top() + s * 0.40);
    const qreal h = s * 0.36;
    play.moveTo(c.x() - h * 0.42, c.y() - h * 0.5);
    play.lineTo(c.x() + h * 0.58, c.y());
    play.lineTo(c.x() - h * 0.42, c.y() + h * 0.5);
    play.closeSubpath();
    p.setBrush(Snow);
    p.drawPath(play);

    if (s < 24)
        return;
    const qreal fw = s * 0.2, fh = s * 0.13, gap = s * 0.05;
    const qreal x0 = r.left() + (s - 3 * fw - 2 * gap) / 2, y0 = r.top() + s * 0.70;
    for (int i = 0; i < 3; ++i) {
        p.setBrush(WithAlpha(Snow, i == 1 ? 235 : 150));
        p.drawRoundedRect(QRectF(x0 + i * (fw + gap), y0, fw, fh), s * 0.025, s * 0.025);
    }
}

QImage Icon(int size) {
    QImage image = Canvas(size, size);
    Painter p(image);
    const qreal margin = size >= 48 ? size * 0.06 : 0.5;
    const QRectF r(margin, margin, size - 2 * margin, size - 2 * margin);
    if (size >= 48)
        Shadow(p, r.adjusted(2, 2, -2, -2), r.width() * 0.2, static_cast<int>(size / 48.0 * 2));
    Mark(p, r);
    return image;
}

// A wider window repeats column 100, which must stay plain.
QImage Header() {
    QImage image = Canvas(792, 92);
    Painter p(image);
    p.fillRect(image.rect(), Vertical(0, 92, Slate700, Slate900));
    // Light bands falling from the right, like a projector's beam.
    p.setPen(Qt::NoPen);
    for (int i = 0; i < 5; ++i) {
        QPainterPath band;
        const qreal x = 520 + i * 58;
        band.moveTo(x, 0);
        band.lineTo(x + 34, 0);
        band.lineTo(x - 26, 92);
        band.lineTo(x - 60, 92);
        band.closeSubpath();
        p.setBrush(WithAlpha(Snow, 6 + 2 * i));
        p.drawPath(band);
    }
    // Perforations of a film strip along the top and bottom edges, on the right.
    for (int x = 604; x < 792; x += 16) {
        p.setBrush(WithAlpha(Ink, 120));
        p.drawRoundedRect(QRectF(x, 6, 8, 6), 1.5, 1.5);
        p.drawRoundedRect(QRectF(x, 78, 8, 6), 1.5, 1.5);
    }
    p.fillRect(QRect(0, 89, 792, 2), AccentDark);
    p.fillRect(QRect(0, 91, 792, 1), Ink);
    return image;
}

QImage Title() {
    QImage image = Canvas(600, 92);
    Painter p(image);
    Mark(p, QRectF(22, 18, 56, 56));
    p.setFont(Font(36, QFont::Bold));
    p.setPen(Snow);
    p.drawText(QPointF(94, 52), QStringLiteral("Quorvane"));
    const qreal titleWidth =
        QFontMetricsF(Font(36, QFont::Bold)).horizontalAdvance(QStringLiteral("Quorvane"));
    p.setBrush(Accent);
    p.setPen(Qt::NoPen);
    p.drawEllipse(QPointF(94 + titleWidth + 7, 47), 3.5, 3.5);
    p.setFont(Font(13));
    p.setPen(Slate200);
    p.drawText(QPointF(96, 73), QStringLiteral("Thumbnails from video, frame by frame"));
    return image;
}

QImage Footer() {
    QImage image = Canvas(792, 28);
    Painter p(image);
    p.fillRect(image.rect(), Vertical(0, 28, Slate800, Slate900));
    p.fillRect(QRect(0, 0, 792, 1), AccentDark);
    p.fillRect(QRect(0, 1, 792, 1), WithAlpha(Snow, 18));
    return image;
}

// Drawn at (-21, 104) on the main window: a card that frames the video area (at 58, 47 here,
// 395 x 193) and the deck below it that holds the timeline and the player buttons. A larger window
// repeats columns 100 and 411 and rows 83 and 204, which must stay plain: nothing but the card, the
// well and their edges crosses them.
QImage Background() {
    QImage image = Canvas(512, 400);
    Painter p(image);
    const QRectF card(42.5, 32.5, 436, 284);
    Shadow(p, card, 12, 8);
    p.setPen(QPen(Slate600, 1));
    p.setBrush(Vertical(card.top(), card.bottom(), Slate700, Slate800));
    p.drawRoundedRect(card, 12, 12);

    // The deck: a slightly darker band under the video.
    QPainterPath cardPath;
    cardPath.addRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), 11.5, 11.5);
    QPainterPath deck;
    deck.addRect(QRectF(card.left(), 248, card.width(), card.bottom() - 248));
    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(Ink, 70));
    p.drawPath(cardPath.intersected(deck));
    p.fillRect(QRectF(43, 248, 435, 1), WithAlpha(Snow, 14));

    // The video well; the video panel covers it exactly while a video is open.
    const QRect well(58, 47, 395, 193);
    p.fillRect(well.adjusted(-3, -3, 3, 3), Ink);
    p.fillRect(well,
               Vertical(well.top(), well.bottom() + 1, QColor(0x11, 0x16, 0x1d), QColor(0x0b, 0x0e, 0x13)));
    p.setPen(QPen(Slate600, 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(well).adjusted(-3.5, -3.5, 3.5, 3.5));

    // An idle screen: a film frame with a play mark, faint.
    const QPointF centre = QRectF(well).center();
    const QRectF frame(centre.x() - 40, centre.y() - 30, 80, 56);
    p.setPen(QPen(WithAlpha(Slate400, 90), 2));
    p.drawRoundedRect(frame, 6, 6);
    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(Slate400, 90));
    for (int i = 0; i < 5; ++i) {
        p.drawRect(QRectF(frame.left() + 8 + i * 14, frame.top() + 5, 8, 5));
        p.drawRect(QRectF(frame.left() + 8 + i * 14, frame.bottom() - 10, 8, 5));
    }
    QPainterPath play;
    play.moveTo(centre.x() - 8, centre.y() - 12);
    play.lineTo(centre.x() + 12, centre.y() - 2);
    play.lineTo(centre.x() - 8, centre.y() + 8);
    play.closeSubpath();
    p.setBrush(WithAlpha(Accent, 110));
    p.drawPath(play);
    p.setFont(Font(12));
    p.setPen(WithAlpha(Slate400, 170));
    p.drawText(QRectF(well.left(), frame.bottom() + 10, well.width(), 20), Qt::AlignHCenter,
               QStringLiteral("Open a video to preview it here"));
    return image;
}

// Player buttons: a round key with a glyph. The four states share the geometry so that the
// button does not jump between them.
enum class State { Normal, Over, Down, Disabled };

using Glyph = std::function<void(QPainter&, QColor)>;

QImage Button(const Glyph& glyph, State state) {
    QImage image = Canvas(32, 32);
    Painter p(image);
    const QRectF disc(2.5, 2.5, 27, 27);
    QColor top = Slate600, bottom = Slate700, rim = Ink, ink = Slate200;
    switch (state) {
    case State::Normal:
        break;
    case State::Over:
        top = Slate500;
        bottom = Slate600;
        ink = Snow;
        rim = AccentDark;
        break;
    case State::Down:
        top = AccentDark;
        bottom = Accent;
        ink = Snow;
        rim = Ink;
        break;
    case State::Disabled:
        top = Slate700;
        bottom = Slate800;
        ink = Slate500;
        rim = WithAlpha(Ink, 140);
        break;
    }
    if (state != State::Disabled && state != State::Down) {
        p.setPen(Qt::NoPen);
        p.setBrush(WithAlpha(Qt::black, 60));
        p.drawEllipse(disc.translated(0, 1.2));
    }
    p.setPen(QPen(rim, 1));
    p.setBrush(Vertical(disc.top(), disc.bottom(), top, bottom));
    p.drawEllipse(disc);
    if (state != State::Down && state != State::Disabled) {
        p.setPen(QPen(WithAlpha(Snow, 40), 1));
        p.setBrush(Qt::NoBrush);
        p.drawArc(disc.adjusted(1, 1, -1, -1), 30 * 16, 120 * 16);
    }
    p.setPen(Qt::NoPen);
    glyph(p, ink);
    return image;
}

// The straight edge sits on a pixel boundary so that it stays sharp.
void PlayGlyph(QPainter& p, QColor ink) {
    QPainterPath path;
    path.moveTo(12, 9);
    path.lineTo(23, 16);
    path.lineTo(12, 23);
    path.closeSubpath();
    p.setBrush(ink);
    p.drawPath(path);
}

void PauseGlyph(QPainter& p, QColor ink) {
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(11, 10, 4, 12), 1, 1);
    p.drawRoundedRect(QRectF(17, 10, 4, 12), 1, 1);
}

void StopGlyph(QPainter& p, QColor ink) {
    p.setBrush(ink);
    p.drawRoundedRect(QRectF(11, 11, 10, 10), 1.5, 1.5);
}

// Start and end point: a bracket that opens towards the selection, with a small arrow into it.
void PointGlyph(QPainter& p, QColor ink, bool start) {
    p.save();
    if (!start) {
        p.translate(32, 0);
        p.scale(-1, 1);
    }
    p.setBrush(ink);
    // Whole pixels, so that the bracket stays sharp.
    p.drawRect(QRectF(10, 9, 3, 14));
    p.drawRect(QRectF(10, 9, 5, 2));
    p.drawRect(QRectF(10, 21, 5, 2));
    QPainterPath arrow;
    arrow.moveTo(16, 12);
    arrow.lineTo(22.5, 16);
    arrow.lineTo(16, 20);
    arrow.closeSubpath();
    p.drawPath(arrow);
    p.restore();
}

// The timeline: a 5-pixel groove, 1-pixel caps, an accent selection and a capsule pointer.
QImage Track() {
    QImage image = Canvas(5, 5);
    const QColor rows[5] = {Ink, QColor(0x0f, 0x13, 0x19), QColor(0x12, 0x17, 0x1e), QColor(0x15, 0x1a, 0x22),
                            Slate600};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, rows[y]);
    return image;
}

QImage Cap() {
    QImage image = Canvas(1, 5);
    image.setPixelColor(0, 0, WithAlpha(Ink, 120));
    for (int y = 1; y < 4; ++y)
        image.setPixelColor(0, y, Ink);
    image.setPixelColor(0, 4, WithAlpha(Slate600, 140));
    return image;
}

QImage Selection() {
    QImage image = Canvas(5, 5);
    const QColor rows[5] = {AccentDark, Accent, Accent, AccentLight, AccentLight};
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 5; ++x)
            image.setPixelColor(x, y, rows[y]);
    return image;
}

QImage Pointer(bool held) {
    QImage image = Canvas(25, 14);
    Painter p(image);
    const QRectF body(0.5, 0.5, 24, 13);
    // The held pointer keeps a dark rim so that it stands out on the selection's accent.
    p.setPen(QPen(held ? QColor(0x8a, 0x3a, 0x0c) : Ink, 1));
    p.setBrush(held ? Vertical(0, 14, AccentLight, Accent) : Vertical(0, 14, Snow, Slate200));
    p.drawRoundedRect(body, 6.5, 6.5);
    // Grip: three short lines at the centre.
    p.setPen(Qt::NoPen);
    p.setBrush(held ? WithAlpha(Snow, 230) : Slate400);
    for (int i = -1; i <= 1; ++i)
        p.drawRect(QRectF(12 + 3 * i, 4, 1, 6));
    return image;
}

// A scene for a thumbnail: sky, sun and hills, in one of a few moods.
void Scene(QPainter& p, const QRectF& r, int mood) {
    static const QColor skies[][2] = {
        {QColor(0x2b, 0x4c, 0x7e), QColor(0xf0, 0x9a, 0x5c)},
        {QColor(0x1b, 0x2a, 0x4a), QColor(0x55, 0x6d, 0x9c)},
        {QColor(0x3a, 0x7c, 0xa5), QColor(0xbf, 0xe3, 0xf0)},
        {QColor(0x4a, 0x25, 0x4f), QColor(0xff, 0x8a, 0x3d)},
    };
    p.save();
    QPainterPath clip;
    clip.addRoundedRect(r, 3, 3);
    p.setClipPath(clip);
    p.fillRect(r, Vertical(r.top(), r.bottom(), skies[mood][0], skies[mood][1]));
    p.setPen(Qt::NoPen);
    p.setBrush(WithAlpha(QColor(0xff, 0xe0, 0xa0), 220));
    p.drawEllipse(QPointF(r.left() + r.width() * (0.3 + 0.15 * mood), r.top() + r.height() * 0.42),
                  r.height() * 0.12, r.height() * 0.12);
    QPainterPath far, near;
    far.moveTo(r.left(), r.bottom());
    near.moveTo(r.left(), r.bottom());
    for (int i = 0; i <= 24; ++i) {
        const qreal t = i / 24.0;
        const qreal x = r.left() + t * r.width();
        far.lineTo(x, r.top() + r.height() * (0.62 - 0.12 * std::sin(t * 6.3 + mood)));
        near.lineTo(x, r.top() + r.height() * (0.80 - 0.08 * std::sin(t * 4.1 + 2 * mood)));
    }
    far.lineTo(r.right(), r.bottom());
    near.lineTo(r.right(), r.bottom());
    p.setBrush(WithAlpha(Slate700, 200));
    p.drawPath(far);
    p.setBrush(Slate900);
    p.drawPath(near);
    p.restore();
}

QImage Splash() {
    QImage image = Canvas(550, 300);
    Painter p(image);
    QLinearGradient sky(0, 0, 550, 300);
    sky.setColorAt(0, Slate700);
    sky.setColorAt(1, Slate900);
    p.fillRect(image.rect(), sky);
    QRadialGradient glow(QPointF(430, 120), 260);
    glow.setColorAt(0, WithAlpha(Accent, 60));
    glow.setColorAt(1, WithAlpha(Accent, 0));
    p.fillRect(image.rect(), glow);

    // A fan of thumbnails on the right, as the program makes them.
    const int moods[] = {1, 2, 0, 3};
    for (int i = 0; i < 4; ++i) {
        p.save();
        p.translate(400, 150);
        p.rotate(-14 + i * 9);
        const QRectF frame(-80 + i * 10, -60 + i * 4, 150, 96);
        Shadow(p, frame, 5, 6);
        p.setPen(Qt::NoPen);
        p.setBrush(Snow);
        p.drawRoundedRect(frame, 5, 5);
        Scene(p, frame.adjusted(5, 5, -5, -5), moods[i]);
        p.restore();
    }

    Mark(p, QRectF(36, 64, 72, 72));
    p.setPen(Snow);
    p.setFont(Font(44, QFont::Bold));
    p.drawText(QPointF(36, 196), QStringLiteral("Quorvane"));
    p.setFont(Font(15));
    p.setPen(Slate200);
    p.drawText(QPointF(38, 224), QStringLiteral("Thumbnails from video"));
    p.fillRect(QRectF(38, 238, 56, 3), Accent);
    p.setFont(Font(11));
    p.setPen(Slate400);
    p.drawText(QPointF(38, 276), QStringLiteral("Starting…"));
    return image;
}

// Indicator marks for the style sheet's check boxes.
QImage Check(QColor ink) {
    QImage image = Canvas(14, 14);
    Painter p(image);
    QPainterPath tick;
    tick.moveTo(3.5, 7.5);
    tick.lineTo(6, 10);
    tick.lineTo(10.5, 4);
    p.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(tick);
    return image;
}

struct Picture {
    QString Name;
    std::function<QImage()> Draw;
};

std::vector<Picture> Pictures() {
    std::vector<Picture> list = {
        {"header", Header},
        {"title", Title},
        {"background", Background},
        {"footer", Footer},
        {"bar", Track},
        {"bar_left", Cap},
        {"bar_right", Cap},
        {"bar_pointer", [] { return Pointer(false); }},
        {"bar_pointer_down", [] { return Pointer(true); }},
        {"bar_progress", Selection},
        {"splash", Splash},
        {"icon_256", [] { return Icon(256); }},
        {"icon_48", [] { return Icon(48); }},
        {"icon_32", [] { return Icon(32); }},
        {"icon_16", [] { return Icon(16); }},
        {"check", [] { return Check(Snow); }},
        {"check_disabled", [] { return Check(Slate400); }},
    };
    const std::vector<std::pair<QString, Glyph>> glyphs = {
        {"play", PlayGlyph},
        {"pause", PauseGlyph},
        {"stop", StopGlyph},
        {"start_point", [](QPainter& p, QColor ink) { PointGlyph(p, ink, true); }},
        {"end_point", [](QPainter& p, QColor ink) { PointGlyph(p, ink, false); }},
    };
    const std::vector<std::pair<QString, State>> states = {
        {"", State::Normal}, {"_over", State::Over}, {"_down", State::Down}, {"_disabled", State::Disabled}};
    for (const auto& [name, glyph] : glyphs)
        for (const auto& [suffix, state] : states)
            list.push_back({name + suffix, [glyph = glyph, state = state] { return Button(glyph, state); }});
    return list;
}

int Fail(const QString& message) {
    std::fprintf(stderr, "quorvane-artwork-gen: %s\n", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() < 3)
        return Fail("usage: quorvane-artwork-gen OUTPUT_FOLDER STYLE_SHEET NAME...");
    const QString folder = args[1];
    const QString styleSheet = args[2];
    const QSet<QString> wanted(args.begin() + 3, args.end());

    QString qrc;
    QTextStream resources(&qrc);
    resources << "<RCC>\n  <qresource prefix=\"/artwork\">\n";
    QSet<QString> drawn;
    for (const Picture& picture : Pictures()) {
        if (!wanted.contains(picture.Name))
            return Fail(picture.Name + " is drawn but not listed in the build");
        const QString file = picture.Name + ".png";
        if (!picture.Draw().save(folder + "/" + file, "PNG"))
            return Fail("cannot write " + folder + "/" + file);
        resources << "    <file>" << file << "</file>\n";
        drawn.insert(picture.Name);
    }
    for (const QString& name : wanted)
        if (!drawn.contains(name))
            return Fail(name + " is listed in the build but not drawn");
    resources << "    <file alias=\"human.qss\">" << styleSheet.toHtmlEscaped() << "</file>\n";
    resources << "  </qresource>\n</RCC>\n";

    QFile out(folder + "/artwork.qrc");
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        out.write(qrc.toUtf8()) != qrc.toUtf8().size())
        return Fail("cannot write " + out.fileName());
    return 0;
}
