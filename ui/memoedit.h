#pragma once

#include <QPlainTextEdit>
#include <functional>

// A text area of lines: one entry appended per call, and each typed character reported before
// the area handles the key itself.
class MemoEdit : public QPlainTextEdit
{
    Q_OBJECT

public:
    explicit MemoEdit(QWidget *parent = nullptr);
    std::function<void(QChar)> onKeyPress;

    // Appends one entry as a new last line; CR LF inside the text breaks it into lines.
    void addLine(const QString &text);
    QStringList lines() const;
    // An area can hold no line at all or a single empty one; both look alike.
    void setHoldsEmptyLine(bool holds) { m_hasLines = holds; }

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    bool m_hasLines = false;
    bool m_adding = false;
};
