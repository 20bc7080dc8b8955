// The two views, the owner-drawn lists and the text areas that follow their last line.
#include "tfmain.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>

namespace {
const QColor kGrey(128, 128, 128);
const QColor kBlack(0, 0, 0);
} // namespace

void TFMain::connectViewHandlers()
{
    DIAG_Panel->installEventFilter(this);
    REPL_Panel->installEventFilter(this);
    const auto draw = [this](OwnerDrawComboBox *combo, QPainter *painter, int index,
                             const QRect &rect, bool selected) {
        Preset_ComboBoxDrawItem(combo, painter, index, rect, selected);
    };
    Preset_ComboBox->setDrawItem(draw);
    Resolution_ComboBox->setDrawItem(draw);
    connect(Memo, &QPlainTextEdit::textChanged, this, guarded([this] { MemoChange(); }));
    connect(Status_Memo, &QPlainTextEdit::textChanged, this,
            guarded([this] { Status_MemoChange(); }));
    connect(BClearMemo, &QPushButton::clicked, this, guarded([this] { BClearMemoClick(); }));
}

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == DIAG_Panel) {
            guarded([this] { DIAG_PanelMouseDown(); })();
            return true;
        }
        if (watched == REPL_Panel) {
            guarded([this] { REPL_PanelMouseDown(); })();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void TFMain::setTabLook(QLabel *tab, bool selected)
{
    setFontColor(tab, selected ? kBlack : kGrey);
    QFont f = tab->font();
    f.setBold(selected);
    f.setItalic(true);
    tab->setFont(f);
    tab->setFrameShadow(selected ? QFrame::Sunken : QFrame::Raised);
}

void TFMain::DIAG_PanelMouseDown()
{
    User_Panel->show();
    Serial_Panel->hide();
    // The grey font is the one record of which tab is unselected.
    if (fontColor(DIAG_Panel) == kGrey) {
        setTabLook(DIAG_Panel, true);
        setTabLook(REPL_Panel, false);
    }
}

void TFMain::REPL_PanelMouseDown()
{
    User_Panel->hide();
    Serial_Panel->show();
    if (fontColor(REPL_Panel) == kGrey) {
        setTabLook(REPL_Panel, true);
        setTabLook(DIAG_Panel, false);
    }
}

void TFMain::Preset_ComboBoxDrawItem(QComboBox *control, QPainter *painter, int index,
                                     const QRect &rect, bool selected)
{
    painter->save();
    painter->fillRect(rect,
                      control->palette().color(selected ? QPalette::Highlight : QPalette::Base));
    painter->setPen(fontColor(control));
    painter->setFont(control->font());
    painter->drawText(rect, Qt::AlignHCenter | Qt::AlignTop, control->itemText(index));
    painter->restore();
}

void TFMain::MemoChange()
{
    ScrollMemosToEnd();
}

void TFMain::Status_MemoChange()
{
    ScrollMemosToEnd();
}

void TFMain::ScrollMemosToEnd()
{
    for (QPlainTextEdit *memo :
         {static_cast<QPlainTextEdit *>(Memo), static_cast<QPlainTextEdit *>(Status_Memo)}) {
        QScrollBar *bar = memo->verticalScrollBar();
        bar->setValue(bar->maximum());
    }
}

void TFMain::BClearMemoClick()
{
    Memo->clear();
    Status_Memo->clear();
}
