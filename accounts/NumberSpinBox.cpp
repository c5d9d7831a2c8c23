#include "NumberSpinBox.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLineEdit>

namespace {

bool IsDigits(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// Optional "-" followed by at least one digit.
bool IsNumberText(QStringView text)
{
    return IsDigits(text.startsWith(u'-') ? text.mid(1) : text);
}

// A key that types a character, as opposed to control keys (Backspace,
// Enter, Escape) whose text is a control character or none, and shortcuts
// (Ctrl+A, Ctrl+V), whose text some systems give as the plain letter. What a
// paste brings in still has to pass validate.
bool TypesCharacter(const QKeyEvent &event)
{
    const QString text = event.text();
    const auto shortcut = Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier;
    return !text.isEmpty() && text.front().isPrint() && !(event.modifiers() & shortcut);
}

} // namespace

NumberSpinBox::NumberSpinBox(int minimum, int maximum, QWidget *parent) : QSpinBox(parent)
{
    // The field holds plain decimal digits whatever the user's locale.
    setLocale(QLocale::c());
    setRange(minimum, maximum);
}

int NumberSpinBox::Value() const
{
    return Interpret(lineEdit()->text());
}

void NumberSpinBox::SetMaxLength(int length)
{
    lineEdit()->setMaxLength(length);
}

void NumberSpinBox::DiscardTyping()
{
    TypingDiscarded = true;
    // Also keeps pasting and deleting away from the text; the arrow keys
    // still step, as the spin box handles them before the line edit.
    lineEdit()->setReadOnly(true);
}

void NumberSpinBox::keyPressEvent(QKeyEvent *event)
{
    if (TypesCharacter(*event)) {
        const QChar c = event->text().front();
        const bool allowed = !TypingDiscarded && ((c >= u'0' && c <= u'9') || c == u'-');
        if (!allowed) {
            event->accept();
            return;
        }
    }
    QSpinBox::keyPressEvent(event);
}

QValidator::State NumberSpinBox::validate(QString &input, int &pos) const
{
    Q_UNUSED(pos)
    if (input.isEmpty() || input == u"-")
        return QValidator::Intermediate;
    if (!IsNumberText(input))
        return QValidator::Invalid;
    bool ok = false;
    const qlonglong number = input.toLongLong(&ok);
    // Out of range is still worth keeping while the user types; leaving the
    // box brings it into range (fixup).
    return ok && number >= minimum() && number <= maximum() ? QValidator::Acceptable
                                                            : QValidator::Intermediate;
}

void NumberSpinBox::fixup(QString &input) const
{
    input = textFromValue(Interpret(input));
}

int NumberSpinBox::valueFromText(const QString &text) const
{
    return Interpret(text);
}

QString NumberSpinBox::textFromValue(int value) const
{
    return QString::number(value);
}

int NumberSpinBox::Interpret(const QString &text) const
{
    if (!IsNumberText(text))
        return minimum();
    bool ok = false;
    const qlonglong number = text.toLongLong(&ok);
    if (!ok) // more digits than a 64-bit number holds
        return text.startsWith(u'-') ? minimum() : maximum();
    return int(std::clamp<qlonglong>(number, minimum(), maximum()));
}
