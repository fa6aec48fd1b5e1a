#include "headercheck.h"

#include "regularfile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace {

// The three decoded fields end at byte 25; a shorter file cannot hold them.
const qint64 tailleMinimaleEntete = 26;

QString tr(const char *text)
{
    return QCoreApplication::translate("MainWindow", text);
}

// The file name as a warning shows it: on one line, every control character
// shown as "?", and shortened in its middle to `largeur` pixels at most, so
// that no name can make the warning wider than that.
QString nomAffichable(const QString &nomFichier, const QFontMetrics &metriques, int largeur)
{
    QString nom = QDir::toNativeSeparators(nomFichier);
    for (QChar &caractere : nom) {
        if (caractere.category() == QChar::Other_Control || caractere.category() == QChar::Other_Format)
            caractere = QLatin1Char('?');
    }
    return metriques.elidedText(nom, Qt::ElideMiddle, largeur);
}

} // namespace

namespace HeaderCheck {

bool read(QFile &file, const QString &path, unsigned char *header, qint64 size, QString *error)
{
    if (!RegularFile::open(file, path, error))
        return false;
    std::fill(header, header + size, 0);
    const qint64 lus = file.read(reinterpret_cast<char *>(header), size);
    if (lus < 0) {
        *error = tr("La lecture a échoué : %1").arg(file.errorString());
        return false;
    }
    if (lus == 0) {
        *error = tr("Le fichier est vide.");
        return false;
    }
    if (lus < tailleMinimaleEntete) {
        const QString contenu = lus == 1 ? tr("Il ne contient qu'un octet")
                                         : tr("Il ne contient que %1 octets").arg(lus);
        *error = tr("%1, alors qu'il en faut au moins %2 pour lire dans l'en-tête BMP la taille "
                    "du fichier, la largeur et la hauteur de l'image.")
                     .arg(contenu, QString::number(tailleMinimaleEntete));
        return false;
    }
    return true;
}

void warn(QWidget *window, const QString &path, const QString &reason)
{
    QMessageBox message(QMessageBox::Warning, "Tavrel", QString(), QMessageBox::Ok, window);
    // The box wraps its text at half the screen's width, and at 420 to 500
    // pixels at most, as Qt's version has it; its icon and margins take some
    // 75 pixels of that. A name that fits needs no wrapping.
    const int largeurNom = qMin(window->screen()->availableGeometry().width() / 2, 420) - 100;
    message.setTextFormat(Qt::PlainText);
    message.setText(tr("Impossible de lire l'en-tête du fichier\n%1\n\n%2")
                        .arg(nomAffichable(path, message.fontMetrics(), largeurNom), reason));
    message.exec();
}

} // namespace HeaderCheck
