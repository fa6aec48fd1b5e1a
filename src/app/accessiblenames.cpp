/*
 * Gives screen readers a name and description for the image area, and descriptions for the status
 * bar's labels. The widgets are looked up at run time, by object name or by position, so this has
 * to run once the window has its form and its status bar labels.
 */
#include "accessiblenames.h"

#include <QCoreApplication>
#include <QLabel>
#include <QMainWindow>
#include <QStatusBar>

#include <algorithm>

void installAccessibleNames(QMainWindow &window)
{
    const auto tr = [](const char *text) { return QCoreApplication::translate("AccessibleNames", text); };
    if (QWidget *area = window.findChild<QWidget *>("formLayoutWidget")) {
        area->setAccessibleName(tr("Zone de l'image"));
        area->setAccessibleDescription(tr("L'image ouverte, que l'on fait défiler et que l'on zoome"));
    }
    // The status bar's own labels, in the order the window adds them.
    const QList<QLabel *> labels =
        window.statusBar()->findChildren<QLabel *>(QString(), Qt::FindDirectChildrenOnly);
    // Their texts ("Largeur=127 pixels") name them: they are described.
    const char *const descriptions[] = {
        QT_TRANSLATE_NOOP("AccessibleNames", "La largeur de l'image en pixels, lue dans l'en-tête"),
        QT_TRANSLATE_NOOP("AccessibleNames", "La hauteur de l'image en pixels, lue dans l'en-tête ; "
                                             "négative pour des lignes rangées de haut en bas"),
        QT_TRANSLATE_NOOP("AccessibleNames", "La taille du fichier en octets, lue dans l'en-tête"),
    };
    // Labels and descriptions pair by index; with fewer than three labels the rest are skipped,
    // and a fourth label would be left alone.
    for (int i = 0; i < std::min<int>(3, int(labels.size())); ++i)
        labels.at(i)->setAccessibleDescription(tr(descriptions[i]));
}
