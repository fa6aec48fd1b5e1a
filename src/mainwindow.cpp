#include "mainwindow.h"
#include "ui_mainwindow.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGuiApplication>
#include <QMessageBox>
#include <QPixmap>
#include <QtEndian>

#include <algorithm>
#include <iterator>

namespace {

// The three decoded fields end at byte 25; a shorter file cannot hold them.
const qint64 tailleMinimaleEntete = 26;

// Size of the OS/2 1.x information header, whose width and height are 16-bit.
const int tailleEnteteOs2 = 12;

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

// Shows the header values and the picture of the named file. A header that
// cannot be read is reported and changes nothing on screen.
bool MainWindow::loadFile(const QString &nomFichierBmp)
{
    QString erreur;
    if (!ouvrirFichier(nomFichierBmp, &erreur)) {
        QMessageBox::warning(this, "Tavrel",
                             tr("Impossible de lire l'en-tête du fichier\n%1\n\n%2")
                                 .arg(QDir::toNativeSeparators(nomFichierBmp), erreur));
        return false;
    }
    afficherDonneesBmp();

    // A large picture takes seconds to load, during which the window cannot answer.
    QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    const QPixmap image(nomFichierBmp);
    QGuiApplication::restoreOverrideCursor();

    if (image.isNull())
        ui->imageBMP->setText(tr("Image illisible : son format n'est pas reconnu."));
    else
        ui->imageBMP->setPixmap(image);
    return true;
}

// Reads the first bytes of the file into enteteBmp. Only a successful read
// replaces the header, and it replaces all of it: bytes past the end of a
// short file are zero, never left over from an earlier file.
bool MainWindow::ouvrirFichier(QString fichier, QString *erreur)
{
    auto echec = [erreur](const QString &raison) {
        if (erreur)
            *erreur = raison;
        return false;
    };

    // Opening a named pipe or a device would block or never end: only
    // regular files are read.
    const QFileInfo info(fichier);
    if (!info.exists())
        return echec(tr("Ce fichier n'existe pas."));
    if (info.isDir())
        return echec(tr("C'est un dossier."));
    if (!info.isFile())
        return echec(tr("Ce n'est pas un fichier ordinaire (tube nommé, périphérique ou socket)."));
    if (!info.isReadable())
        return echec(tr("Vous n'avez pas le droit de lire ce fichier."));

    // Unbuffered: a buffered file would read 16 KiB ahead for a 54-byte header.
    QFile fichierBmp(fichier);
    if (!fichierBmp.open(QIODevice::ReadOnly | QIODevice::Unbuffered))
        return echec(tr("Il ne peut pas être ouvert : %1").arg(fichierBmp.errorString()));

    unsigned char entete[sizeof enteteBmp] = {};
    const qint64 lus = fichierBmp.read(reinterpret_cast<char *>(entete), sizeof entete);
    if (lus < 0)
        return echec(tr("La lecture a échoué : %1").arg(fichierBmp.errorString()));
    if (lus < tailleMinimaleEntete)
        return echec(tr("Il ne contient que %1 octets, trop peu pour un en-tête BMP "
                        "(%2 octets au moins).").arg(lus).arg(tailleMinimaleEntete));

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
    return qFromLittleEndian<qint32>(enteteBmp + debut);
}

void MainWindow::writeSizes(int l, int h, int t)
{
    largeurBMP->setText("Largeur=" + QString::number(l) + " pixels");
    hauteurBMP->setText("Hauteur=" + QString::number(h) + " pixels");
    // The size field is unsigned: sizes of 2 GiB and more arrive as negative ints.
    tailleBMP->setText("Taille=" + QString::number(static_cast<quint32>(t)) + " octets");
}
