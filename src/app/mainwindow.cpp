#include "mainwindow.h"
#include "ui_mainwindow.h"

#include "pictureopenedevent.h"
#include "picturereader.h"
#include "regularfile.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QScreen>
#include <QtEndian>

#include <algorithm>
#include <iterator>
#include <utility>

namespace {

// The three decoded fields end at byte 25; a shorter file cannot hold them.
const qint64 tailleMinimaleEntete = 26;

// Size of the OS/2 1.x information header, whose width and height are 16-bit.
const int tailleEnteteOs2 = 12;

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

void avertir(QWidget *fenetre, const QString &nomFichier, const QString &raison)
{
    QMessageBox message(QMessageBox::Warning, "Tavrel", QString(), QMessageBox::Ok, fenetre);
    // The box wraps its text at half the screen's width, and at 420 to 500
    // pixels at most, as Qt's version has it; its icon and margins take some
    // 75 pixels of that. A name that fits needs no wrapping.
    const int largeurNom = qMin(fenetre->screen()->availableGeometry().width() / 2, 420) - 100;
    message.setTextFormat(Qt::PlainText);
    message.setText(MainWindow::tr("Impossible de lire l'en-tête du fichier\n%1\n\n%2")
                        .arg(nomAffichable(nomFichier, message.fontMetrics(), largeurNom), raison));
    message.exec();
}

} // namespace

MainWindow::MainWindow(QWidget *parent) :
    QMainWindow(parent),
    ui(new Ui::MainWindow)
{
    ui->setupUi(this);

    largeurBMP = new QLabel();
    hauteurBMP = new QLabel();
    tailleBMP = new QLabel();
    ui->statusBar->addWidget(largeurBMP, 1);
    ui->statusBar->addWidget(hauteurBMP, 2);
    ui->statusBar->addWidget(tailleBMP, 3);

    writeSizes(0, 0, 0);
}

MainWindow::~MainWindow()
{
    delete ui;
}

void MainWindow::on_actionQuitter_triggered()
{
    close();
}

void MainWindow::on_actionOuvrir_triggered()
{
    const QString nomFichierBmp = QFileDialog::getOpenFileName(this, "Ouvrir une image", QString(),
                                                               "Images (*.bmp)");
    if (!nomFichierBmp.isEmpty())
        loadFile(nomFichierBmp);
}

// Shows the header values and the picture of the named file, both read from
// one open of the file. A header that cannot be read is reported and changes
// nothing on screen.
bool MainWindow::loadFile(const QString &nomFichierBmp)
{
    QFile fichierBmp;
    QString erreur;
    if (!ouvrirFichier(nomFichierBmp, &erreur, &fichierBmp)) {
        avertir(this, nomFichierBmp, erreur);
        return false;
    }
    afficherDonneesBmp();

    // A picture that must be decoded whole can take seconds, during which the
    // window cannot answer.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    PictureReader lecteur(fichierBmp, ui->formLayoutWidget->size());
    QImage image = lecteur.read();
    QGuiApplication::restoreOverrideCursor();

    if (image.isNull()) {
        // The reason may be wider than the image area, which clips it.
        ui->imageBMP->setWordWrap(true);
        ui->imageBMP->setText(lecteur.errorString());
    } else {
        // A word-wrapping label takes the height its text would need, none
        // for a picture.
        ui->imageBMP->setWordWrap(false);
        ui->imageBMP->setPixmap(QPixmap::fromImage(std::move(image)));
    }
    PictureOpenedEvent opened(nomFichierBmp, fichierBmp.size(),
                              fichierBmp.fileTime(QFileDevice::FileModificationTime), lecteur.wholePicture());
    QCoreApplication::sendEvent(this, &opened);
    return true;
}

// Reads the first bytes of the file into enteteBmp. Only a successful read
// replaces the header, and it replaces all of it: bytes past the end of a
// short file are zero, never left over from an earlier file. The file stays
// open in `fichierOuvert` when one is given, for reading the picture.
bool MainWindow::ouvrirFichier(QString fichier, QString *erreur, QFile *fichierOuvert)
{
    auto echec = [erreur](const QString &raison) {
        if (erreur)
            *erreur = raison;
        return false;
    };

    QFile fichierLocal;
    QFile &fichierBmp = fichierOuvert ? *fichierOuvert : fichierLocal;
    QString raison;
    if (!RegularFile::open(fichierBmp, fichier, &raison))
        return echec(raison);

    unsigned char entete[sizeof enteteBmp] = {};
    const qint64 lus = fichierBmp.read(reinterpret_cast<char *>(entete), sizeof entete);
    if (lus < 0)
        return echec(tr("La lecture a échoué : %1").arg(fichierBmp.errorString()));
    if (lus == 0)
        return echec(tr("Le fichier est vide."));
    if (lus < tailleMinimaleEntete) {
        const QString contenu = lus == 1 ? tr("Il ne contient qu'un octet")
                                         : tr("Il ne contient que %1 octets").arg(lus);
        return echec(tr("%1, alors qu'il en faut au moins %2 pour lire dans l'en-tête BMP la taille "
                        "du fichier, la largeur et la hauteur de l'image.")
                         .arg(contenu, QString::number(tailleMinimaleEntete)));
    }

    std::copy(std::begin(entete), std::end(entete), std::begin(enteteBmp));
    return true;
}

void MainWindow::afficherDonneesBmp()
{
    taille = rendValeur(2);
    if (rendValeur(14) == tailleEnteteOs2) {
        largeur = qFromLittleEndian<quint16>(enteteBmp + 18);
        hauteur = qFromLittleEndian<quint16>(enteteBmp + 20);
    } else {
        largeur = rendValeur(18);
        hauteur = rendValeur(22);
    }
    writeSizes(largeur, hauteur, taille);
}

int MainWindow::rendValeur(int debut)
{
    if (debut < 0 || debut > int(sizeof enteteBmp) - 4)
        return 0;
    return qFromLittleEndian<qint32>(enteteBmp + debut);
}

void MainWindow::writeSizes(int l, int h, int t)
{
    largeurBMP->setText("Largeur=" + QString::number(l) + " pixels");
    hauteurBMP->setText("Hauteur=" + QString::number(h) + " pixels");
    // The size field is unsigned: sizes of 2 GiB and more arrive as negative ints.
    tailleBMP->setText("Taille=" + QString::number(static_cast<quint32>(t)) + " octets");
}
