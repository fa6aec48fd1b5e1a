#include "readoutpanel.h"

#include <QLabel>
#include <QtTest>

#include <limits>

// The panel of the pixel under the cursor, the zoom and the place: every
// text it shows is seen whole, inside the room it is given, away from the
// cursor.
class tst_ReadoutPanel : public QObject
{
    Q_OBJECT

private slots:
    void textsSeenWhole_data();
    void textsSeenWhole();
    void hiddenWhenEmpty();
};

void tst_ReadoutPanel::textsSeenWhole_data()
{
    QTest::addColumn<QSize>("room");
    QTest::addColumn<QString>("pixel");
    QTest::addColumn<QPoint>("cursor");

    // The longest readouts: a 64-bit value with alpha in a file of 10 digits,
    // a palette index with its bits, a pixel the file does not define.
    const QList<QPair<const char *, QString>> texts{
        {"64 bits", "x=59999 y=59999 : 0x105f0ebb106807e7 = #b5be88 (alpha 130), octet 4294967295"},
        {"4 bits", "x=12345 y=6789 : indice 15 = #ffffff, octet 1234567890 (bits 0-3)"},
        {"undefined", "x=0 y=0 : non défini"},
        {"no cursor", QString()},
    };
    // The image area's room in the window's first size, beside and below
    // the scroll bars, and wider.
    for (const QSize &room : {QSize(386, 200), QSize(401, 241), QSize(686, 341), QSize(1086, 441), QSize(1900, 1000)}) {
        for (const auto &text : texts) {
            for (const QPoint &cursor : {QPoint(5, 5), QPoint(5, room.height() - 5),
                                         QPoint(room.width() / 2, room.height() / 2)}) {
                QTest::addRow("%dx%d, %s, cursor at %d,%d", room.width(), room.height(), text.first, cursor.x(),
                              cursor.y())
                    << room << text.second << cursor;
            }
        }
    }
}

void tst_ReadoutPanel::textsSeenWhole()
{
    QFETCH(QSize, room);
    QFETCH(QString, pixel);
    QFETCH(QPoint, cursor);

    QWidget parent;
    parent.resize(room + QSize(40, 40));
    const QRect roomRect(QPoint(10, 20), room);
    auto *panel = new ReadoutPanel(&parent);
    parent.show();
    panel->setRoom(roomRect);
    panel->setPixel(pixel);
    panel->setZoom("3200 %");
    panel->setPlace("12345 / 67890");
    panel->setAvoided(roomRect.topLeft() + cursor);

    QVERIFY(panel->isVisible());
    QVERIFY2(roomRect.contains(panel->geometry()), qPrintable(QString("panel at %1,%2 %3x%4")
                                                                  .arg(panel->x()).arg(panel->y())
                                                                  .arg(panel->width()).arg(panel->height())));
    QVERIFY(!panel->geometry().contains(roomRect.topLeft() + cursor));
    for (QLabel *label : {panel->pixelLabel(), panel->zoomLabel(), panel->placeLabel()}) {
        QCOMPARE(label->isVisible(), !label->text().isEmpty());
        if (!label->isVisible())
            continue;
        QVERIFY(panel->contentsRect().contains(label->geometry()));
        const QRect contents = label->contentsRect();
        const QRect needed = label->fontMetrics().boundingRect(
            QRect(0, 0, contents.width(), std::numeric_limits<int>::max() / 2), Qt::AlignLeft | Qt::TextWordWrap,
            label->text());
        QVERIFY2(needed.width() <= contents.width() && needed.height() <= contents.height(),
                 qPrintable(QString("%1 needs %2x%3, has %4x%5")
                                .arg(label->objectName()).arg(needed.width()).arg(needed.height())
                                .arg(contents.width()).arg(contents.height())));
        // Labels do not overlap.
        for (QLabel *other : {panel->pixelLabel(), panel->zoomLabel(), panel->placeLabel()}) {
            if (other != label && other->isVisible())
                QVERIFY(!label->geometry().intersects(other->geometry()));
        }
    }
    // The texts stand on one line each where the room is wide enough.
    if (room.width() >= 1000 && !pixel.isEmpty())
        QCOMPARE(panel->pixelLabel()->height(), panel->zoomLabel()->height());
}

void tst_ReadoutPanel::hiddenWhenEmpty()
{
    QWidget parent;
    parent.resize(400, 300);
    auto *panel = new ReadoutPanel(&parent);
    parent.show();
    panel->setRoom(QRect(0, 0, 400, 300));
    QVERIFY(!panel->isVisible());
    panel->setPlace("1 / 2");
    QVERIFY(panel->isVisible());
    QVERIFY(!panel->zoomLabel()->isVisible());
    const QRect withPlace = panel->geometry();
    panel->setZoom("100 %");
    QVERIFY(panel->zoomLabel()->x() < panel->placeLabel()->x());
    QCOMPARE(panel->geometry().bottom(), withPlace.bottom());
    panel->setPlace(QString());
    panel->setZoom(QString());
    QVERIFY(!panel->isVisible());
}

QTEST_MAIN(tst_ReadoutPanel)
#include "tst_readoutpanel.moc"
