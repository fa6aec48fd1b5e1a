/*
 * Loads nothing, a picture and a bitmap of unusable depth into a window, and compares the
 * accessible names of its widgets with the expected French texts. Each row of names_data gives the
 * file's bytes and five names. names() installs the accessible names on a fresh window before it
 * loads the file, so the names read afterwards must have followed the load. The rows share one
 * temporary folder.
 */
#include "accessiblenames.h"

#include "viewedwindow.h"

#include <QAccessible>
#include <QMessageBox>
#include <QStatusBar>

// What assistive technology is told of the window's parts: the picture
// area, the picture or why none is shown, the header texts, the readout,
// the zoom and the place.
class tst_AccessibleNames : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void names_data();
    void names();

private:
    QTemporaryDir m_dir;
};

void tst_AccessibleNames::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
}

void tst_AccessibleNames::names_data()
{
    QTest::addColumn<QByteArray>("bytes");   // empty: nothing opened
    QTest::addColumn<QStringList>("names");  // of the area, the picture, the three header texts

    QTest::newRow("nothing opened") << QByteArray()
        << QStringList{"Zone de l'image", "Aucune image ouverte", "Largeur=0 pixels", "Hauteur=0 pixels",
                       "Taille=0 octets"};
    // Rows are padded to 4 bytes: 127 x 3 = 381 becomes 384, and 64 x 384 + 54 = 24630.
    QTest::newRow("a picture") << bitmaps::filled(127, 64, Qt::red)
        << QStringList{"Zone de l'image", QString::fromUtf8("Image de 127 × 64 pixels"), "Largeur=127 pixels",
                       "Hauteur=64 pixels", "Taille=24630 octets"};
    QByteArray unknown = bitmaps::filled(4, 4, Qt::red);
    // Bytes 28-29 hold the bits per pixel. BMP has no depth of 7, so the header values can be read
    // but no picture shown.
    bitmaps::putLe16(unknown, 28, 7);
    QTest::newRow("a picture that cannot be shown") << unknown
        << QStringList{"Zone de l'image", QString::fromUtf8("Aucune image montrée"), "Largeur=4 pixels",
                       "Hauteur=4 pixels", "Taille=102 octets"};
}

void tst_AccessibleNames::names()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QStringList, names);

    FileCommandsWindow viewed;
    installAccessibleNames(viewed.window);
    if (!bytes.isEmpty()) {
        // In place before loadFile, so that a message box raised by the load is accepted instead
        // of waiting for a user.
        ModalAnswer<QMessageBox> warning([](QMessageBox *box) { box->accept(); });
        viewed.window.loadFile(bitmaps::writeIn(m_dir, "named.bmp", bytes));
        QVERIFY(viewed.settle());
    }
    const auto name = [](QWidget *widget) {
        QAccessibleInterface *accessible = QAccessible::queryAccessibleInterface(widget);
        return accessible ? accessible->text(QAccessible::Name) : QString("(none)");
    };
    const auto description = [](QWidget *widget) {
        return QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Description);
    };
    QList<QWidget *> parts{viewed.area(), viewed.image()};
    // Direct children only: a label found beyond the three header texts would make the list longer
    // than the five expected names.
    for (QLabel *label : viewed.window.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly))
        parts << label;
    QStringList found;
    for (QWidget *part : parts) {
        found << name(part);
        QVERIFY2(part == viewed.image() || !description(part).isEmpty(), qPrintable(name(part)));
    }
    QCOMPARE(found, names);
    if (names.at(1) == QString::fromUtf8("Aucune image montrée"))
        QCOMPARE(description(viewed.image()), viewed.image()->text());

    // What the readout says, after what it is.
    QCOMPARE(name(viewed.labelNamed("pixelLbl")), QString("Pixel sous le curseur"));
    if (names.at(1).startsWith("Image de")) {
        viewed.mouse(QEvent::MouseMove, QPoint(3, 2));
        // Rows are stored bottom-up, so y=2 is stored row 61: 54 + 61 x 384 + 3 x 3 = 23487.
        QCOMPARE(name(viewed.labelNamed("pixelLbl")),
                 QString::fromUtf8("Pixel sous le curseur : x=3 y=2 : 0xff0000 = #ff0000, octet 23487"));
        QCOMPARE(name(viewed.labelNamed("zoomLbl")), QString("Zoom : 100 %"));
    }
    // Both rows with bytes write "named.bmp", so the folder holds one picture whichever of them
    // ran before.
    QCOMPARE(name(viewed.labelNamed("placeLbl")),
             bytes.isEmpty() ? QString("Place dans le dossier") : QString("Place dans le dossier : 1 / 1"));
}

QTEST_MAIN(tst_AccessibleNames)
#include "tst_accessiblenames.moc"
