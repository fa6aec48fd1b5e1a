/*
 * Declares a dialog that owns its generated form and takes its label texts from the caller.
 */
#ifndef DIALOG_H
#define DIALOG_H

#include <QDialog>

QT_BEGIN_NAMESPACE
namespace Ui { class Dialog; }
QT_END_NAMESPACE

class Dialog : public QDialog
{
    Q_OBJECT

public:
    explicit Dialog(QWidget *parent = nullptr);
    ~Dialog();

    void getTexte(QString l, QString h, QString t);

private:
    Ui::Dialog *ui;
};

#endif // DIALOG_H
