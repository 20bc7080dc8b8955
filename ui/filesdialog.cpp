/*
 * Shows the instrument's files in a two-column table and turns button clicks into calls of the
 * callbacks that the owner sets; it copies, deletes and runs nothing itself. setEntries() stores
 * the list and fills the table so that row n shows entry n of m_entries, and selected() relies on
 * this to get from the selected row back to its entry. The buttons that need a file follow the
 * selection through updateButtons(). A button whose callback is not set does nothing.
 */
#include "filesdialog.h"

#include "words.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

FilesDialog::FilesDialog(QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("FilesDialog"));
    setWindowTitle(QStringLiteral("Files on the VRT52000"));
    // Sorting stays off, as it is by default: it would move rows away from their index in
    // m_entries, and selected() would return the wrong file.
    Files_Table = new QTableWidget(0, 2, this);
    Files_Table->setObjectName(QStringLiteral("Files_Table"));
    Files_Table->setHorizontalHeaderLabels({QStringLiteral("Name"), QStringLiteral("Size")});
    Files_Table->horizontalHeader()->setSectionResizeMode(0, QHeaderView::Stretch);
    Files_Table->horizontalHeader()->setSectionResizeMode(1, QHeaderView::ResizeToContents);
    Files_Table->verticalHeader()->hide();
    Files_Table->setSelectionBehavior(QAbstractItemView::SelectRows);
    Files_Table->setSelectionMode(QAbstractItemView::SingleSelection);
    Files_Table->setEditTriggers(QAbstractItemView::NoEditTriggers);

    const auto button = [this](const char *name, const QString &text, const QString &hint) {
        auto *b = new QPushButton(text, this);
        b->setObjectName(QLatin1String(name));
        b->setToolTip(hint);
        // A push button in a QDialog is auto-default unless told otherwise, so Enter could click
        // one, Delete or Run included.
        b->setAutoDefault(false);
        return b;
    };
    Refresh_Button = button("Refresh_Button", QStringLiteral("Refresh"),
                            QStringLiteral("Lists the instrument's files again"));
    Put_Button = button("Put_Button", QStringLiteral("Put\u2026"),
                        QStringLiteral("Copies a local file to the instrument; an older file "
                                       "of that name is replaced only once the copy is checked"));
    Get_Button = button("Get_Button", QStringLiteral("Get\u2026"),
                        QStringLiteral("Copies the selected file from the instrument"));
    Delete_Button = button("Delete_Button", QStringLiteral("Delete"),
                           QStringLiteral("Removes the selected file from the instrument"));
    Run_Button = button("Run_Button", QStringLiteral("Run"),
                        QStringLiteral("Runs the selected file on the instrument; its output "
                                       "shows in the console"));
    Close_Button = button("Close_Button", QStringLiteral("Close"), QString());
    Files_Status_Label = new QLabel(this);
    Files_Status_Label->setObjectName(QStringLiteral("Files_Status_Label"));
    Files_Status_Label->setWordWrap(true);

    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {Refresh_Button, Put_Button, Get_Button, Delete_Button, Run_Button})
        buttons->addWidget(b);
    buttons->addStretch();
    buttons->addWidget(Close_Button);
    auto *top = new QHBoxLayout;
    top->addWidget(Files_Table, 1);
    top->addLayout(buttons);
    auto *all = new QVBoxLayout(this);
    all->addLayout(top, 1);
    all->addWidget(Files_Status_Label);
    resize(420, 300);

    connect(Refresh_Button, &QPushButton::clicked, this, [this] {
        if (onRefresh)
            onRefresh();
    });
    connect(Put_Button, &QPushButton::clicked, this, [this] {
        if (onPut)
            onPut();
    });
    connect(Get_Button, &QPushButton::clicked, this, [this] {
        // The condition is the callback alone: with no file selected it is still called, with an
        // empty name and size 0.
        if (const auto *e = selected(); onGet)
            onGet(e ? e->name : QString(), e ? e->size : 0);
    });
    connect(Delete_Button, &QPushButton::clicked, this, [this] {
        if (const auto *e = selected(); onDelete)
            onDelete(e ? e->name : QString());
    });
    connect(Run_Button, &QPushButton::clicked, this, [this] {
        if (const auto *e = selected(); onRun)
            onRun(e ? e->name : QString());
    });
    // Hiding keeps the dialog and its entries, so it can be shown again with the same list.
    connect(Close_Button, &QPushButton::clicked, this, &QDialog::hide);
    connect(Files_Table, &QTableWidget::itemSelectionChanged, this, &FilesDialog::updateButtons);
    // No selection signal has come yet, so this first call disables the buttons that need a file.
    updateButtons();
}

void FilesDialog::setEntries(const QList<instrumentfiles::Entry> &entries)
{
    const auto *was = selected();
    // The name is copied because `was` points into m_entries, and the assignment below leaves that
    // pointer invalid.
    const QString keep = was ? was->name : QString();
    // Stored before the table changes: removing rows can change the selection, and its signal
    // makes selected() read m_entries.
    m_entries = entries;
    Files_Table->setRowCount(int(entries.size()));
    for (int row = 0; row < entries.size(); ++row) {
        const instrumentfiles::Entry &e = entries.at(row);
        // A folder "lib" shows as "lib/" with "-" for its size. The callbacks get the name from
        // m_entries, never this display text. The table owns the items and deletes those they
        // replace.
        auto *name = new QTableWidgetItem(visibleText(e.name) + (e.dir ? QStringLiteral("/") : QString()));
        auto *size = new QTableWidgetItem(e.dir ? QStringLiteral("-") : QString::number(e.size));
        size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
        Files_Table->setItem(row, 0, name);
        Files_Table->setItem(row, 1, size);
    }
    if (!keep.isEmpty())
        select(keep);
    // The selected row may now hold a folder where it held a file, with no change of selection and
    // so no signal.
    updateButtons();
}

// The first file of that name wins. A folder does not match, as selected() would not accept its
// row. On false the selection is left as it was.
bool FilesDialog::select(const QString &name)
{
    for (int row = 0; row < m_entries.size(); ++row) {
        if (m_entries.at(row).name == name && !m_entries.at(row).dir) {
            Files_Table->selectRow(row);
            return true;
        }
    }
    return false;
}

// The pointer leads into m_entries and holds only until the next setEntries().
const instrumentfiles::Entry *FilesDialog::selected() const
{
    const QList<QTableWidgetItem *> items = Files_Table->selectedItems();
    if (items.isEmpty())
        return nullptr;
    // Whole rows are selected, so the first item gives the row. The range test covers the moment
    // when setEntries() has stored a shorter list and the table still has its old rows.
    const int row = items.first()->row();
    if (row < 0 || row >= m_entries.size() || m_entries.at(row).dir)
        return nullptr;
    return &m_entries.at(row);
}

void FilesDialog::updateButtons()
{
    const bool file = selected() != nullptr;
    for (QPushButton *b : {Get_Button, Delete_Button, Run_Button})
        b->setEnabled(file);
}

void FilesDialog::setStatus(const QString &text)
{
    Files_Status_Label->setText(text);
}
