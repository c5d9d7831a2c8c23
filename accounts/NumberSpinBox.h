#pragma once

#include <QSpinBox>

// A spin box that reads as the account dialog's fields expect: only digits,
// "-" and control keys can be typed; while the text is not a number the box
// reads as its lowest value; a typed value outside the range stays as typed
// until the box loses the focus and is then brought into the range. Values
// set by the program are brought into the range at once.
class NumberSpinBox final : public QSpinBox
{
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(NumberSpinBox)

public:
    NumberSpinBox(int minimum, int maximum, QWidget *parent = nullptr);

    // The number the text stands for, brought into the range; the lowest
    // value when the text is not a number (empty, "-").
    int Value() const;
    // Limits the typed text to that many characters.
    void SetMaxLength(int length);
    // Every typed character is discarded: the value changes only through the
    // arrow buttons and the Up, Down, Page Up and Page Down keys.
    void DiscardTyping();

protected:
    void keyPressEvent(QKeyEvent *event) override;
    QValidator::State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
    int valueFromText(const QString &text) const override;
    QString textFromValue(int value) const override;

private:
    int Interpret(const QString &text) const;

    bool TypingDiscarded = false;
};
