/*
 * Sends made-up drag, drop, mouse and key events to a DropZone and checks what the drag source is
 * told, what the drop handler receives and which pixels are drawn. The helpers mark each drag or
 * drop event as ignored before sending it, so an accepted event can only be the zone's doing.
 * Expected colours are computed by blending the accent over the window colour, first for the fill
 * and then for the border on top of it. The fixed click and pixel positions hold because the zones
 * they are used on are 640 by 120.
 */
#include "ui/DropZone.h"

#include "ui/ColorScheme.h"
#include "WidgetPicture.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace sorvane;

namespace {

// The caller owns the result. An event keeps only a pointer to the data, so the data has to
// outlive each event sent with it.
QMimeData* urlData(const QList<QUrl>& urls)
{
    auto* data = new QMimeData;
    data->setUrls(urls);
    return data;
}

// Sends a drag entering the zone; true when the zone accepted it.
bool enterWith(DropZone& zone, const QMimeData& data)
{
    QDragEnterEvent event(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // Starts out as refused; sendEvent delivers at once, so the flag read below is the zone's
    // answer.
    event.ignore();
    QCoreApplication::sendEvent(&zone, &event);
    return event.isAccepted();
}

bool dropWith(DropZone& zone, const QMimeData& data)
{
    QDropEvent event(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    event.ignore();
    QCoreApplication::sendEvent(&zone, &event);
    return event.isAccepted();
}

void leave(DropZone& zone)
{
    QDragLeaveEvent event;
    QCoreApplication::sendEvent(&zone, &event);
}

::testing::AssertionResult near(QRgb pixel, const QColor& expected)
{
    // A distance of up to 2 is let through for rounding in the blending. The result works both as
    // a condition and as an expectation that prints the two colours when it fails.
    if (test::colorDistance(pixel, expected) <= 2)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << QColor(pixel).name().toStdString() << " instead of "
                                         << expected.name().toStdString();
}

// A zone with the size and palette the tests rely on; at 640 by 120 its centre is (320, 60). Tests
// make a new one for each case, so no hover state or handler carries over.
struct Zone {
    Zone()
    {
        zone.resize(640, 120);
        zone.setPalette(palette(ColorScheme::light));
    }
    DropZone zone;
};

} // namespace

TEST(DropZoneTest, ShowsItsTextsAndAccessibilityLabel)
{
    Zone fixture;
    EXPECT_EQ(fixture.zone.title(), QStringLiteral("Drop your files here"));
    EXPECT_EQ(fixture.zone.subtitle(),
        QString::fromUtf8("Images, documents, audio & video  \u00B7  or click to browse"));
    EXPECT_EQ(fixture.zone.accessibleName(), QStringLiteral("Drop files here or choose files"));
    fixture.zone.setFilesListed(true);
    EXPECT_EQ(fixture.zone.title(), QStringLiteral("Drop new files to replace this selection"));
    // Going back shows that the title follows the current state and does not stick after the first
    // change.
    fixture.zone.setFilesListed(false);
    EXPECT_EQ(fixture.zone.title(), QStringLiteral("Drop your files here"));
    EXPECT_GE(fixture.zone.sizeHint().height(), 100);
    EXPECT_GE(fixture.zone.minimumSizeHint().height(), 100);
}

// One local file among the URLs is enough for the zone to take the drag, whatever else it carries.
// A web address or a trash URL alone is refused, because neither is a file URL.
TEST(DropZoneTest, LightsUpOnlyForDragsThatCarryFileUrls)
{
    struct Row {
        const char* name;
        QList<QUrl> urls;
        bool accepted;
    };
    const Row rows[] = {
        {"one file", {QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))}, true},
        {"web page and file",
            {QUrl(QStringLiteral("https://example.org/a.png")), QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf"))},
            true},
        {"web page only", {QUrl(QStringLiteral("https://example.org/a.png"))}, false},
        {"trash only", {QUrl(QStringLiteral("trash:/a.png"))}, false},
        {"nothing", {}, false},
    };
    for (const Row& row : rows) {
        Zone fixture;
        QSignalSpy changes(&fixture.zone, &DropZone::targetedChanged);
        const std::unique_ptr<QMimeData> data(urlData(row.urls));
        EXPECT_EQ(enterWith(fixture.zone, *data), row.accepted) << row.name;
        EXPECT_EQ(fixture.zone.targeted(), row.accepted) << row.name;
        // The leave is sent after a refused drag too, and must not cause a signal there.
        leave(fixture.zone);
        EXPECT_FALSE(fixture.zone.targeted()) << row.name;
        // An accepted drag changes the state twice, on entering and on leaving; a refused one
        // changes nothing, so no signal is expected.
        EXPECT_EQ(changes.count(), row.accepted ? 2 : 0) << row.name;
    }
    // Text that merely looks like a path is no file URL.
    Zone fixture;
    QMimeData text;
    text.setText(QStringLiteral("/tmp/a.png"));
    EXPECT_FALSE(enterWith(fixture.zone, text));
    EXPECT_FALSE(fixture.zone.targeted());
}

// The handler gets the whole list, including the web address, in the order of the drag. The zone
// does no filtering or sorting here, and whether the drop counts as accepted is what the handler
// returns.
TEST(DropZoneTest, HandsTheDroppedUrlsInOrderAndAnswersWithTheHandler)
{
    const QList<QUrl> urls{QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf")),
        QUrl(QStringLiteral("https://example.org/x")), QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))};
    for (const bool answer : {true, false}) {
        Zone fixture;
        QList<QUrl> received;
        int calls = 0;
        fixture.zone.setDropHandler([&](const QList<QUrl>& dropped) {
            ++calls;
            received = dropped;
            return answer;
        });
        const std::unique_ptr<QMimeData> data(urlData(urls));
        ASSERT_TRUE(enterWith(fixture.zone, *data));
        EXPECT_EQ(dropWith(fixture.zone, *data), answer);
        EXPECT_EQ(calls, 1);
        EXPECT_EQ(received, urls);
        // The drop itself ends the highlight, with no leave event and whatever the handler
        // answered.
        EXPECT_FALSE(fixture.zone.targeted());
    }
}

// Qt delivers no drag events to a disabled widget, so refusing clicks must not be done by
// disabling the zone. Clicks are switched off separately and drags still light it up.
TEST(DropZoneTest, TakesDropsWhileClicksAreRefused)
{
    Zone fixture;
    int calls = 0;
    fixture.zone.setDropHandler([&](const QList<QUrl>&) {
        ++calls;
        return false;
    });
    fixture.zone.setClickEnabled(false);
    const std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))}));
    EXPECT_TRUE(enterWith(fixture.zone, *data));
    EXPECT_TRUE(fixture.zone.targeted());
    // The handler (the busy model) refuses it, and that is the answer the drag source gets.
    EXPECT_FALSE(dropWith(fixture.zone, *data));
    EXPECT_EQ(calls, 1);

    // A zone without a handler takes nothing.
    Zone bare;
    EXPECT_FALSE(dropWith(bare.zone, *data));
}

TEST(DropZoneTest, AClickChoosesFilesOnlyWhileClicksAreAllowed)
{
    Zone fixture;
    QSignalSpy clicks(&fixture.zone, &QAbstractButton::clicked);
    QTest::mouseClick(&fixture.zone, Qt::LeftButton, Qt::NoModifier, QPoint(320, 60));
    EXPECT_EQ(clicks.count(), 1);
    // Near a corner, outside the rounded panel, a click misses.
    QTest::mouseClick(&fixture.zone, Qt::LeftButton, Qt::NoModifier, QPoint(1, 1));
    EXPECT_EQ(clicks.count(), 1);
    // Inside the panel where nothing is drawn, a click counts.
    QTest::mouseClick(&fixture.zone, Qt::LeftButton, Qt::NoModifier, QPoint(320, 116));
    EXPECT_EQ(clicks.count(), 2);

    fixture.zone.setClickEnabled(false);
    QTest::mouseClick(&fixture.zone, Qt::LeftButton, Qt::NoModifier, QPoint(320, 60));
    // The space bar presses a button that has no mouse involved, so it has to be refused along
    // with the mouse. The count stays at 2 until clicks are allowed again.
    QTest::keyClick(&fixture.zone, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 2);
    fixture.zone.setClickEnabled(true);
    QTest::keyClick(&fixture.zone, Qt::Key_Space);
    EXPECT_EQ(clicks.count(), 3);
}

TEST(DropZoneTest, AHoveringDragDeepensTheFillAndTheDashedBorder)
{
    for (const ColorScheme scheme : {ColorScheme::light, ColorScheme::dark}) {
        Zone fixture;
        fixture.zone.setPalette(palette(scheme));
        const QColor window = palette(scheme).color(QPalette::Window);
        const QColor accent = accentColor(scheme);
        const std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))}));
        // The resting state is drawn first and the hovering one last, so the zone is still
        // targeted when the leave after this loop is sent.
        for (const bool hovering : {false, true}) {
            if (hovering) {
                ASSERT_TRUE(enterWith(fixture.zone, *data));
            }
            const QImage image = test::pictureOf(fixture.zone);
            // The fill is the accent at 4.5 percent over the window colour, or 12 percent while a
            // drag hovers. A channel that is 0 in the accent and 255 in the window comes to about
            // 224 when hovering.
            const QColor fill = test::blended(accent, hovering ? 0.12 : 0.045, window);
            // Below the texts, inside the padding, only the fill shows.
            EXPECT_TRUE(near(image.pixel(320, 110), fill)) << hovering;
            // Down the left edge the border alternates between dashes and gaps.
            const QColor dash = test::blended(accent, hovering ? 0.8 : 0.25, fill);
            int dashes = 0;
            int gaps = 0;
            int changes = 0;
            bool previousWasDash = false;
            // These sixty rows stay away from the rounded corners, where the border leaves the
            // left edge.
            for (int y = 30; y < 90; ++y) {
                const QRgb pixel = image.pixel(0, y);
                const bool isDash = near(pixel, dash);
                if (isDash)
                    ++dashes;
                else if (near(pixel, fill))
                    ++gaps;
                // The first row has no row before it to compare with.
                if (y > 30 && isDash != previousWasDash)
                    ++changes;
                previousWasDash = isDash;
            }
            // At least 25 dash rows and 15 gap rows are required, which leaves up to 20 of the 60
            // for the softened ends of dashes. Eight changes rule out a solid line, which would
            // have none.
            EXPECT_GE(dashes, 25) << hovering;
            EXPECT_GE(gaps, 15) << hovering;
            EXPECT_GE(changes, 8) << hovering;
        }
        leave(fixture.zone);
        EXPECT_TRUE(near(test::pictureOf(fixture.zone).pixel(320, 110), test::blended(accent, 0.045, window)));
    }
}

// The program only ever copies. A drag it can take as a copy is answered as a copy, also when the source
// proposes a move; one its source offers only as a move or a link is refused, never answered as a move, so
// that no source treats the originals as moved away. (On X11 a proposed move reaches the zone as a proposed
// copy already: CopyOnlyDrops.)
TEST(DropZoneTest, AnswersEveryDropItTakesAsACopy)
{
    const std::unique_ptr<QMimeData> data(urlData({QUrl::fromLocalFile(QStringLiteral("/tmp/a.png"))}));
    struct Row {
        Qt::DropActions offered;
        Qt::DropAction proposed;
        bool taken;
    };
    // The second row is the one where the zone must change the action: a move is proposed, but a
    // copy is offered too. The last two offer no copy, so nothing can be taken.
    for (const Row& row : {Row{Qt::CopyAction, Qt::CopyAction, true}, Row{Qt::CopyAction | Qt::MoveAction, Qt::MoveAction, true},
             Row{Qt::MoveAction, Qt::MoveAction, false}, Row{Qt::MoveAction | Qt::LinkAction, Qt::MoveAction, false}}) {
        Zone fixture;
        int calls = 0;
        fixture.zone.setDropHandler([&](const QList<QUrl>&) {
            ++calls;
            return true;
        });
        const int offered = row.offered.toInt();
        QDragEnterEvent enter(QPoint(50, 50), row.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        // The constructor picks an action by itself from those offered and the modifiers, so the
        // source's proposal is set explicitly.
        enter.setDropAction(row.proposed);
        enter.ignore();
        QCoreApplication::sendEvent(&fixture.zone, &enter);
        EXPECT_EQ(enter.isAccepted(), row.taken) << offered;
        EXPECT_EQ(fixture.zone.targeted(), row.taken) << offered;

        QDragMoveEvent move(QPoint(60, 60), row.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        move.setDropAction(row.proposed);
        move.ignore();
        QCoreApplication::sendEvent(&fixture.zone, &move);
        EXPECT_EQ(move.isAccepted(), row.taken) << offered;

        // The drop is sent even when the enter and the move were refused. The zone has to refuse
        // it again by itself, without calling the handler.
        QDropEvent drop(QPointF(60, 60), row.offered, data.get(), Qt::LeftButton, Qt::NoModifier);
        drop.setDropAction(row.proposed);
        drop.ignore();
        QCoreApplication::sendEvent(&fixture.zone, &drop);
        EXPECT_EQ(drop.isAccepted(), row.taken) << offered;
        EXPECT_EQ(calls, row.taken ? 1 : 0) << offered;
        // The action is compared only for drags that were taken, since a refused event gives the
        // source no action to carry out.
        if (row.taken) {
            EXPECT_EQ(enter.dropAction(), Qt::CopyAction) << offered;
            EXPECT_EQ(move.dropAction(), Qt::CopyAction) << offered;
            EXPECT_EQ(drop.dropAction(), Qt::CopyAction) << offered;
        }
    }
}

// A click chooses files and leaves no focus in the zone, so no ring is drawn inside its dashed border when the
// chooser closes; reached with Tab, the zone shows its focus in the border itself.
TEST(DropZoneTest, AClickLeavesNoFocusRingAndTabFocusDeepensTheBorder)
{
    QWidget window;
    window.setPalette(palette(ColorScheme::light));
    // Created before the zone, so it comes before it in the tab order, and it holds the focus
    // while the first picture is taken. The window owns both children.
    auto* before = new QPushButton(QStringLiteral("before"), &window);
    auto* zone = new DropZone(&window);
    before->setGeometry(0, 0, 80, 30);
    zone->setGeometry(0, 40, 640, 120);
    window.resize(660, 180);
    window.show();
    window.activateWindow();
    // Keyboard focus is given only in an active window, so the checks below mean nothing until
    // this holds.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    before->setFocus();
    const QImage unfocused = test::pictureOf(*zone);

    QTest::mouseClick(zone, Qt::LeftButton, Qt::NoModifier, QPoint(320, 60));
    EXPECT_FALSE(zone->hasFocus());
    // The whole picture is compared, so any trace the click leaves in the zone's drawing fails
    // here.
    EXPECT_EQ(test::pictureOf(*zone), unfocused);

    // Sent to the other button, which still has the focus because the click did not take it.
    QTest::keyClick(before, Qt::Key_Tab);
    ASSERT_TRUE(zone->hasFocus());
    const QImage focused = test::pictureOf(*zone);
    const QColor accent = accentColor(ColorScheme::light);
    const QColor fill = test::blended(accent, 0.045, palette(ColorScheme::light).color(QPalette::Window));
    // Deeper dashes down the left edge, and inside the border only the fill, as without the focus.
    int deep = 0;
    // Focus uses the same 80 percent dashes as a hovering drag, over the resting fill of 4.5
    // percent.
    for (int y = 30; y < 90; ++y)
        deep += near(focused.pixel(0, y), test::blended(accent, 0.8, fill)) ? 1 : 0;
    EXPECT_GE(deep, 25);
    // Column 4 is just inside the border, where a separate focus ring would show up as a
    // difference.
    for (int y = 30; y < 90; ++y)
        EXPECT_EQ(focused.pixel(4, y), unfocused.pixel(4, y)) << y;
}
