/*
 * Builds the help menu and its two entries. The shortcuts table is made anew each time it is asked
 * for: the menu bar is walked down through its submenus, the actions' current shortcuts become
 * rows, and the fixed rows of areaKeys follow. Key names go through keyText(), which splits a
 * sequence into modifiers and key and leaves the key to keyName(). The about box shows text made
 * from build-time constants and the running Qt's version.
 */
#include "helpmenu.h"

#include <QAction>
#include <QDate>
#include <QDialog>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QKeySequence>
#include <QLocale>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTableWidget>
#include <QVBoxLayout>

namespace {

// Keys that have a French name of their own.
QString keyName(int key)
{
    switch (key) {
    case Qt::Key_Space:
        return QString::fromUtf8("Espace");
    case Qt::Key_Backspace:
        return QString::fromUtf8("Retour arrière");
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return QString::fromUtf8("Entrée");
    case Qt::Key_Escape:
        return QString::fromUtf8("Échap");
    case Qt::Key_Left:
        return QString::fromUtf8("Flèche gauche");
    case Qt::Key_Right:
        return QString::fromUtf8("Flèche droite");
    case Qt::Key_Up:
        return QString::fromUtf8("Flèche haut");
    case Qt::Key_Down:
        return QString::fromUtf8("Flèche bas");
    case Qt::Key_PageUp:
        return QString::fromUtf8("Page précédente");
    case Qt::Key_PageDown:
        return QString::fromUtf8("Page suivante");
    case Qt::Key_Home:
        return QString::fromUtf8("Origine");
    case Qt::Key_End:
        return QString::fromUtf8("Fin");
    default:
        // Letters, digits and function keys read the same in French; the portable form keeps them
        // independent of the system's language.
        return QKeySequence(key).toString(QKeySequence::PortableText);
    }
}

// The commands of the image area that no menu holds, and their keys.
const char *const areaKeys[][2] = {
    {QT_TRANSLATE_NOOP("HelpMenu", "Faire défiler l'image"),
     QT_TRANSLATE_NOOP("HelpMenu", "Flèches, Page précédente, Page suivante, molette ; Maj+molette : de côté")},
    {QT_TRANSLATE_NOOP("HelpMenu", "Voir le coin supérieur gauche"), QT_TRANSLATE_NOOP("HelpMenu", "Origine")},
    {QT_TRANSLATE_NOOP("HelpMenu", "Voir le coin inférieur droit"), QT_TRANSLATE_NOOP("HelpMenu", "Fin")},
    {QT_TRANSLATE_NOOP("HelpMenu", "Déplacer l'image"),
     QT_TRANSLATE_NOOP("HelpMenu", "Glisser avec le bouton gauche")},
    {QT_TRANSLATE_NOOP("HelpMenu", "Zoomer autour du pixel sous le curseur"), QT_TRANSLATE_NOOP("HelpMenu", "Ctrl+molette")},
    {QT_TRANSLATE_NOOP("HelpMenu", "Quitter le plein écran"), QT_TRANSLATE_NOOP("HelpMenu", "Échap")},
    {QT_TRANSLATE_NOOP("HelpMenu", "Copier les octets choisis du volet Octets"), QT_TRANSLATE_NOOP("HelpMenu", "Ctrl+C")},
};

QString withoutMnemonic(QString text)
{
    // A doubled ampersand stands for a real one, so it is parked as a null character while the
    // single marks are removed, then put back: "&Zoom && &plan" becomes "Zoom & plan". Removing
    // the marks first would lose it.
    text.replace("&&", QString(QChar(0)));
    text.remove('&');
    text.replace(QChar(0), '&');
    return text;
}

// The commands of `menu` and of its submenus that have keys, as rows of the
// table: "Menu > Commande" and the keys.
void addRows(const QMenu *menu, const QString &path, QVector<QStringList> *rows)
{
    for (const QAction *action : menu->actions()) {
        const QString name = path + " > " + withoutMnemonic(action->text());
        // A submenu gets no row of its own: its name lengthens the path of the commands below it,
        // to any depth.
        if (action->menu()) {
            addRows(action->menu(), name, rows);
            continue;
        }
        QStringList keys;
        for (const QKeySequence &sequence : action->shortcuts())
            keys << HelpMenu::keyText(sequence);
        // Return and the keypad's Enter share a name.
        keys.removeDuplicates();
        // A command without keys is left out of the table.
        if (!keys.isEmpty())
            rows->append({name, keys.join(QStringLiteral(", "))});
    }
}

} // namespace

HelpMenu *HelpMenu::install(QMainWindow &window)
{
    return new HelpMenu(window);
}

HelpMenu::HelpMenu(QMainWindow &window) :
    QObject(&window),
    m_window(window)
{
    auto *menu = new QMenu(tr("&Aide"), window.menuBar());
    menu->setObjectName("menu_Aide");
    window.menuBar()->addMenu(menu);
    auto *shortcuts = new QAction(tr("&Raccourcis clavier"), &window);
    shortcuts->setObjectName("actionRaccourcisClavier");
    connect(shortcuts, &QAction::triggered, this, &HelpMenu::showShortcuts);
    auto *about = new QAction(tr("À &propos de Tavrel"), &window);
    about->setObjectName("actionAPropos");
    connect(about, &QAction::triggered, this, [this] {
        QMessageBox::about(&m_window, tr("À propos de Tavrel"), aboutText());
    });
    menu->addAction(shortcuts);
    menu->addAction(about);
}

QString HelpMenu::keyText(const QKeySequence &keys)
{
    QStringList chords;
    // A sequence may hold several chords pressed one after the other; they are joined by commas,
    // the keys of one chord by plus signs.
    for (int i = 0; i < keys.count(); ++i) {
#if QT_VERSION >= QT_VERSION_CHECK(6, 0, 0)
        // Qt 6 gives a QKeyCombination here, Qt 5 a plain int; both end as the same key code
        // combined with modifier bits.
        const int combination = keys[i].toCombined();
#else
        const int combination = keys[i];
#endif
        QStringList parts;
        if (combination & Qt::ControlModifier)
            parts << QStringLiteral("Ctrl");
        if (combination & Qt::AltModifier)
            parts << QStringLiteral("Alt");
        if (combination & Qt::ShiftModifier)
            parts << QStringLiteral("Maj");
        // The modifier bits must be cleared before the lookup, or no case of keyName() would
        // match. Alt with Return thus gives "Alt", then "Entrée", joined as "Alt+Entrée".
        parts << keyName(combination & ~int(Qt::KeyboardModifierMask));
        chords << parts.join('+');
    }
    return chords.join(QStringLiteral(", "));
}

QString HelpMenu::aboutText()
{
    // The build defines the date as ISO text, year first; it is parsed so that the French locale
    // can write the month's name, whatever the system's language.
    const QDate released = QDate::fromString(QStringLiteral(TAVREL_RELEASE_DATE), Qt::ISODate);
    return tr("<h3>Tavrel %1</h3>"
              "<p>Version du %2.</p>"
              "<p>Tavrel montre une image bitmap Windows (.bmp) et ce que disent ses en-têtes.</p>"
              "<p>Bitmaps lus : en-têtes OS/2 1.x et 2.x, Windows de 40, 52, 56, 108 et 124 octets ; "
              "1, 2, 4, 8, 16, 24, 32 et 64 bits par pixel ; lignes sans compression, RLE4, RLE8, RLE24, "
              "Huffman 1D, champs de bits, flux JPEG et PNG.</p>"
              "<p>Distribué sous la licence MIT.</p>"
              "<p>Qt %3 (à l'exécution).</p>")
        .arg(QStringLiteral(TAVREL_VERSION), QLocale(QLocale::French).toString(released, "d MMMM yyyy"),
             QString::fromLatin1(qVersion()));
}

void HelpMenu::showShortcuts()
{
    // Collected at each call, so that shortcuts changed or menus added since the start are seen.
    QVector<QStringList> rows;
    for (const QAction *entry : m_window.menuBar()->actions()) {
        if (entry->menu())
            addRows(entry->menu(), withoutMnemonic(entry->text()), &rows);
    }
    // The table holds only marked source strings; tr() looks them up here, in the same "HelpMenu"
    // context they were marked with.
    for (const auto &row : areaKeys)
        rows.append({tr(row[0]), tr(row[1])});

    auto *dialog = new QDialog(&m_window);
    dialog->setObjectName("raccourcisDialog");
    // Each call makes a new dialog, which frees itself on closing; without this, closed ones would
    // pile up until the window is destroyed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->setWindowTitle(tr("Raccourcis clavier"));
    auto *table = new QTableWidget(rows.size(), 2, dialog);
    table->setObjectName("raccourcisTable");
    table->setHorizontalHeaderLabels({tr("Commande"), tr("Touches")});
    table->setAccessibleName(tr("Raccourcis clavier"));
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->verticalHeader()->hide();
    for (int r = 0; r < rows.size(); ++r) {
        for (int c = 0; c < 2; ++c)
            table->setItem(r, c, new QTableWidgetItem(rows.at(r).at(c)));
    }
    // Needs the cells filled in, since widths come from their contents. The last column then takes
    // whatever room is left.
    table->resizeColumnsToContents();
    table->horizontalHeader()->setStretchLastSection(true);
    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Close, dialog);
    // The Close button has the reject role, so it is rejected(), not accepted(), that it raises.
    connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    auto *layout = new QVBoxLayout(dialog);
    layout->addWidget(table);
    layout->addWidget(buttons);
    dialog->resize(560, 480);
    // Not modal: the call returns at once and the table can stay open beside the picture while its
    // keys are tried.
    dialog->show();
}
