// The three views, the owner-drawn lists and the text areas that follow their last line.
#include "tfmain.h"

#include "filesdialog.h"

#include <QKeyEvent>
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
    WAVE_Panel->installEventFilter(this);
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

bool TFMain::inputDuringWork(QObject *watched, QEvent *event)
{
    if (m_cancellableWork == 0)
        return false;
    if (event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent *>(event)->key() == Qt::Key_Escape) {
        m_cancelWork = true;
        return false;
    }
    if (!watched->isWidgetType())
        return false;
    auto *widget = static_cast<QWidget *>(watched);
    // EXIT stops the work and closes the window once the instrument is back where it was:
    // its handler cannot run in the middle of the work.
    if (widget == Exit_Button && event->type() == QEvent::MouseButtonRelease &&
        Exit_Button->rect().contains(static_cast<QMouseEvent *>(event)->position().toPoint())) {
        m_cancelWork = true;
        m_closeAfterWork = true;
        return false;
    }
    return widget == Work_Cancel_Button ||
           (m_filesDialog && widget->window() == static_cast<QWidget *>(m_filesDialog));
}

bool TFMain::eventFilter(QObject *watched, QEvent *event)
{
    if (m_longWork > 0) {
        // Only paints run during long work; input that still reaches a control is dropped, and
        // a close waits for the work to end, as the port is in use.
        if (event->isInputEvent() && !inputDuringWork(watched, event))
            return true;
        if (event->type() == QEvent::Close && watched == this) {
            // Work that can stop stops; other work ends first.
            if (m_cancellableWork > 0)
                m_cancelWork = true;
            m_closeAfterWork = true;
            event->ignore();
            return true;
        }
    }
    if (event->type() == QEvent::MouseButtonPress) {
        if (watched == DIAG_Panel) {
            guarded([this] { DIAG_PanelMouseDown(); })();
            return true;
        }
        if (watched == REPL_Panel) {
            guarded([this] { REPL_PanelMouseDown(); })();
            return true;
        }
        if (watched == WAVE_Panel) {
            guarded([this] { WAVE_PanelMouseDown(); })();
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

void TFMain::selectView(View which, QLabel *tab, QWidget *view)
{
    view->show();
    for (QWidget *other : {static_cast<QWidget *>(User_Panel), static_cast<QWidget *>(Serial_Panel),
                           static_cast<QWidget *>(Plot_Panel)}) {
        if (other != view)
            other->hide();
    }
    if (m_view != which) {
        m_view = which;
        for (QLabel *each : {DIAG_Panel, REPL_Panel, WAVE_Panel})
            setTabLook(each, each == tab);
    }
}

void TFMain::DIAG_PanelMouseDown()
{
    selectView(View::Diag, DIAG_Panel, User_Panel);
}

void TFMain::REPL_PanelMouseDown()
{
    selectView(View::Repl, REPL_Panel, Serial_Panel);
}

void TFMain::WAVE_PanelMouseDown()
{
    selectView(View::Wave, WAVE_Panel, Plot_Panel);
    // The file may have changed on disk since it was chosen; the write reads it again too.
    loadWaveView();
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
