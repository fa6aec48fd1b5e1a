#include "zoomladder.h"

#include <QtTest>

// The zooms that the zoom steps reach, from the fit and from 100 %, in and
// out, up to the ends of the ladder.
class tst_ZoomLadder : public QObject
{
    Q_OBJECT

private slots:
    void rungs();
    void steps_data();
    void steps();
};

void tst_ZoomLadder::rungs()
{
    QList<double> multiples;
    for (int step = 0; step <= 9; ++step) {
        multiples << ZoomLadder::rung(step);
        QCOMPARE(ZoomLadder::rung(-step), 1 / ZoomLadder::rung(step));
    }
    QCOMPARE(multiples, (QList<double>{1, 2, 3, 4, 6, 8, 12, 16, 24, 32}));
}

void tst_ZoomLadder::steps_data()
{
    QTest::addColumn<double>("smallest");
    QTest::addColumn<double>("largest");
    QTest::addColumn<double>("start");
    QTest::addColumn<bool>("in");
    QTest::addColumn<QList<double>>("reached");

    // A 2000 x 1200 picture in a 401 x 241 area fits at 401 / 2000.
    const double fit = 401.0 / 2000;
    QTest::newRow("in from a fit below 100 %")
        << fit << 32.0 << fit << true
        << QList<double>{1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    QTest::newRow("out from 100 % to the fit")
        << fit << 32.0 << 1.0 << false << QList<double>{1.0 / 2, 1.0 / 3, 1.0 / 4, fit};
    QTest::newRow("out from the fit") << fit << 32.0 << fit << false << QList<double>{};
    QTest::newRow("in from 100 %") << fit << 32.0 << 1.0 << true
                                   << QList<double>{2, 3, 4, 6, 8, 12, 16, 24, 32};
    // A 60000 x 60000 picture in a 1600 x 1000 area.
    const double giantFit = 1000.0 / 60000;
    QTest::newRow("in from a small fit")
        << giantFit << 32.0 << giantFit << true
        << QList<double>{1.0 / 48, 1.0 / 32, 1.0 / 24, 1.0 / 16, 1.0 / 12, 1.0 / 8, 1.0 / 6, 1.0 / 4,
                         1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 6, 8, 12, 16, 24, 32};
    QTest::newRow("out from 100 % to a small fit")
        << giantFit << 32.0 << 1.0 << false
        << QList<double>{1.0 / 2, 1.0 / 3, 1.0 / 4, 1.0 / 6, 1.0 / 8, 1.0 / 12, 1.0 / 16, 1.0 / 24, 1.0 / 32,
                         1.0 / 48, giantFit};
    // A small picture fits at a whole zoom that need not be a rung.
    QTest::newRow("in from a fit of 500 %") << 1.0 << 32.0 << 5.0 << true
                                            << QList<double>{6, 8, 12, 16, 24, 32};
    QTest::newRow("out from a fit of 500 %") << 1.0 << 32.0 << 5.0 << false
                                             << QList<double>{4, 3, 2, 1};
    // From a zoom between rungs, the next rung either way.
    QTest::newRow("in from 1669 %") << 0.26 << 32.0 << 16.69 << true << QList<double>{24, 32};
    QTest::newRow("out from 1669 %") << 0.26 << 32.0 << 16.69 << false
                                     << QList<double>{16, 12, 8, 6, 4, 3, 2, 1, 1.0 / 2, 1.0 / 3, 0.26};
    // A picture so long that the toolkit's coordinates end below 3200 %:
    // never past that end, nor to a zoom between rungs.
    QTest::newRow("in to a lower end") << 0.001 << 17.9 << 6.0 << true << QList<double>{8, 12, 16};
    QTest::newRow("in to an end below 100 %") << 0.0001 << 0.4 << 0.2 << true << QList<double>{1.0 / 4, 1.0 / 3};
}

void tst_ZoomLadder::steps()
{
    QFETCH(double, smallest);
    QFETCH(double, largest);
    QFETCH(double, start);
    QFETCH(bool, in);
    QFETCH(QList<double>, reached);

    const ZoomLadder ladder(smallest, largest);
    QList<double> zooms;
    for (double zoom = start;;) {
        const double next = in ? ladder.above(zoom) : ladder.below(zoom);
        if (next == zoom)
            break;
        QVERIFY2(zooms.size() < 100, "the steps never end");
        zooms << next;
        zoom = next;
    }
    QCOMPARE(zooms, reached);
}

QTEST_MAIN(tst_ZoomLadder)
#include "tst_zoomladder.moc"
