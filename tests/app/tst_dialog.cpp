/*
 * Checks the size dialog both through Dialog and through the bare Ui::Dialog form. Most tests
 * build a dialog, fill its labels with getTexte and look the widgets up by object name, so those
 * names are part of what is tested. Others set up the form on a plain QDialog, to see what setupUi
 * and retranslateUi do by themselves. The closing tests run the modal loop for real, with an
 * answer prepared beforehand that acts on the dialog once it is shown.
 */
#include "dialog.h"
#include "windowsupport.h"
#include "ui_dialog.h"

#include <QPushButton>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QPointer>
#include <QtTest>

class tst_Dialog : public QObject
{
    Q_OBJECT

private slots:
    void form_data();
    void form();
    void dialogAsBuilt();
    void existingObjectNameKept();
    void getTexte_data();
    void getTexte();
    void closing_data();
    void closing();
    void canBeShownAgain();
    void resizingMovesNothing();
    void retranslateResetsValues();
    void languageChangeKeepsTexts();
    void destructionTakesWidgets();
};

void tst_Dialog::form_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("parentName");
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("role");
    QTest::addColumn<QString>("text");

    // The roles are stored as int, the type of their column, and turned back into
    // QFormLayout::ItemRole by the test.
    const int label = QFormLayout::LabelRole;
    const int field = QFormLayout::FieldRole;
    QTest::newRow("label") << "label" << "QLabel" << "formLayoutWidget" << 0 << label
                           << "Largeur (pixels) :";
    QTest::newRow("label_2") << "label_2" << "QLabel" << "formLayoutWidget" << 1 << label
                             << "Hauteur (pixels) :";
    QTest::newRow("label_3") << "label_3" << "QLabel" << "formLayoutWidget" << 2 << label
                             << "Taille (octets) :";
    QTest::newRow("largeurLbl") << "largeurLbl" << "QLabel" << "formLayoutWidget" << 0 << field << "0";
    QTest::newRow("hauteurLbl") << "hauteurLbl" << "QLabel" << "formLayoutWidget" << 1 << field << "0";
    QTest::newRow("tailleLbl") << "tailleLbl" << "QLabel" << "formLayoutWidget" << 2 << field << "0";
    // Row -1 fills the column for objects that are not labels; the test does not read row, role or
    // text for them.
    QTest::newRow("formLayoutWidget") << "formLayoutWidget" << "QWidget" << "Dialog" << -1 << 0 << "";
    QTest::newRow("buttonBox") << "buttonBox" << "QDialogButtonBox" << "Dialog" << -1 << 0 << "";
    QTest::newRow("formLayout") << "formLayout" << "QFormLayout" << "formLayoutWidget" << -1 << 0 << "";
}

void tst_Dialog::form()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, parentName);
    QFETCH(int, row);
    QFETCH(int, role);
    QFETCH(QString, text);

    Dialog dialog(nullptr);
    // The search is recursive and by QObject, so it also finds the layout, which is not a widget,
    // and the labels nested inside formLayoutWidget.
    const QObject *object = dialog.findChild<QObject *>(name);
    QVERIFY(object);
    QCOMPARE(object->metaObject()->className(), qPrintable(className));
    QCOMPARE(object->parent()->objectName(), parentName);

    if (auto *label = qobject_cast<const QLabel *>(object)) {
        QCOMPARE(label->text(), text);
        // Finding the label at its row and role ties each caption to its value: both sit in the
        // same row, one as label and one as field.
        const auto *layout = dialog.findChild<QFormLayout *>("formLayout");
        QCOMPARE(layout->itemAt(row, QFormLayout::ItemRole(role))->widget(), label);
    }
}

void tst_Dialog::dialogAsBuilt()
{
    QWidget parent;
    Dialog dialog(&parent);

    QCOMPARE(dialog.parentWidget(), &parent);
    QVERIFY(!dialog.isVisible());
    QCOMPARE(dialog.objectName(), QString("Dialog"));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
    QCOMPARE(dialog.size(), QSize(311, 209));
    QCOMPARE(dialog.windowModality(), Qt::WindowModal);
    // The dialog has no layout of its own; its two direct widgets are placed by the fixed
    // geometries checked below.
    QVERIFY(!dialog.layout());
    // With this attribute set, closing would delete the dialog, which must not happen to one that
    // lives on the stack or is shown again.
    QVERIFY(!dialog.testAttribute(Qt::WA_DeleteOnClose));

    auto *buttons = dialog.findChild<QDialogButtonBox *>("buttonBox");
    QCOMPARE(buttons->geometry(), QRect(20, 170, 271, 32));
    QCOMPARE(buttons->orientation(), Qt::Horizontal);
    QCOMPARE(buttons->standardButtons(), QDialogButtonBox::Ok);
    QCOMPARE(buttons->buttons().size(), 1);

    QCOMPARE(dialog.findChild<QWidget *>("formLayoutWidget")->geometry(), QRect(10, 20, 281, 141));
    const auto *layout = dialog.findChild<QFormLayout *>("formLayout");
    QCOMPARE(layout->contentsMargins(), QMargins(0, 0, 0, 0));
    QCOMPARE(layout->rowCount(), 3);

    const QMetaObject &meta = Dialog::staticMetaObject;
    QCOMPARE(meta.className(), "Dialog");
    QCOMPARE(meta.superClass(), &QDialog::staticMetaObject);
    // The offset is the number of methods inherited, so an equal count means that Dialog adds no
    // signal, slot or invokable method. The next line says the same of properties.
    QCOMPARE(meta.methodCount(), meta.methodOffset());
    QCOMPARE(meta.propertyCount(), meta.propertyOffset());
}

void tst_Dialog::existingObjectNameKept()
{
    QDialog dialog;
    dialog.setObjectName("tailles");
    // setupUi names the dialog only if it has no name yet, so a name set beforehand survives.
    Ui::Dialog form;
    form.setupUi(&dialog);
    QCOMPARE(dialog.objectName(), QString("tailles"));
}

// Despite its name, getTexte writes: its three arguments go to the width, height and size labels.
// The rows use empty and non-numeric texts to show that they are displayed as given, without
// parsing.
void tst_Dialog::getTexte_data()
{
    QTest::addColumn<QStringList>("texts");

    QTest::newRow("numbers") << QStringList{"640", "480", "921654"};
    QTest::newRow("order is width, height, size") << QStringList{"l", "h", "t"};
    QTest::newRow("empty") << QStringList{"", "", ""};
    QTest::newRow("not numbers") << QStringList{"-1", "x y", "Taille=3 octets"};
}

void tst_Dialog::getTexte()
{
    QFETCH(QStringList, texts);

    Dialog dialog(nullptr);
    dialog.getTexte(texts[0], texts[1], texts[2]);

    QCOMPARE(dialog.findChild<QLabel *>("largeurLbl")->text(), texts[0]);
    QCOMPARE(dialog.findChild<QLabel *>("hauteurLbl")->text(), texts[1]);
    QCOMPARE(dialog.findChild<QLabel *>("tailleLbl")->text(), texts[2]);
    // The captions and the title must be untouched by the call.
    QCOMPARE(dialog.findChild<QLabel *>("label")->text(), QString("Largeur (pixels) :"));
    QCOMPARE(dialog.findChild<QLabel *>("label_2")->text(), QString("Hauteur (pixels) :"));
    QCOMPARE(dialog.findChild<QLabel *>("label_3")->text(), QString("Taille (octets) :"));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
}

void tst_Dialog::closing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("result");

    QTest::newRow("OK button") << "OK" << int(QDialog::Accepted);
    QTest::newRow("Enter") << "Enter" << int(QDialog::Accepted);
    QTest::newRow("Escape") << "Escape" << int(QDialog::Rejected);
    QTest::newRow("close button") << "close" << int(QDialog::Rejected);
}

void tst_Dialog::closing()
{
    QFETCH(QString, how);
    QFETCH(int, result);

    QWidget parent;
    parent.show();
    Dialog dialog(&parent);
    dialog.getTexte("1", "2", "3");
    QSignalSpy finished(&dialog, &QDialog::finished);

    // Prepared before exec(), which blocks until the dialog closes. The captured row value
    // outlives the call, as exec() returns within this function.
    ModalAnswer<Dialog> answer([&](Dialog *shown) {
        if (how == "OK") {
            QTest::mouseClick(shown->findChild<QDialogButtonBox *>()->button(QDialogButtonBox::Ok),
                              Qt::LeftButton);
        } else if (how == "Enter") {
            // The key goes to the dialog and not to the button, so this passes only if OK acts as
            // the default button.
            QTest::keyClick(shown, Qt::Key_Return);
        } else if (how == "Escape") {
            QTest::keyClick(shown, Qt::Key_Escape);
        } else {
            // Sent to the native window's handle, this takes the path of a close asked for by the
            // window system, which QDialog turns into a rejection.
            QCloseEvent closeRequest;
            QCoreApplication::sendEvent(shown->windowHandle(), &closeRequest);
        }
    });
    QCOMPARE(dialog.exec(), result);
    QVERIFY(answer.answered());
    QVERIFY(!dialog.isVisible());
    // One signal only: closing must not report the result twice.
    QCOMPARE(finished.count(), 1);
    QCOMPARE(finished.first().first().toInt(), result);
}

void tst_Dialog::canBeShownAgain()
{
    Dialog dialog(nullptr);
    dialog.getTexte("7", "8", "9");
    // open() returns at once, unlike exec(), so the test can go on acting on the dialog while it
    // is shown.
    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    dialog.accept();
    QVERIFY(!dialog.isVisible());

    dialog.open();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // Closing only hid the dialog, so the text set before the first showing is still there.
    QCOMPARE(dialog.findChild<QLabel *>("tailleLbl")->text(), QString("9"));
    dialog.getTexte("1", "2", "3");
    QCOMPARE(dialog.findChild<QLabel *>("largeurLbl")->text(), QString("1"));
    dialog.reject();
}

void tst_Dialog::resizingMovesNothing()
{
    Dialog dialog(nullptr);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    // One size larger and one smaller than the built 311 x 209. At 150 x 100 the button box, whose
    // top is at 170, falls outside the dialog and still must not move.
    for (const QSize size : {QSize(600, 500), QSize(150, 100)}) {
        dialog.resize(size);
        // Gives the event loop time to deliver the resize and anything it might set off before the
        // geometries are read.
        QTest::qWait(20);
        QCOMPARE(dialog.findChild<QWidget *>("buttonBox")->geometry(), QRect(20, 170, 271, 32));
        QCOMPARE(dialog.findChild<QWidget *>("formLayoutWidget")->geometry(),
                 QRect(10, 20, 281, 141));
    }
}

void tst_Dialog::retranslateResetsValues()
{
    QDialog dialog;
    Ui::Dialog form;
    form.setupUi(&dialog);
    form.largeurLbl->setText("640");
    form.hauteurLbl->setText("480");
    form.tailleLbl->setText("921654");
    form.label->clear();
    dialog.setWindowTitle("autre");

    // The zeros belong to the form's translatable texts, so this call overwrites the values along
    // with the captions. Calling it on a filled dialog loses its numbers until getTexte runs
    // again.
    form.retranslateUi(&dialog);

    QCOMPARE(form.largeurLbl->text(), QString("0"));
    QCOMPARE(form.hauteurLbl->text(), QString("0"));
    QCOMPARE(form.tailleLbl->text(), QString("0"));
    QCOMPARE(form.label->text(), QString("Largeur (pixels) :"));
    QCOMPARE(dialog.windowTitle(), QString("Dialog"));
}

void tst_Dialog::languageChangeKeepsTexts()
{
    Dialog dialog(nullptr);
    dialog.getTexte("640", "480", "921654");
    QEvent languageChange(QEvent::LanguageChange);
    // Sent straight to the dialog, without installing a translator. The value stays 640, so the
    // event does not lead to retranslateUi, which would have put back 0.
    QCoreApplication::sendEvent(&dialog, &languageChange);
    QCOMPARE(dialog.findChild<QLabel *>("largeurLbl")->text(), QString("640"));
}

void tst_Dialog::destructionTakesWidgets()
{
    auto *dialog = new Dialog(nullptr);
    // A QPointer becomes null when its object is destroyed, so it can be tested after the delete
    // where a plain pointer would dangle.
    QList<QPointer<QObject>> children;
    for (QObject *child : dialog->findChildren<QObject *>())
        children << child;
    // The nine objects listed in form_data are the minimum; the search is recursive and also
    // returns the OK button. Without this check an empty list would pass the loop below.
    QVERIFY(children.size() >= 9);

    delete dialog;
    for (const QPointer<QObject> &child : children)
        QVERIFY(child.isNull());
}

QTEST_MAIN(tst_Dialog)
#include "tst_dialog.moc"
