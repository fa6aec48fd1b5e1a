#include "bytepane.h"
#include "byteview.h"
#include "inspector.h"

#include "viewedwindow.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDockWidget>
#include <QInputDialog>
#include <QMenu>
#include <QMessageBox>
#include <QTableWidget>

// "Affichage > Octets": the file's bytes beside the picture, joined both
// ways to its pixels and to the inspector's fields, following the file.
class tst_BytePane : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void shownAgainAfterARestart();
    void pictureSelectsBytes();
    void byteShowsPixelAndField();
    void copyAsHex();
    void followsARewrittenFile();
    void goToByte_data();
    void goToByte();

private:
    QString fresh(const QByteArray &bytes);

    QTemporaryDir m_dir;
    int m_files = 0;
};

namespace {

// The window as its main function sets it up, with the inspector and the pane.
struct PaneWindow : FileCommandsWindow
{
    PaneWindow() :
        inspector(Inspector::install(window)),
        pane(BytePane::install(window, *view, *inspector))
    {
    }

    QDockWidget *dock() const { return window.findChild<QDockWidget *>("octetsDock"); }
    ByteView *bytes() const { return window.findChild<ByteView *>("octetsView"); }
    QString selected() const { return label("octetsLbl"); }
    // Shows the pane, as Ctrl+B does, and lets it paint.
    bool showPane()
    {
        if (!dock()->isVisible())
            action("actionOctets")->trigger();
        return QTest::qWaitForWindowExposed(bytes()->viewport());
    }
    // Clicks the byte at `offset`, scrolled into view, in the hexadecimal column.
    void clickByte(qint64 offset)
    {
        bytes()->scrollToOffset(offset);
        const int line = int(offset / ByteView::bytesPerLine - bytes()->topOffset() / ByteView::bytesPerLine);
        const QFontMetrics metrics(bytes()->font());
        const int column = int(offset % ByteView::bytesPerLine);
        const int digits = 8;
        const int x = (digits + 2 + column * 3 + (column >= 8 ? 1 : 0)) * metrics.horizontalAdvance('0') + 2;
        QTest::mouseClick(bytes()->viewport(), Qt::LeftButton, Qt::NoModifier,
                          QPoint(x, line * metrics.height() + metrics.height() / 2));
    }
    QWidget *pixelFrame() const { return area()->findChild<QWidget *>("pixelFrame"); }

    Inspector *inspector;
    BytePane *pane;
};

// Eight by four pixels at 24 bits, bottom-up: the pixels from byte 54,
// 24 bytes a row, the top row last.
QByteArray picture()
{
    return bitmaps::fromImage(numbered(8, 4));
}

} // namespace

void tst_BytePane::initTestCase()
{
    QVERIFY(m_dir.isValid());
    useThrowawaySettings(m_dir);
}

QString tst_BytePane::fresh(const QByteArray &bytes)
{
    return bitmaps::writeIn(m_dir, QString("%1.bmp").arg(++m_files), bytes);
}

// Hidden at first; shown on the next start when shown at the last exit,
// hidden again when hidden then, however it was shown; Ctrl+B in
// "Affichage". Decimal offsets are kept too.
void tst_BytePane::shownAgainAfterARestart()
{
    {
        PaneWindow viewed;
        QAction *action = viewed.action("actionOctets");
        QVERIFY(action);
        QCOMPARE(action->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_B));
        QVERIFY(viewed.window.findChild<QMenu *>("menu_Affichage")->actions().contains(action));
        QVERIFY(!viewed.dock()->isVisible());
        action->trigger();
        QVERIFY(viewed.dock()->isVisible());
        QVERIFY(action->isChecked());
        viewed.window.findChild<QCheckBox *>("octetsDecimal")->setChecked(true);
    }
    {
        PaneWindow viewed;
        QVERIFY(viewed.dock()->isVisible());
        QVERIFY(viewed.window.findChild<QCheckBox *>("octetsDecimal")->isChecked());
        viewed.window.findChild<QCheckBox *>("octetsDecimal")->setChecked(false);
        viewed.action("actionOctets")->trigger();
        QVERIFY(!viewed.dock()->isVisible());
    }
    {
        PaneWindow viewed;
        QVERIFY(!viewed.dock()->isVisible());
        QVERIFY(!viewed.window.findChild<QCheckBox *>("octetsDecimal")->isChecked());
        // Shown by "Aller à l'octet…", and so at the exit.
        QVERIFY(viewed.open(fresh(picture())));
        ModalAnswer<QInputDialog> input([](QInputDialog *dialog) { dialog->reject(); });
        viewed.action("actionAllerOctet")->trigger();
        QVERIFY(input.answered());
        QVERIFY(viewed.dock()->isVisible());
        viewed.window.close();
    }
    PaneWindow viewed;
    QVERIFY(viewed.dock()->isVisible());
}

// The pixel under the cursor selects its bytes; a click keeps them while
// the cursor moves on, and frames the pixel.
void tst_BytePane::pictureSelectsBytes()
{
    PaneWindow viewed;
    QVERIFY(viewed.showPane());
    QVERIFY(viewed.open(fresh(picture())));
    viewed.mouse(QEvent::MouseMove, QPoint(2, 1));
    // Pixel (2, 1): stored row 2, from byte 54 + 2 * 24 + 2 * 3.
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 108–110 : pixel x=2 y=1"));
    QCOMPARE(viewed.bytes()->selectionFirst(), 108);
    QCOMPARE(viewed.bytes()->selectionLast(), 110);

    viewed.mouse(QEvent::MouseButtonPress, QPoint(5, 3), Qt::LeftButton);
    viewed.mouse(QEvent::MouseButtonRelease, QPoint(5, 3), Qt::LeftButton);
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 69–71 : pixel x=5 y=3"));
    QVERIFY(viewed.pixelFrame() && viewed.pixelFrame()->isVisible());
    viewed.mouse(QEvent::MouseMove, QPoint(0, 0));
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 69–71 : pixel x=5 y=3"));
}

// A pixel byte shows its pixel, scrolled into view and framed; a header
// byte selects its field here and in the inspector; a palette byte shows
// its colour.
void tst_BytePane::byteShowsPixelAndField()
{
    PaneWindow viewed;
    QVERIFY(viewed.showPane());
    QVERIFY(viewed.open(fresh(bitmaps::fromImage(numbered(3000, 2)))));
    viewed.clickByte(54 + 2900 * 3 + 1);
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 8754–8756 : pixel x=2900 y=1"));
    QVERIFY(viewed.scrolled().x() > 0);
    QVERIFY(viewed.pixelFrame()->isVisible());
    QVERIFY(viewed.area()->rect().contains(viewed.pixelFrame()->geometry().center()));

    viewed.action("actionProprietes")->trigger();
    QTableWidget *fields = nullptr;
    for (QTableWidget *table : viewed.window.findChildren<QTableWidget *>()) {
        if (table->accessibleName() == QString("Les champs"))
            fields = table;
    }
    QVERIFY(fields);
    viewed.clickByte(20);
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 18–21 : Largeur (biWidth) = 3000"));
    QVERIFY(!viewed.pixelFrame()->isVisible());
    QCOMPARE(fields->item(fields->currentRow(), 3)->text(), QString("biWidth"));

    bitmaps::Parts parts;
    parts.width = 2;
    parts.bitsPerPixel = 8;
    parts.palette = {qRgb(1, 2, 3), qRgb(0x12, 0x34, 0x56)};
    parts.pixels = QByteArray(4, '\1');
    QVERIFY(viewed.open(fresh(bitmaps::assemble(parts))));
    viewed.clickByte(59);
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 58–61 : couleur 1 de la palette = #123456"));
    const QImage swatch = shownPixmap(viewed.labelNamed("octetsSwatch")).toImage();
    QCOMPARE(swatch.pixel(1, 1), qRgb(0x12, 0x34, 0x56));
}

// Ctrl+C in the pane copies the selected bytes, before the window's own
// copy, whatever the picture.
void tst_BytePane::copyAsHex()
{
    PaneWindow viewed;
    QVERIFY(viewed.showPane());
    QVERIFY(viewed.open(fresh(picture())));
    viewed.clickByte(3);
    viewed.bytes()->setFocus();
    QTest::keySequence(viewed.bytes(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("96 00 00 00"));
    viewed.clickByte(0);
    QTest::keySequence(viewed.bytes(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("42 4D"));

    // A picture that is no bitmap shows its bytes all the same.
    QVERIFY(viewed.open(fresh(bitmaps::encoded(numbered(4, 4), "png"))));
    viewed.clickByte(1);
    QCOMPARE(viewed.selected(), QString("octet 1"));
    QTest::keySequence(viewed.bytes(), QKeySequence::Copy);
    QCOMPARE(QApplication::clipboard()->text(), QString("50"));
}

// A file rewritten while shown: the pane reads its new bytes, keeps its
// place, and names the new values.
void tst_BytePane::followsARewrittenFile()
{
    PaneWindow viewed;
    QVERIFY(viewed.showPane());
    const QString path = fresh(bitmaps::fromImage(numbered(40, 40)));
    QVERIFY(viewed.open(path));
    viewed.bytes()->scrollToOffset(160);
    viewed.clickByte(170);
    const qint64 top = viewed.bytes()->topOffset();
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 168–170 : pixel x=38 y=39"));

    const int opens = viewed.opens;
    QVERIFY(bitmaps::write(path, bitmaps::fromImage(numbered(60, 30))));
    QTRY_VERIFY(viewed.opens > opens);
    QCOMPARE(viewed.bytes()->topOffset(), top);
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 168–170 : pixel x=38 y=29"));
    viewed.clickByte(18);
    QCOMPARE(viewed.selected(), QString::fromUtf8("octets 18–21 : Largeur (biWidth) = 60"));
}

void tst_BytePane::goToByte_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("selected");
    QTest::addColumn<QString>("message");

    QTest::newRow("decimal") << "22" << "octets 22–25 : Hauteur (biHeight) = 4" << "";
    QTest::newRow("hexadecimal") << " 0x16 " << "octets 22–25 : Hauteur (biHeight) = 4" << "";
    QTest::newRow("hexadecimal, capitals") << "0X36" << "octets 54–56 : pixel x=0 y=3" << "";
    QTest::newRow("last byte") << "149" << "octets 147–149 : pixel x=7 y=0" << "";
    QTest::newRow("one past the end")
        << "150" << ""
        << "L'octet 150 est au-delà de la fin du fichier, qui compte 150 octets (le dernier est l'octet 149).";
    QTest::newRow("far past the end")
        << "0xFFFFFFFFFF" << ""
        << "L'octet 1099511627775 est au-delà de la fin du fichier, qui compte 150 octets (le dernier est l'octet 149).";
    QTest::newRow("not a number") << "douze" << ""
                                  << "« douze » n'est pas une position d'octet : écrivez un nombre décimal, ou "
                                     "hexadécimal après 0x.";
    QTest::newRow("negative") << "-4" << ""
                              << "« -4 » n'est pas une position d'octet : écrivez un nombre décimal, ou "
                                 "hexadécimal après 0x.";
}

// Ctrl+G takes a decimal or 0x offset and does what a click on that byte
// does; past the end, a message says so and nothing moves.
void tst_BytePane::goToByte()
{
    QFETCH(QString, typed);
    QFETCH(QString, selected);
    QFETCH(QString, message);

    PaneWindow viewed;
    QAction *goTo = viewed.action("actionAllerOctet");
    QCOMPARE(goTo->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_G));
    QVERIFY(!goTo->isEnabled());
    QVERIFY(viewed.open(fresh(picture())));
    QVERIFY(viewed.showPane());
    viewed.clickByte(2);
    const QString before = viewed.selected();
    const qint64 top = viewed.bytes()->topOffset();

    ModalAnswer<QInputDialog> input([typed](QInputDialog *dialog) {
        dialog->setTextValue(typed);
        dialog->accept();
    });
    QString shown;
    ModalAnswer<QMessageBox> warning([&shown](QMessageBox *box) {
        shown = box->text();
        box->accept();
    });
    goTo->trigger();
    QVERIFY(input.answered());
    QCOMPARE(shown, message);
    if (message.isEmpty()) {
        QCOMPARE(viewed.selected(), selected);
    } else {
        QCOMPARE(viewed.selected(), before);
        QCOMPARE(viewed.bytes()->topOffset(), top);
    }
}

QTEST_MAIN(tst_BytePane)
#include "tst_bytepane.moc"
