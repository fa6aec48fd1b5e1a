#ifndef INSPECTOR_H
#define INSPECTOR_H

#include <QObject>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <memory>

class HeaderReport;
class InspectorWindow;
class MainWindow;
QT_BEGIN_NAMESPACE
class QAction;
QT_END_NAMESPACE

// "Fichier > Propriétés…": a window that shows everything the headers of
// the main window's file say, and follows that window from file to file.
//
// The report reads only headers, masks, palette and profile, as fast for a
// giant bitmap as for a small one, and is read here, on the GUI thread. What
// a run-length or Huffman stream holds, or which indices rows use, takes a
// pass over the pixels: that check runs on a worker thread, adds its
// anomalies when done, and is dropped when another file is opened.
class Inspector : public QObject
{
    Q_OBJECT

public:
    // Adds the command to the window, once shown, for as long as the window lives.
    static Inspector *install(MainWindow &window);
    ~Inspector() override;

    // Selects the field of index `field` of the file's report, when the
    // inspector is open.
    void selectField(int field);

    // Whether the pixels of the file shown are still being checked.
    bool isChecking() const { return m_checking; }

signals:
    // The stream check of the file shown has ended, with or without anomalies.
    void streamChecked();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    explicit Inspector(MainWindow &window);

    void addAction();
    void show();
    // Reads the report of the window's file and shows it.
    void inspect();
    void checkStream(const HeaderReport &report);
    void checked(int generation, const HeaderReport &report);

    MainWindow &m_window;
    QAction *m_action = nullptr;
    InspectorWindow *m_inspectorWindow = nullptr;
    // The file the main window shows, and whether the inspector shows it.
    QString m_path;
    bool m_shown = false;
    bool m_checking = false;

    QThreadPool m_pool;
    std::shared_ptr<std::atomic<int>> m_generation;
};

#endif // INSPECTOR_H
