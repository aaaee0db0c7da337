#pragma once
// Small routines the windows share: a wait that keeps the interface alive,
// enabling groups of controls by tag, and the typed access word.

#include <QChar>
#include <QObject>
#include <QString>

#include <functional>

class QWidget;

// Widgets have no tag of their own: it lives in the dynamic property "tag",
// 0 when never set. Windows mark their control groups with SetTag.
inline constexpr char TagProperty[] = "tag";
void SetTag(QWidget *control, int tag);
int GetTag(const QWidget *control);

// The word that reveals the hidden service functions.
inline const QString AccessWord = QStringLiteral("tobrak");

// Returns after at least ms milliseconds, handling events meanwhile; events
// are handled at least once, also for 0 or less. Handlers run inside the
// wait, including ones that wait again (the inner wait ends first).
void Delay(int ms);

// Enables (Disable false) or disables every direct child widget of Parent
// whose tag is Tag. Widgets inside those children are left alone.
void EnableByTag(QWidget *Parent, int Tag, bool Disable);

// Advances the caller's match Position by the typed Key (exact, case
// sensitive); a wrong key starts over at 0. True, with a beep and Position
// back at 0, when the last character of Word has just been typed.
bool MatchAccessWord(QChar Key, const QString &Word, int &Position);

// The width a window needs for its whole caption in the title bar that the
// window manager draws: the caption in a title font, bold as most draw it,
// and room for the frame's buttons and window menu.
int CaptionWidth(const QWidget *Window);

// Shows a window every character typed in it or in any control inside it
// (created so far) before the control handles the key, once per key press:
// a key a control ignores goes on to its parents, the same event each time.
class TKeyPreview : public QObject {
public:
    TKeyPreview(QWidget *Form, std::function<void(QChar)> OnKey);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *m_form;
    std::function<void(QChar)> m_onKey;
    const QEvent *m_previewed = nullptr; // compared only, never read
};
