#pragma once

#include "instrumentfiles.h"

#include <QDialog>
#include <functional>

class QLabel;
class QPushButton;
class QTableWidget;

// The instrument's files, as its MicroPython lists them, with what the operator can do to
// them. The window does the work; the dialog only shows and asks.
class FilesDialog : public QDialog
{
    Q_OBJECT

public:
    explicit FilesDialog(QWidget *parent = nullptr);

    QTableWidget *Files_Table;
    QPushButton *Refresh_Button;
    QPushButton *Put_Button;
    QPushButton *Get_Button;
    QPushButton *Delete_Button;
    QPushButton *Run_Button;
    QPushButton *Close_Button;
    QLabel *Files_Status_Label;

    std::function<void()> onRefresh;
    std::function<void()> onPut;
    std::function<void(const QString &name, qint64 size)> onGet;
    std::function<void(const QString &name)> onDelete;
    std::function<void(const QString &name)> onRun;

    void setEntries(const QList<instrumentfiles::Entry> &entries);
    QList<instrumentfiles::Entry> entries() const { return m_entries; }
    // Selects the row of `name`; false when it is not listed.
    bool select(const QString &name);
    void setStatus(const QString &text);

private:
    // The selected file (not a folder), or none.
    const instrumentfiles::Entry *selected() const;
    void updateButtons();

    QList<instrumentfiles::Entry> m_entries;
};
