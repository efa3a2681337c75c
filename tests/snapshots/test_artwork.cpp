#include "app/artwork/Artwork.h"

#include <QGuiApplication>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The controls and forms place and scale by these sizes (the timeline's usable length, for one,
// is its width less the pointer's), so a picture drawn at another size is a fault.
TEST(Artwork, EveryPictureIsCompiledInAtItsSize) {
    static int argc = 1;
    static char name[] = "artwork_tests";
    static char* argv[] = {name, nullptr};
    QGuiApplication app(argc, argv);

    struct Expected {
        std::string Name;
        QSize Size;
    };
    std::vector<Expected> expected = {
        {"header", {792, 92}},          {"title", {600, 92}},     {"background", {512, 400}},
        {"footer", {792, 28}},          {"splash", {550, 300}},   {"icon_256", {256, 256}},
        {"icon_48", {48, 48}},          {"bar", {5, 5}},          {"bar_left", {1, 5}},
        {"bar_right", {1, 5}},          {"bar_progress", {5, 5}}, {"bar_pointer", {25, 14}},
        {"bar_pointer_down", {25, 14}},
    };
    for (const char* button : {"play", "pause", "stop", "start_point", "end_point"})
        for (const char* state : {"", "_over", "_down", "_disabled"})
            expected.push_back({std::string(button) + state, {32, 32}});

    for (const Expected& picture : expected) {
        SCOPED_TRACE(picture.Name);
        const QImage image = ArtworkImage(QString::fromStdString(picture.Name));
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.size(), picture.Size);
        EXPECT_TRUE(image.hasAlphaChannel());
    }
    EXPECT_TRUE(ArtworkStyleSheet().contains("QMenuBar"));
}

} // namespace
